#pragma once
// The catalogue of business-rule messages: a fixed table from code to Spanish message
// template, in the order the codes were assigned. Templates may hold "{n}" / "{n:nfq}"
// placeholders, filled with FormatSQL by the error that raises them. Immutable; any thread.

#include <span>
#include <string_view>

namespace zant {

struct BusinessMessage {
  int code;
  std::string_view text;  //!< UTF-8 template
};

//! Every entry, in catalogue order.
std::span<const BusinessMessage> BusinessMessageCatalogue();

//! The template of `code`. Throws Exception "Item not found (message code <code>)" when
//! the code is not in the catalogue.
std::string_view BusinessMessageText(int code);

}  // namespace zant
