#pragma once
// The loyalty points service as the simulator plays it: cards with balances and levels,
// redemptions waiting for their confirmation, and the tickets received, all in memory.
// Answers are the service's pipe-separated texts.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "soap_message.h"

namespace zant::wssim {

inline constexpr const char* kLoyaltyNamespace = "http://tempuri.org/";

class TLoyaltyService {
 public:
  TLoyaltyService();

  //! The answer text of one call. Throws std::invalid_argument for an unknown operation or
  //! arguments that are not the operation's (names and order).
  std::string Perform(const TSoapCall& call);
  //! The refusal text of `code` for an operation (what the service answers on an error).
  static std::string Refusal(const std::string& operation, const std::string& code);

  //! Adds or replaces a card.
  void SetCard(const std::string& card, long long balance, const std::string& level);
  //! The text of every ticket received, in order.
  std::vector<std::string> Tickets() const;
  std::string Describe() const;

 private:
  struct TCard {
    long long Balance = 0;
    std::string Level;
  };
  struct TRedemption {
    std::string Card, Branch, Register;
    long long Amount = 0;
    bool Confirmed = false;
  };
  struct TTicket {
    std::string Card;
    long long Points = 0;
    bool Cancelled = false;
  };

  std::string Balance(const TSoapCall& call);
  std::string Redeem(const TSoapCall& call);
  std::string Confirm(const TSoapCall& call);
  std::string SaveTicket(const TSoapCall& call);
  std::string CheckPending(const TSoapCall& call);
  std::string CardAnswer(const std::string& card, const std::string& message) const;

  mutable std::mutex mutex_;
  std::map<std::string, TCard> cards_;
  std::map<std::string, TRedemption> redemptions_;  // by folio ticket
  std::map<std::string, TTicket> tickets_;          // accepted sales, by folio ticket
  std::vector<std::string> received_;
  int authorizations_ = 0;
};

}  // namespace zant::wssim
