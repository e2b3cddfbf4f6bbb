/*
 * Plays the on-account credit service over JSON. Operation maps a method and a path under
 * onaccount to one of four operation names. Perform requires a user header, then answers a sale
 * authorisation, an account's documents, one document's balance or its payment activity. Accounts,
 * with their documents and activity, live in memory under one mutex: a sale raises the account's
 * balance and adds a document and an activity entry, while a return with Factor -1 lowers the
 * balance. Refusals carry ResultCode and ResultDescription, wrapped in an array for the list
 * operations.
 */
#include "on_account_service.h"

#include <zlib.h>

#include <boost/json.hpp>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <stdexcept>

namespace zant::wssim {

namespace {

constexpr const char* kSale = "OnAccountSale";
constexpr const char* kDocuments = "OnAccountDocuments";
constexpr const char* kBalance = "OnAccountBalance";
constexpr const char* kActivity = "OnAccountActivity";

//! The members an authorisation carries, every one a string.
const char* const kSaleMembers[] = {"StoreNumber", "Workstation", "CashierUserLogin", "AccountNumber",
                                    "UUID",        "Amount",      "Currency",         "OriginalCurrencyAmount",
                                    "Condition",   "Factor",      "DocumentTypeCode", "CardNumber"};

std::string Description(const std::string& code) {
  static const std::map<std::string, std::string> descriptions = {
      {"1", "Cuenta inexistente"}, {"2", "Crédito insuficiente"}, {"3", "Documento no encontrado"},
      {"4", "Tarjeta no válida"},  {"5", "Cuenta bloqueada"},
  };
  const auto found = descriptions.find(code);
  // Codes outside 1 to 5 get the generic description; "0" never reaches here from Result.
  return found == descriptions.end() ? "Operación rechazada" : found->second;
}

THttpReply Json(int status, const boost::json::value& body) {
  THttpReply reply;
  reply.Status = status;
  reply.ContentType = "application/json; charset=utf-8";
  reply.Body = boost::json::serialize(body);
  return reply;
}

boost::json::object Result(const std::string& code) {
  // For example Result("2") gives {"ResultCode":"2","ResultDescription":"Crédito insuficiente"};
  // the code stays a string.
  return {{"ResultCode", code}, {"ResultDescription", code == "0" ? "Autorizado" : Description(code)}};
}

std::vector<std::string> PathSegments(const std::string& target) {
  std::vector<std::string> segments;
  // The query is cut off first, empty segments from leading or doubled slashes are skipped, and
  // each segment is decoded: "/onaccount/123/documents?CardNumber=9" gives onaccount, 123,
  // documents.
  std::istringstream path(target.substr(0, target.find('?')));
  for (std::string segment; std::getline(path, segment, '/');)
    if (!segment.empty()) segments.push_back(UrlDecode(segment));
  return segments;
}

std::string QueryParameter(const std::string& target, const std::string& name) {
  const std::size_t query = target.find('?');
  if (query == std::string::npos) return "";
  std::istringstream pairs(target.substr(query + 1));
  for (std::string pair; std::getline(pairs, pair, '&');)
    if (pair.rfind(name + "=", 0) == 0) return UrlDecode(pair.substr(name.size() + 1));
  return "";
}

double Round2(double value) {
  // For example 12.345 becomes 1234.5, rounds to 1235 and returns 12.35.
  return std::round(value * 100) / 100;
}

std::string Today(int plusDays) {
  // Midnight of the local date plusDays days from now; the activity uses 0 and document due dates
  // use 30.
  const std::time_t when = std::time(nullptr) + plusDays * 86400;
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT00:00:00", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

}  // namespace

std::string UrlDecode(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' is decoded only when two hex digits follow; otherwise it is kept as is, and '+'
    // becomes a space, so "a%20b+c" gives "a b c".
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i] == '+' ? ' ' : text[i];
    }
  }
  return decoded;
}

std::string Gzip(const std::string& text) {
  z_stream stream{};
  // 15 window bits + 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip: cannot start");
  // deflateBound is the worst-case size, so a single deflate call with Z_FINISH can finish, and
  // total_out then trims the buffer to the real length.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked after deflateEnd so the stream is released on both outcomes.
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip: cannot compress");
  return out;
}

