#pragma once
// zant-ws-sim: the loyalty service on /puntosnet, the prepaid service on /emida and the
// on-account credit service on /onaccount (on_account_service.h), with fault injection and
// a control path for tests:
//   POST /control, one command per line:
//     fault OP KIND [VALUE] [COUNT]   plan a fault (fault_plan.h) for the next COUNT calls
//                                     of OP (default 1); code, delay, overdraft and http
//                                     take a VALUE
//     card NUMBER BALANCE LEVEL       add or replace a loyalty card
//     account NUMBER CARD LIMIT BALANCE       add or replace an on-account credit line
//     document ACCOUNT EXTERNALID AMOUNT BALANCE   add an open document to it (EXTERNALID
//                                     percent-decoded: "A-%20%20123")
//     clear-faults
//   GET /control/last?op=OP           the last request body of OP (404 when none); for the
//                                     on-account operations: "METHOD TARGET", the "User"
//                                     and "Password" headers, a blank line, then the body
//   GET /control/count?op=OP          how many calls of OP arrived
//   GET /control/tickets              the loyalty tickets received, one per line
//   GET /control/state                cards, redemptions, tickets, sales and credit lines

#include <map>
#include <mutex>
#include <string>

#include "fault_plan.h"
#include "http_listener.h"
#include "loyalty_service.h"
#include "on_account_service.h"
#include "prepaid_service.h"

namespace zant::wssim {

class TWsSim {
 public:
  THttpReply Handle(const THttpRequest& request);

 private:
  THttpReply Loyalty(const THttpRequest& request);
  THttpReply Prepaid(const THttpRequest& request);
  THttpReply OnAccount(const THttpRequest& request);
  THttpReply Control(const THttpRequest& request);
  //! Applies a transport fault (delay, lost, http500, malformed, html) to the reply; true
  //! when the reply is final (nothing of the service runs).
  static bool TransportFault(const TFault& fault, THttpReply& reply);
  //! Records a call and returns its planned fault.
  std::optional<TFault> Arrived(const std::string& operation, const std::string& body);

  TFaultPlan faults_;
  TLoyaltyService loyalty_;
  TPrepaidService prepaid_;
  TOnAccountService onAccount_;
  std::mutex mutex_;
  std::map<std::string, std::string> last_;
  std::map<std::string, int> counts_;
};

}  // namespace zant::wssim
