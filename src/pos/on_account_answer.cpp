/*
 * Turns the on-account service's HTTP answers into JSON values and into errors. An answer that is
 * not the JSON expected raises Exception quoting part of the body. A refusal by the service raises
 * EBusinessRuleException with the message "<result code> - <description>". OnAccountPostAnswer
 * checks the HTTP status and the object shape of a POST answer, and the caller then applies
 * CheckOnAccountAuthorization. OnAccountGetAnswer parses a GET answer and checks only an object
 * with CheckOnAccountResult, leaving arrays to OnAccountArray and CheckOnAccountElement.
 */
#include "pos/on_account_answer.h"

#include <boost/json.hpp>

#include "common/business_rule_exception.h"
#include "common/exception.h"
#include "common/util.h"

namespace zant {

namespace {

constexpr const char* kService = "On-account service";
constexpr const char* kRefusalTemplate = "{0} - {1}";
// Result code and description reported when an answer object has no ResultCode.
constexpr const char* kUnavailableCode = "-1000";
constexpr const char* kUnavailableDescription = "Servicio no disponible";
constexpr const char* kOverdraftCode = "2";
constexpr int kOverdraftRefusal = 2;
//! How much of an unexpected body an error message quotes.
constexpr std::size_t kQuotedBodyLength = 200;

// Keeps the first 200 characters and appends "..." when the body is longer.
std::string Quoted(std::string_view body) {
  std::string text(body.substr(0, kQuotedBodyLength));
  if (body.size() > kQuotedBodyLength) text += "...";
  return text;
}

bool Accepted(const std::string& resultCode) {
  // "0", or a JSON null (which OnAccountText renders as "null"), accepts; so does the string
  // "null".
  return resultCode == "0" || resultCode == "null";
}

[[noreturn]] void Refuse(int code, const std::string& resultCode, const std::string& description) {
  // The message is "<resultCode> - <description>", carrying the given business code.
  throw EBusinessRuleException::WithFormattedMessage(code, kRefusalTemplate, {resultCode, description});
}

double Number(const boost::json::value& value) {
  if (value.is_number()) return value.to_number<double>();
  // Numbers are read directly; any other kind goes through its text, so a string such as "12.5"
  // also works.
  return TUtil::VarToExtended(Variant(OnAccountText(value)));
}

}  // namespace

boost::json::value ParseOnAccountAnswer(std::string_view body) {
  boost::system::error_code ec;
  // The body passes through TUtil::DecodeString before parsing; the error-code overload lets a
  // parse failure become this file's Exception.
  boost::json::value answer = boost::json::parse(TUtil::DecodeString(body), ec);
  if (ec) throw Exception(std::string(kService) + ": the answer is not JSON (" + ec.message() + "): " + Quoted(body));
  return answer;
}

std::string OnAccountText(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::string:
      return std::string(value.get_string());
    case boost::json::kind::int64:
      return std::to_string(value.get_int64());
    case boost::json::kind::uint64:
      return std::to_string(value.get_uint64());
    case boost::json::kind::double_:
      return Variant(value.get_double()).AsString();
    case boost::json::kind::bool_:
      return value.get_bool() ? "true" : "false";
    case boost::json::kind::null:
      return "null";
    default:
      // Objects and arrays come back as serialized JSON.
      return boost::json::serialize(value);
  }
}

std::string OnAccountMember(const boost::json::object& object, std::string_view name) {
  const boost::json::value* value = object.if_contains(name);
  // A missing member gives "".
  return value ? OnAccountText(*value) : std::string();
}

void CheckOnAccountResult(const boost::json::object& answer) {
  // A Message member takes precedence over any ResultCode; its text alone becomes the error.
  if (const boost::json::value* message = answer.if_contains("Message"))
    throw EBusinessRuleException(OnAccountText(*message));
  if (!answer.contains("ResultCode")) Refuse(0, kUnavailableCode, kUnavailableDescription);
  const std::string resultCode = OnAccountMember(answer, "ResultCode");
  if (!Accepted(resultCode)) Refuse(0, resultCode, OnAccountMember(answer, "ResultDescription"));
}

void CheckOnAccountAuthorization(const boost::json::object& answer, double overdraftMargin) {
  // Only result code "2" with a positive margin is checked here; e.g. a margin of 500 and an
  // OverdraftAmount of 300 refuses with code 2, while 700 falls through and is refused with code
  // 0.
  if (OnAccountMember(answer, "ResultCode") == kOverdraftCode && overdraftMargin > 0) {
    const boost::json::value* overdraft = answer.if_contains("OverdraftAmount");
    if (overdraft && Number(*overdraft) <= overdraftMargin)
      Refuse(kOverdraftRefusal, kOverdraftCode, OnAccountMember(answer, "ResultDescription"));
  }
  CheckOnAccountResult(answer);
}

boost::json::object OnAccountPostAnswer(const TOnAccountRequest& request, const TOnAccountAnswer& answer) {
  // The HTTP status is checked before the body is parsed.
  if (answer.Status >= 400)
    throw Exception(std::string(kService) + ": HTTP " + std::to_string(answer.Status) + " from " + request.URL + ": " +
                    Quoted(answer.Body));
  boost::json::value value = ParseOnAccountAnswer(answer.Body);
  if (!value.is_object())
    throw Exception(std::string(kService) + ": the answer is not a JSON object: " + Quoted(answer.Body));
  return std::move(value.get_object());
}

boost::json::value OnAccountGetAnswer(const TOnAccountAnswer& answer) {
  boost::json::value value = ParseOnAccountAnswer(answer.Body);
  // Arrays and scalars are returned unchecked.
  if (value.is_object()) CheckOnAccountResult(value.get_object());
  return value;
}

const boost::json::array& OnAccountArray(const boost::json::value& answer, std::string_view what) {
  if (!answer.is_array())
    throw Exception(std::string(kService) + ": the answer with " + std::string(what) +
                    " is not a JSON array: " + Quoted(boost::json::serialize(answer)));
  return answer.get_array();
}

void CheckOnAccountElement(const boost::json::object& element) {
  // Unlike CheckOnAccountResult, an element with no ResultCode passes.
  if (!element.contains("ResultCode")) return;
  const std::string resultCode = OnAccountMember(element, "ResultCode");
  if (!Accepted(resultCode)) Refuse(0, resultCode, OnAccountMember(element, "ResultDescription"));
}

}  // namespace zant