std::string TOnAccountService::Operation(const THttpRequest& request) {
  const std::vector<std::string> path = PathSegments(request.Target);
  // POST onaccount/{account}/documents/sale is a sale; GET onaccount/{account}/documents lists
  // documents, GET onaccount/{account}/payment_activity gives the activity, and GET
  // onaccount/{account}/{reference}/documents gives one balance. Anything else answers "".
  if (path.size() < 3 || path[0] != "onaccount") return "";
  if (request.Method == "POST") return path.size() == 4 && path[2] == "documents" && path[3] == "sale" ? kSale : "";
  if (request.Method != "GET") return "";
  if (path.size() == 3 && path[2] == "documents") return kDocuments;
  if (path.size() == 3 && path[2] == "payment_activity") return kActivity;
  if (path.size() == 4 && path[3] == "documents") return kBalance;
  return "";
}

THttpReply TOnAccountService::Refusal(const std::string& operation, const std::string& code) {
  // The list operations answer a refusal as a one-element array, still with status 200.
  if (operation == kDocuments || operation == kActivity) return Json(200, boost::json::array{Result(code)});
  return Json(200, Result(code));
}

THttpReply TOnAccountService::Perform(const THttpRequest& request, const std::string& operation) {
  const auto user = request.Headers.find("user");
  // Only a non-empty user header is required; its value is not compared with anything.
  if (user == request.Headers.end() || user->second.empty()) return Json(401, {{"Message", "Usuario no autorizado"}});
  const std::vector<std::string> path = PathSegments(request.Target);
  // Sale takes the lock itself, after parsing the body.
  if (operation == kSale) return Sale(path, request.Body);

  const std::lock_guard lock(mutex_);
  THttpReply refusal;
  // The activity names the card in creditline, the other reads in CardNumber.
  const std::string card = QueryParameter(request.Target, operation == kActivity ? "creditline" : "CardNumber");
  // path[1] is the account number; a name from Operation guarantees at least three segments.
  TAccount* account = Account(path[1], card, refusal);
  if (!account) return refusal;
  if (operation == kDocuments) return Documents(*account);
  if (operation == kBalance) return Balance(*account, path[2]);
  boost::json::array activity;
  // Activity is kept as serialized JSON texts and parsed back here, in the order it was added.
  for (const std::string& item : account->Activity) activity.push_back(boost::json::parse(item));
  return Json(200, activity);
}

TOnAccountService::TAccount* TOnAccountService::Account(const std::string& number, const std::string& card,
                                                        THttpReply& reply) {
  const auto found = accounts_.find(number);
  if (found == accounts_.end()) {
    // An unknown account answers 404 with code 1 and a card that does not match answers 404 with
    // code 4; Sale turns both into status 200.
    reply = Json(404, Result("1"));
    return nullptr;
  }
  if (found->second.Card != card) {
    reply = Json(404, Result("4"));
    return nullptr;
  }
  return &found->second;
}

