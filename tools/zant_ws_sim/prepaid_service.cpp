/*
 * Plays the prepaid service's three operations plus a connectivity test, turning a parsed SOAP
 * call into the provider's answer XML text. Perform checks the call against a fixed table of
 * argument names and order, then, under the service mutex, dispatches to Sale, LookUp or Deposit;
 * any other operation that passes the check is CommTest. Sales are kept in a map keyed by terminal
 * and invoice number, so a later look-up with the same pair finds them. Two counters number the
 * accepted sales and the deposit reports, and a forced code ends each operation before any state
 * changes.
 */
#include "prepaid_service.h"

#include <chrono>
#include <ctime>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zant::wssim {

namespace {

// Argument names per operation, in the exact order a request must send them; CommTest takes none,
// so any child element makes its check fail.
const std::map<std::string, std::vector<std::string>>& Signatures() {
  static const std::map<std::string, std::vector<std::string>> signatures = {
      {"PinDistSale",
       {"version", "terminalId", "clerkId", "productId", "accountId", "amount", "invoiceNo", "languageOption"}},
      {"LookUpTransactionByInvocieNo", {"version", "terminalId", "clerkId", "invoiceNo"}},
      {"SubmitPaymentNotification",
       {"version", "terminalId", "amount", "clerkPassword", "documentNumber", "documentDate", "bankCode"}},
      {"CommTest", {}},
  };
  return signatures;
}

void CheckSignature(const TSoapCall& call) {
  if (call.Namespace != kPrepaidNamespace) throw std::invalid_argument("wrong namespace " + call.Namespace);
  const auto found = Signatures().find(call.Operation);
  if (found == Signatures().end()) throw std::invalid_argument("unknown operation " + call.Operation);
  std::vector<std::string> names;
  for (const auto& argument : call.Arguments) names.push_back(argument.first);
  // Comparing the whole vector rejects missing, extra, renamed or reordered arguments alike; the
  // values themselves are not checked here.
  if (names != found->second) throw std::invalid_argument("wrong arguments for " + call.Operation);
}

bool PositiveAmount(const std::string& text) {
  try {
    std::size_t used = 0;
    // used must equal the length, so trailing text such as "10abc" is refused; stod throws on
    // empty or non-numeric text, which the catch turns into false, and zero or negative amounts
    // are false too.
    return std::stod(text, &used) > 0 && used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

std::string NowText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Milliseconds within the current second, taken from the same time point as the seconds so the
  // two parts agree.
  const int ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
  return text;
}

//! <root><name>value</name>...</root> as text.
std::string Answer(const std::string& root, const std::vector<std::pair<std::string, std::string>>& elements) {
  pugi::xml_document document;
  pugi::xml_node node = document.append_child(root.c_str());
  for (const auto& [name, value] : elements) node.append_child(name.c_str()).text().set(value.c_str());
  std::ostringstream out;
  // No declaration: the text is embedded as a string value inside the SOAP envelope, where pugixml
  // escapes its markup.
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

}  // namespace

std::string TPrepaidService::Perform(const TSoapCall& call, const std::string& forcedCode, bool inProcess) {
  CheckSignature(call);
  const std::lock_guard lock(mutex_);
  if (call.Operation == "PinDistSale") return Sale(call, forcedCode);
  if (call.Operation == "LookUpTransactionByInvocieNo") return LookUp(call, forcedCode, inProcess);
  if (call.Operation == "SubmitPaymentNotification") return Deposit(call, forcedCode);
  return Answer("CommTestResponse", {{"ResponseCode", "00"}, {"ResponseMessage", "OK"}});
}

std::string TPrepaidService::WithoutCode(const std::string& operation) {
  return Answer(operation + "Response", {{"ResponseMessage", "sin codigo"}});
}

std::string TPrepaidService::Describe() const {
  const std::lock_guard lock(mutex_);
  std::ostringstream out;
  for (const auto& [key, sale] : sales_)
    out << "sale " << key.first << " " << key.second << " " << sale.Account << " " << sale.Amount << "\n";
  return out.str();
}

std::string TPrepaidService::Sale(const TSoapCall& call, const std::string& forcedCode) {
  const std::pair key{call.Argument("terminalId"), call.Argument("invoiceNo")};
  std::string code = forcedCode;
  // Checks run in the order forced code, amount, duplicate: a forced code wins even for a valid
  // sale, and a duplicate with a bad amount answers 51, not 15. No rejection stores anything or
  // advances the counter.
  if (code.empty() && !PositiveAmount(call.Argument("amount"))) code = "51";
  if (code.empty() && sales_.contains(key)) code = "15";
  if (!code.empty())
    return Answer("PinDistSaleResponse",
                  {{"ResponseCode", code}, {"ResponseMessage", "Transaccion rechazada " + code}});
  // Only accepted sales advance the counter; e.g. the first accepted sale gets id 1, TransactionId
  // "7001", ControlNo "CN1" and CarrierControlNo "CC1".
  const int id = ++transactions_;
  TSale sale{call.Argument("accountId"), call.Argument("amount"),   call.Argument("productId"),
             std::to_string(7000 + id),  "CN" + std::to_string(id), NowText()};
  sales_[key] = sale;
  return Answer("PinDistSaleResponse", {{"ResponseCode", "00"},
                                        {"ResponseMessage", "Transaccion exitosa"},
                                        {"TransactionId", sale.TransactionId},
                                        {"ControlNo", sale.ControlNo},
                                        {"CarrierControlNo", "CC" + std::to_string(id)},
                                        {"TransactionDateTime", sale.DateTime}});
}

std::string TPrepaidService::LookUp(const TSoapCall& call, const std::string& forcedCode, bool inProcess) {
  const std::string root = "LookUpTransactionByInvocieNoResponse";
  // An in-process look-up answers 32 even when a forced code is also planned, and neither case
  // consults the stored sales.
  if (inProcess) return Answer(root, {{"ResponseCode", "32"}, {"ResponseMessage", "Transaccion en proceso"}});
  if (!forcedCode.empty())
    return Answer(root, {{"ResponseCode", forcedCode}, {"ResponseMessage", "Consulta rechazada " + forcedCode}});
  // Found by the same terminal and invoice pair the sale was stored under; the other arguments
  // play no part.
  const auto found = sales_.find({call.Argument("terminalId"), call.Argument("invoiceNo")});
  if (found == sales_.end())
    return Answer(root, {{"ResponseCode", "11"}, {"ResponseMessage", "Transaccion no encontrada"}});
  const TSale& sale = found->second;
  return Answer(root, {{"ResponseCode", "00"},
                       {"ResponseMessage", "Transaccion exitosa"},
                       {"TransactionId", sale.TransactionId},
                       {"ControlNo", sale.ControlNo},
                       {"CarrierControlNo", "CC" + sale.TransactionId},
                       {"TransactionDateTime", sale.DateTime}});
}

std::string TPrepaidService::Deposit(const TSoapCall& call, const std::string& forcedCode) {
  std::string code = forcedCode;
  // A deposit stores nothing; only accepted reports advance requests_, so the first one gives
  // requestId "901".
  if (code.empty() && !PositiveAmount(call.Argument("amount"))) code = "05";
  if (!code.empty())
    return Answer("SubmitPaymentNotificationResponse",
                  {{"ResponseCode", code}, {"ResponseMessage", "Reporte rechazado " + code}});
  return Answer("SubmitPaymentNotificationResponse", {{"ResponseCode", "00"},
                                                      {"ResponseMessage", "Reporte recibido"},
                                                      {"requestId", std::to_string(900 + ++requests_)}});
}

}  // namespace zant::wssim
