/*
 * Builds business-rule exceptions and reads them back from their transport text, a marker followed
 * by a JSON object. Every public constructor and factory settles a code, a data text and a
 * message. The message is taken from the catalogue by code, given at the raise site, or filled
 * with FormatSQL, and all of them end in the four-argument constructor, whose transport argument
 * goes to Exception. TransportText writes that text. FromTransportText parses it back and rejects
 * members that are present but not strings, as well as codes that do not fit an int.
 */
#include "common/business_rule_exception.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "common/format_sql.h"
#include "common/messages.h"
#include "common/text.h"

namespace zant {

namespace {

std::string CatalogueMessage(int code) {
  return std::string(BusinessMessageText(code));
}

// Fills the catalogue text's placeholders from values through FormatSQL.
std::string CatalogueMessage(int code, const VariantArray& values) {
  return FormatSQL(BusinessMessageText(code), values);
}

// A member of the transport object, "" when absent; nullopt when present but not a string.
std::optional<std::string> StringMember(const boost::json::object& object, std::string_view name) {
  // For example, {"Code":"7"} yields "" for Data and Msg, while {"Data":5} yields nullopt for
  // Data.
  const auto* value = object.if_contains(name);
  if (!value) return std::string();
  if (!value->is_string()) return std::nullopt;
  return std::string(value->get_string());
}

}  // namespace

EBusinessRuleException::EBusinessRuleException(int code, std::string data, std::string msg, std::string transport)
    : Exception(transport), code_(code), data_(std::move(data)), msg_(std::move(msg)) {}

// data and msg are named lvalues here, so the delegated constructor gets copies while
// TransportText reads the originals.
EBusinessRuleException::EBusinessRuleException(int code, std::string data, std::string msg)
    : EBusinessRuleException(code, data, msg, TransportText(code, data, msg)) {}

EBusinessRuleException::EBusinessRuleException(const std::string& msg) : EBusinessRuleException(0, "", msg) {}

EBusinessRuleException::EBusinessRuleException(std::string_view msg, const VariantArray& values)
    : EBusinessRuleException(0, "", FormatSQL(msg, values)) {}

EBusinessRuleException::EBusinessRuleException(int code) : EBusinessRuleException(code, "", CatalogueMessage(code)) {}

EBusinessRuleException::EBusinessRuleException(int code, const VariantArray& values)
    : EBusinessRuleException(code, "", CatalogueMessage(code, values)) {}

EBusinessRuleException EBusinessRuleException::WithData(int code, std::string data) {
  return {code, std::move(data), CatalogueMessage(code)};
}

EBusinessRuleException EBusinessRuleException::WithData(int code, std::string data, const VariantArray& values) {
  return {code, std::move(data), CatalogueMessage(code, values)};
}

EBusinessRuleException EBusinessRuleException::WithMessage(int code, std::string msg) {
  return {code, "", std::move(msg)};
}

EBusinessRuleException EBusinessRuleException::WithMessage(int code, std::string msg, std::string data) {
  return {code, std::move(data), std::move(msg)};
}

EBusinessRuleException EBusinessRuleException::WithFormattedMessage(int code, std::string_view msg,
                                                                    const VariantArray& values) {
  return {code, "", FormatSQL(msg, values)};
}

EBusinessRuleException EBusinessRuleException::WithFormattedMessage(int code, std::string_view msg, std::string data,
                                                                    const VariantArray& values) {
  return {code, std::move(data), FormatSQL(msg, values)};
}

std::string EBusinessRuleException::TransportText(int code, std::string_view data, std::string_view msg) {
  boost::json::object body;
  // Code is written as a JSON string; for example, code 12 with empty data and message "x" gives
  // the marker followed by {"Code":"12","Msg":"x"}.
  body["Code"] = std::to_string(code);
  if (!data.empty()) body["Data"] = data;
  if (!msg.empty()) body["Msg"] = msg;
  return std::string(kBusinessRuleMarker) + boost::json::serialize(body);
}

std::optional<EBusinessRuleException> EBusinessRuleException::FromTransportText(std::string_view text) {
  if (!text.starts_with(kBusinessRuleMarker)) return std::nullopt;
  boost::system::error_code ec;
  // Only the part after the marker is parsed.
  const boost::json::value body = boost::json::parse(text.substr(kBusinessRuleMarker.size()), ec);
  if (ec || !body.is_object()) return std::nullopt;
  const auto& object = body.get_object();
  const auto codeText = StringMember(object, "Code");
  const auto data = StringMember(object, "Data");
  const auto msg = StringMember(object, "Msg");
  std::int64_t code = 0;
  // The code must parse as int64 and survive narrowing to int. "4294967296" parses, but its int
  // cast differs from it, so it is rejected.
  if (!codeText || !data || !msg || !TryStrToInt64(*codeText, code) || code != static_cast<int>(code))
    return std::nullopt;
  // Passes the received text as the transport text, so what() keeps its exact bytes, including
  // member order and spacing, instead of being rebuilt.
  return EBusinessRuleException(static_cast<int>(code), *data, *msg, std::string(text));
}

}  // namespace zant