THttpReply TOnAccountService::Sale(const std::vector<std::string>& path, const std::string& body) {
  boost::system::error_code ec;
  const boost::json::value parsed = boost::json::parse(body, ec);
  // A body that is not a JSON object, or that lacks any of the twelve members as strings, answers
  // 400; empty strings pass.
  if (ec || !parsed.is_object()) return Json(400, {{"Message", "La solicitud no es un objeto JSON"}});
  const boost::json::object& request = parsed.get_object();
  for (const char* member : kSaleMembers) {
    const boost::json::value* value = request.if_contains(member);
    if (!value || !value->is_string())
      return Json(400, {{"Message", std::string("Falta el dato ") + member + " o no es texto"}});
  }
  auto text = [&](const char* member) { return std::string(request.at(member).get_string()); };
  double amount = 0;
  try {
    // stod reads a leading number, so "12abc" counts as 12, while "abc" answers 400.
    amount = std::stod(text("Amount"));
  } catch (const std::exception&) {
    return Json(400, {{"Message", "El importe no es un número"}});
  }

  const std::lock_guard lock(mutex_);
  // Only the exact text "-1" marks a return; any other Factor is a sale.
  const bool isReturn = text("Factor") == "-1";
  // The return of a cancelled sale carries no card: the account alone names the credit line.
  std::string card = text("CardNumber");
  if (isReturn && card.empty())
    if (const auto found = accounts_.find(path[1]); found != accounts_.end()) card = found->second.Card;
  THttpReply refusal;
  TAccount* account = Account(path[1], card, refusal);
  if (!account) {
    refusal.Status = 200;  // the authorisation answers its refusals with 200
    return refusal;
  }
  const double available = account->CreditLimit - account->Balance;
  // The 0.005 margin absorbs rounding. With limit 1000 and balance 900, an amount of 150 is
  // refused with OverdraftAmount 50, while 100.004 is accepted.
  if (!isReturn && amount > available + 0.005) {
    boost::json::object answer = Result("2");
    answer["OverdraftAmount"] = Round2(amount - available);
    return Json(200, answer);
  }
  char externalId[32];
  // Sales and returns share one counter: a first sale gives "OA-000001" and a return after it
  // "OAR-000002".
  std::snprintf(externalId, sizeof externalId, "%s-%06d", isReturn ? "OAR" : "OA", ++authorizations_);
  // A return lowers the balance without any credit check and adds no document; the balance is kept
  // rounded to cents.
  account->Balance = Round2(account->Balance + (isReturn ? -amount : amount));
  // A new document starts with its balance equal to its amount.
  if (!isReturn) account->Documents.push_back({externalId, amount, amount});
  account->Activity.push_back(boost::json::serialize(boost::json::object{{"Date", Today(0)},
                                                                         {"Concept", isReturn ? "Devolucion" : "Venta"},
                                                                         {"Amount", amount},
                                                                         {"ExternalId", externalId}}));
  boost::json::object answer = Result("0");
  answer["ExternalID"] = externalId;
  return Json(200, answer);
}

THttpReply TOnAccountService::Documents(const TAccount& account) {
  boost::json::array documents;
  for (const TDocument& document : account.Documents) {
    // AccountNumber is left empty and the currency, factor and type are fixed; DueDate is 30 days
    // from this request, not from the sale.
    documents.push_back(boost::json::object{{"AccountNumber", ""},
                                            {"CardNumber", account.Card},
                                            {"Amount", document.Amount},
                                            {"Balance", document.Balance},
                                            {"Currency", "MXN"},
                                            {"Factor", "1"},
                                            {"DocumentTypeCode", "FAC"},
                                            {"DueDate", Today(30)},
                                            {"ExternalId", document.ExternalId}});
  }
  return Json(200, documents);
}

THttpReply TOnAccountService::Balance(const TAccount& account, const std::string& reference) {
  for (const TDocument& document : account.Documents) {
    // The reference must equal an ExternalId exactly; otherwise the answer is 404 with code 3.
    if (document.ExternalId != reference) continue;
    boost::json::object answer = Result("0");
    answer["Balance"] = document.Balance;
    return Json(200, answer);
  }
  return Json(404, Result("3"));
}

void TOnAccountService::SetAccount(const std::string& account, const std::string& card, double creditLimit,
                                   double balance) {
  const std::lock_guard lock(mutex_);
  // Replaces any existing account of that number, discarding its documents and activity.
  accounts_[account] = TAccount{card, creditLimit, balance, {}, {}};
}

void TOnAccountService::AddDocument(const std::string& account, const std::string& externalId, double amount,
                                    double balance) {
  const std::lock_guard lock(mutex_);
  const auto found = accounts_.find(account);
  // The account must already exist, so SetAccount has to come first.
  if (found == accounts_.end()) throw std::invalid_argument("unknown account " + account);
  found->second.Documents.push_back({externalId, amount, balance});
}

std::string TOnAccountService::Describe() const {
  const std::lock_guard lock(mutex_);
  std::ostringstream text;
  for (const auto& [number, account] : accounts_) {
    text << "account " << number << " card " << account.Card << " limit " << account.CreditLimit << " balance "
         << account.Balance << " documents";
    for (const TDocument& document : account.Documents)
      text << " [" << document.ExternalId << " " << document.Amount << " " << document.Balance << "]";
    text << "\n";
  }
  return text.str();
}

}  // namespace zant::wssim
