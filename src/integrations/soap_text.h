#pragma once
// Helpers shared by the SOAP clients: reading an answer document with pugixml and making
// outside text safe for one log entry.

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace zant {

//! Parses `text` into `document`. Throws Exception "<service>: malformed answer (<reason>)"
//! when it is not well-formed XML (an HTML error page, a cut answer, an empty body).
void ParseAnswer(pugi::xml_document& document, std::string_view text, std::string_view service);

//! The first element below `root` (depth first, `root` included) whose local name (the part
//! after any prefix) is `name`; an empty node when there is none.
pugi::xml_node FindElement(const pugi::xml_node& root, std::string_view name);

//! The text inside an element: its character data, entities decoded, trimmed.
std::string ElementText(const pugi::xml_node& element);

//! `text` with every control character other than tab, CR and LF written as \xNN.
std::string EscapeControls(std::string_view text);

}  // namespace zant
