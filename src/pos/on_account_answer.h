#pragma once
// How the store reads the on-account credit service's answers.
//
// An answer is text decoded like every outside text (TUtil::DecodeString) and parsed as
// JSON. An object is checked by the result rules:
//   - a member "Message" is a refusal: code 0 with that text;
//   - no "ResultCode" reads as {"ResultCode":"-1000","ResultDescription":"Servicio no
//     disponible"};
//   - a "ResultCode" other than "0" and "null" is a refusal: code 0, "<code> - <description>".
// Answers that are not JSON, or not of the shape an operation reads, raise Exception naming
// the service; nothing is written before an answer has passed.

#include <boost/json/fwd.hpp>
#include <string>
#include <string_view>

#include "integrations/on_account_client.h"

namespace zant {

//! The answer body as JSON. Throws Exception when it is not JSON.
boost::json::value ParseOnAccountAnswer(std::string_view body);

//! The result rules above; returns normally when the object passes them.
void CheckOnAccountResult(const boost::json::object& answer);
//! The rule for one element of an answer's array: a "ResultCode" other than "0" and
//! "null" is a refusal; an element without one passes.
void CheckOnAccountElement(const boost::json::object& element);
//! The rules of an authorisation: result code "2" with an "OverdraftAmount" at most
//! `overdraftMargin` (when the margin is above 0) raises code 2 with "2 - <description>";
//! otherwise the result rules apply.
void CheckOnAccountAuthorization(const boost::json::object& answer, double overdraftMargin);

//! The answer of a POST: its JSON object. An HTTP error status raises Exception with the
//! status and the start of the body; so does a body that is not a JSON object.
boost::json::object OnAccountPostAnswer(const TOnAccountRequest& request, const TOnAccountAnswer& answer);
//! The answer of a GET, whatever its HTTP status (an error's body is read like any answer):
//! an object is checked by the result rules; the JSON value is returned.
boost::json::value OnAccountGetAnswer(const TOnAccountAnswer& answer);
//! The array a GET must answer with (after OnAccountGetAnswer). Throws Exception when the
//! answer is an object that passed the rules or any other non-array.
const boost::json::array& OnAccountArray(const boost::json::value& answer, std::string_view what);

//! A member's value as text: strings as they are, numbers in decimal, true/false, "null".
std::string OnAccountText(const boost::json::value& value);
//! A member as text; "" when the object lacks it.
std::string OnAccountMember(const boost::json::object& object, std::string_view name);

}  // namespace zant
