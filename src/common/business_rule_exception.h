#pragma once
// EBusinessRuleException: a broken business rule, reported to the workstation with a
// numeric code, an optional data text and a Spanish message for the cashier.
//
// The exception's message (what()) is always the transport text
//   "#EBusinessRuleException" + {"Code":"<code>","Data":"<data>","Msg":"<message>"}
// with "Data" and "Msg" left out when empty; the workstation tells a business-rule error
// from any other failure by the marker.
//
// Forms that take the message from the catalogue throw Exception when the code is not in
// it; forms that take `values` fill the message with FormatSQL and throw what it throws.
// Forms whose arguments would look alike to the compiler are named factories.

#include <optional>
#include <string>
#include <string_view>

#include "common/exception.h"
#include "common/variant.h"

namespace zant {

inline constexpr std::string_view kBusinessRuleMarker = "#EBusinessRuleException";

class EBusinessRuleException : public Exception {
 public:
  //! Code 0 with a message of its own.
  explicit EBusinessRuleException(const std::string& msg);
  //! Code 0, `msg` filled with `values`.
  EBusinessRuleException(std::string_view msg, const VariantArray& values);
  //! The catalogue message of `code`.
  explicit EBusinessRuleException(int code);
  //! The catalogue message of `code` filled with `values`.
  EBusinessRuleException(int code, const VariantArray& values);

  //! The catalogue message of `code`, with a data text.
  static EBusinessRuleException WithData(int code, std::string data);
  //! The catalogue message of `code` filled with `values`, with a data text.
  static EBusinessRuleException WithData(int code, std::string data, const VariantArray& values);
  //! `code` with a message given at the raise site.
  static EBusinessRuleException WithMessage(int code, std::string msg);
  static EBusinessRuleException WithMessage(int code, std::string msg, std::string data);
  //! `code` with a message given at the raise site, filled with `values`.
  static EBusinessRuleException WithFormattedMessage(int code, std::string_view msg, const VariantArray& values);
  static EBusinessRuleException WithFormattedMessage(int code, std::string_view msg, std::string data,
                                                     const VariantArray& values);

  //! Reads a transport text back (the text a workstation or the wire received). nullopt
  //! when the text lacks the marker or its JSON object is malformed. The result's what()
  //! is `text` unchanged.
  static std::optional<EBusinessRuleException> FromTransportText(std::string_view text);

  //! The transport text of a code, data text and message.
  static std::string TransportText(int code, std::string_view data, std::string_view msg);

  const char* ClassName() const override { return "EBusinessRuleException"; }
  int Code() const { return code_; }
  const std::string& Data() const { return data_; }
  //! The Spanish message alone, placeholders filled.
  const std::string& Msg() const { return msg_; }

 private:
  EBusinessRuleException(int code, std::string data, std::string msg);
  EBusinessRuleException(int code, std::string data, std::string msg, std::string transport);

  int code_ = 0;
  std::string data_;
  std::string msg_;
};

}  // namespace zant
