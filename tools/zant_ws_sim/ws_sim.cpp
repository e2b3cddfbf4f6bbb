/*
 * Routes each HTTP request to the control path, the on-account JSON service or one of the two SOAP
 * services, and applies planned faults between a call's arrival and the service's answer. Each
 * service call first passes through Arrived, which records the call's body and count for the
 * control queries and takes the fault planned for its operation. Transport faults are shared by
 * all services: delay and lost only mark the reply and let the service run, while the others
 * replace the reply. Control posts change the fault plan and the services' test data, and its GET
 * paths read the records.
 */
#include "ws_sim.h"

#include <sstream>
#include <stdexcept>
#include <vector>

namespace zant::wssim {

namespace {

THttpReply Text(int status, const std::string& body) {
  THttpReply reply;
  reply.Status = status;
  reply.ContentType = "text/plain; charset=utf-8";
  reply.Body = body;
  return reply;
}

THttpReply Fault(int status, const std::string& code, const std::string& text) {
  THttpReply reply;
  reply.Status = status;
  reply.Body = FaultAnswer(code, text);
  return reply;
}

//! The value of `name` in the query of a target ("/path?a=1&b=2").
std::string QueryValue(const std::string& target, const std::string& name) {
  const std::size_t query = target.find('?');
  if (query == std::string::npos) return "";
  std::istringstream pairs(target.substr(query + 1));
  std::string pair;
  while (std::getline(pairs, pair, '&'))
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
  return "";
}

THttpReply OnAccountJson(int status, const std::string& body) {
  THttpReply reply;
  reply.Status = status;
  reply.ContentType = "application/json; charset=utf-8";
  reply.Body = body;
  return reply;
}

std::string Path(const std::string& target) {
  return target.substr(0, target.find('?'));
}

}  // namespace

THttpReply TWsSim::Handle(const THttpRequest& request) {
  const std::string path = Path(request.Target);
  // The control and on-account prefixes are checked before the method test, so they accept GET;
  // the SOAP paths take POST only.
  if (path.rfind("/control", 0) == 0) return Control(request);
  if (path.rfind("/onaccount/", 0) == 0) return OnAccount(request);
  if (request.Method != "POST") return Text(405, "POST only\n");
  if (path == "/puntosnet") return Loyalty(request);
  if (path == "/emida") return Prepaid(request);
  return Text(404, "no service at " + path + "\n");
}

std::optional<TFault> TWsSim::Arrived(const std::string& operation, const std::string& body) {
  {
    // The call is recorded under mutex_, and the fault plan is consulted only after the lock is
    // released; a call is counted even when its fault drops or replaces the reply.
    const std::lock_guard lock(mutex_);
    last_[operation] = body;
    ++counts_[operation];
  }
  return faults_.Take(operation);
}

bool TWsSim::TransportFault(const TFault& fault, THttpReply& reply) {
  if (fault.Kind == "delay") reply.DelayMs = std::stoi(fault.Value);
  // Delay and lost set fields on the reply and fall through to return false, so the service still
  // answers and the caller keeps these fields on its result.
  if (fault.Kind == "lost") reply.Drop = true;
  if (fault.Kind == "http500") {
    reply = Fault(500, "soap:Server", "Simulated server error");
    return true;
  }
  if (fault.Kind == "malformed") {
    reply.Body = "<soap:Envelope><soap:Body><broken";
    return true;
  }
  if (fault.Kind == "html") {
    reply.Status = 502;
    reply.ContentType = "text/html";
    reply.Body = "<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1><br></body></html>";
    return true;
  }
  return false;
}

THttpReply TWsSim::Loyalty(const THttpRequest& request) {
  TSoapCall call;
  try {
    call = ParseSoapCall(request.Body);
  } catch (const std::exception& e) {
    // A request that does not parse is refused before Arrived, so it is neither counted nor
    // recorded and uses up no planned fault.
    return Fault(500, "soap:Client", e.what());
  }
  const std::optional<TFault> fault = Arrived(call.Operation, request.Body);
  THttpReply reply;
  if (fault && TransportFault(*fault, reply)) return reply;
  try {
    std::string result;
    if (fault && fault->Kind == "code")
      result = TLoyaltyService::Refusal(call.Operation, fault->Value);
    else
      result = loyalty_.Perform(call);
    // noelement wraps the real result in an Other-suffixed response, so the expected OpResponse
    // element is missing.
    reply.Body = fault && fault->Kind == "noelement"
                     ? LiteralAnswer(kLoyaltyNamespace, call.Operation + "Other", result)
                     : LiteralAnswer(kLoyaltyNamespace, call.Operation, result);
  } catch (const std::invalid_argument& e) {
    return Fault(500, "soap:Client", e.what());
  }
  return reply;
}

THttpReply TWsSim::Prepaid(const THttpRequest& request) {
  TSoapCall call;
  try {
    call = ParseSoapCall(request.Body);
  } catch (const std::exception& e) {
    return Fault(500, "SOAP-ENV:Client", e.what());
  }
  const std::optional<TFault> fault = Arrived(call.Operation, request.Body);
  THttpReply reply;
  if (fault && TransportFault(*fault, reply)) return reply;
  try {
    const std::string forced = fault && fault->Kind == "code" ? fault->Value : "";
    // Perform runs even for noelement, so an accepted sale is still stored before its answer is
    // replaced by one without ResponseCode.
    std::string result = prepaid_.Perform(call, forced, fault && fault->Kind == "pending");
    if (fault && fault->Kind == "noelement") result = TPrepaidService::WithoutCode(call.Operation);
    reply.Body = EncodedAnswer(kPrepaidNamespace, call.Operation, result);
  } catch (const std::invalid_argument& e) {
    return Fault(500, "SOAP-ENV:Client", e.what());
  }
  return reply;
}

THttpReply TWsSim::OnAccount(const THttpRequest& request) {
  const std::string operation = TOnAccountService::Operation(request);
  // Unknown paths are refused before Arrived, so they leave no record.
  if (operation.empty()) return Text(404, "no on-account operation at " + request.Method + " " + request.Target + "\n");
  auto header = [&](const char* name) {
    const auto found = request.Headers.find(name);
    return found == request.Headers.end() ? std::string() : found->second;
  };
  const std::optional<TFault> fault =
      Arrived(operation, request.Method + " " + request.Target + "\nUser: " + header("user") +
                             "\nPassword: " + header("password") + "\n\n" + request.Body);
  THttpReply reply;
  const std::string kind = fault ? fault->Kind : "";
  // These content faults answer without calling the service, so no sale or return changes any
  // account.
  if (kind == "code") return TOnAccountService::Refusal(operation, fault->Value);
  // The fault's value is spliced in unquoted as a JSON number, e.g. a value of 12.5 yields
  // "OverdraftAmount":12.5.
  if (kind == "overdraft")
    return OnAccountJson(200,
                         "{\"ResultCode\":\"2\",\"ResultDescription\":\"Crédito insuficiente\","
                         "\"OverdraftAmount\":" +
                             fault->Value + "}");
  if (kind == "http") return OnAccountJson(std::stoi(fault->Value), "{\"Message\":\"Servicio en mantenimiento\"}");
  if (kind == "malformed") return OnAccountJson(200, "{\"ResultCode\":\"0\",\"ExternalID\":");
  if (kind == "noresult") return OnAccountJson(200, "{\"ResultDescription\":\"sin resultado\"}");
  if (kind == "message") return OnAccountJson(200, "{\"Message\":\"Cuenta suspendida por crédito y cobranza\"}");
  if (fault && TransportFault(*fault, reply)) return reply;
  // The service answers into a fresh reply, so the delay or drop set by TransportFault is copied
  // across; gzip compresses whatever the service answered, refusals included.
  THttpReply answer = onAccount_.Perform(request, operation);
  answer.DelayMs = reply.DelayMs;
  answer.Drop = reply.Drop;
  if (kind == "gzip") {
    answer.Body = Gzip(answer.Body);
    answer.ContentEncoding = "gzip";
  }
  return answer;
}

THttpReply TWsSim::Control(const THttpRequest& request) {
  const std::string path = Path(request.Target);
  const std::string op = QueryValue(request.Target, "op");
  if (path == "/control/last") {
    const std::lock_guard lock(mutex_);
    const auto found = last_.find(op);
    return found == last_.end() ? Text(404, "no call of " + op + "\n") : Text(200, found->second);
  }
  if (path == "/control/count") {
    const std::lock_guard lock(mutex_);
    // An operation that never arrived reads as 0.
    return Text(200, std::to_string(counts_[op]) + "\n");
  }
  if (path == "/control/tickets") {
    std::string text;
    for (const std::string& ticket : loyalty_.Tickets()) text += ticket + "\n";
    return Text(200, text);
  }
  if (path == "/control/state") return Text(200, loyalty_.Describe() + prepaid_.Describe() + onAccount_.Describe());
  // The query paths above answer to any method; only a POST to exactly /control runs commands.
  if (path != "/control" || request.Method != "POST") return Text(404, "unknown control path\n");

  std::istringstream lines(request.Body);
  std::string line;
  // Commands run line by line, and an invalid line returns 400 at once, leaving the earlier lines
  // of the same body applied.
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command.empty()) continue;
    if (command == "clear-faults") {
      faults_.Clear();
    } else if (command == "card") {
      std::string card, level;
      long long balance = 0;
      if (!(words >> card >> balance >> level)) return Text(400, "card NUMBER BALANCE LEVEL\n");
      loyalty_.SetCard(card, balance, level);
    } else if (command == "account") {
      std::string account, card;
      double limit = 0, balance = 0;
      if (!(words >> account >> card >> limit >> balance)) return Text(400, "account NUMBER CARD LIMIT BALANCE\n");
      onAccount_.SetAccount(account, card, limit, balance);
    } else if (command == "document") {
      std::string account, externalId;
      double amount = 0, balance = 0;
      if (!(words >> account >> externalId >> amount >> balance))
        return Text(400, "document ACCOUNT EXTERNALID AMOUNT BALANCE\n");
      try {
        onAccount_.AddDocument(account, UrlDecode(externalId), amount, balance);
      } catch (const std::invalid_argument& e) {
        return Text(400, std::string(e.what()) + "\n");
      }
    } else if (command == "fault") {
      std::string operation;
      TFault fault;
      if (!(words >> operation >> fault.Kind)) return Text(400, "fault OP KIND [VALUE] [COUNT]\n");
      // Only these kinds read a value; for the others the next word is the count, e.g. "fault
      // PinDistSale lost 3" or "fault PinDistSale code 51 2".
      const bool takesValue =
          fault.Kind == "code" || fault.Kind == "delay" || fault.Kind == "overdraft" || fault.Kind == "http";
      if (takesValue && !(words >> fault.Value)) return Text(400, fault.Kind + " needs a value\n");
      // A missing or non-numeric count means one call.
      if (!(words >> fault.Remaining)) fault.Remaining = 1;
      faults_.Add(operation, fault);
    } else {
      return Text(400, "unknown command " + command + "\n");
    }
  }
  return Text(200, "ok\n");
}

}  // namespace zant::wssim
