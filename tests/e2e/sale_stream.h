#pragma once
// Workstations that save random sales one after another over keep-alive connections, each on
// a thread of its own, until told to stop, until a run time has passed, or until a save is
// refused or gets no answer (the service went away). What each one sent and how it was
// answered is kept.

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/service_process.h"
#include "e2e/sale_scenario.h"

namespace zant::test {

//! A sale of 1 to 5 lines of distinct fixture items (1 to 3 units each), the limited offer on
//! its first line, paid in cash and by card; every fifth sale of a workstation also takes one
//! unit from the fixture's store credit.
inline Sale RandomSale(std::mt19937& random, const std::string& workstation, int number) {
  Sale sale = NewStoreSale(workstation);
  std::vector<int> items(kSaleItems);
  std::iota(items.begin(), items.end(), 1);
  std::shuffle(items.begin(), items.end(), random);
  const int lines = std::uniform_int_distribution<int>(1, 5)(random);
  for (int i = 0; i < lines; ++i)
    sale.Lines.push_back(ItemLine(items[i], std::uniform_int_distribution<int>(1, 3)(random), 10 + items[i] * 0.5));
  sale.Offers.push_back({0, kLimitedOfferID, sale.Lines[0].Quantity});
  double due = sale.Total();
  if (number % 5 == 4) {
    sale.CreditsUsed.push_back({kSaleStoreCreditUUID, 1.0, kStoreCreditTender});
    due -= 1.0;
  }
  const double cash = static_cast<double>(static_cast<int>(due / 2));
  sale.Payments.push_back({kCashTender, cash, "", ""});
  sale.Payments.push_back({kCardTender, due - cash, "AUT-" + std::to_string(number), "4111********1111"});
  return sale;
}

//! What one workstation sent and how each save was answered.
struct WorkstationLog {
  std::vector<Sale> Sent;
  std::set<std::string> Saved;       //!< answered as saved
  std::vector<std::string> Refused;  //!< error messages; the workstation stopped at the first
  std::optional<Sale> Unanswered;    //!< the save that got no answer; the workstation stopped there
};

class SaleStream {
 public:
  //! Starts `workstations` threads saving against the service on `port` for at most `run`.
  SaleStream(std::uint16_t port, int workstations, std::chrono::steady_clock::duration run)
      : logs_(static_cast<std::size_t>(workstations)) {
    const auto until = std::chrono::steady_clock::now() + run;
    for (int w = 0; w < workstations; ++w)
      threads_.emplace_back([this, port, w, until] { Work(port, w, until, logs_[static_cast<std::size_t>(w)]); });
  }
  ~SaleStream() {
    Stop();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  SaleStream(const SaleStream&) = delete;
  SaleStream& operator=(const SaleStream&) = delete;

  //! Sales answered as saved so far, by every workstation.
  int Saved() const { return saved_; }
  void Stop() { stop_ = true; }
  //! Waits for every workstation to end; what each did.
  std::vector<WorkstationLog> Join() {
    for (std::thread& t : threads_) t.join();
    return std::move(logs_);
  }

 private:
  void Work(std::uint16_t port, int w, std::chrono::steady_clock::time_point until, WorkstationLog& log) {
    std::mt19937 random(static_cast<unsigned>(1000 + w));
    const std::string workstation = WorkstationName(w);
    std::optional<RpcClient> client;
    try {
      client.emplace(port, kSaveTimeout);
    } catch (const std::exception& e) {
      log.Refused.push_back(workstation + ": " + e.what());
      return;
    }
    for (int n = 0; !stop_ && std::chrono::steady_clock::now() < until; ++n) {
      log.Sent.push_back(RandomSale(random, workstation, n));
      std::optional<RpcAnswer> answer;
      try {
        answer = SaleStore::Save(*client, log.Sent.back());
      } catch (const std::exception&) {  // an answer cut short: as good as none
      }
      if (!answer) {
        log.Unanswered = log.Sent.back();
        return;
      }
      if (answer->Error) {  // a refused save ends the workstation's stream: the scenario has failed
        log.Refused.push_back(*answer->Error);
        return;
      }
      log.Saved.insert(log.Sent.back().UUID);
      ++saved_;
    }
  }

  std::vector<WorkstationLog> logs_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<int> saved_{0};
};

}  // namespace zant::test
