#pragma once
// The prepaid top-up service as the simulator plays it: PIN distribution sales kept by
// terminal and invoice number, look-ups of them, and deposit reports. Each answer is the
// provider's XML text (carried as the string return value of the SOAP call).

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "soap_message.h"

namespace zant::wssim {

inline constexpr const char* kPrepaidNamespace = "urn:debisys-soap-services";

class TPrepaidService {
 public:
  //! The answer text of one call. `forcedCode` (a fault) replaces the outcome; a look-up
  //! with `inProcess` answers code 32. Throws std::invalid_argument when the call is not in
  //! the service's namespace or its arguments are not the operation's (names and order).
  std::string Perform(const TSoapCall& call, const std::string& forcedCode, bool inProcess);
  //! An answer of the operation without its ResponseCode element.
  static std::string WithoutCode(const std::string& operation);
  std::string Describe() const;

 private:
  struct TSale {
    std::string Account, Amount, Product, TransactionId, ControlNo, DateTime;
  };

  std::string Sale(const TSoapCall& call, const std::string& forcedCode);
  std::string LookUp(const TSoapCall& call, const std::string& forcedCode, bool inProcess);
  std::string Deposit(const TSoapCall& call, const std::string& forcedCode);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, TSale> sales_;  // by terminal and invoice
  int transactions_ = 0;
  int requests_ = 0;
};

}  // namespace zant::wssim
