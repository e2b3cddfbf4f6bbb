/*
 * Small helpers the SOAP clients share: parsing answers, finding elements by local name, reading
 * element text and escaping text for the log.
 */
#include "integrations/soap_text.h"

#include <cstdio>

#include "common/exception.h"
#include "common/text.h"

namespace zant {

void ParseAnswer(pugi::xml_document& document, std::string_view text, std::string_view service) {
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (!parsed || !document.document_element())
    throw Exception(std::string(service) + ": malformed answer (" +
                    (parsed ? std::string("no root element") : std::string(parsed.description())) + ")");
}

namespace {

std::string_view LocalName(const char* qualified) {
  std::string_view name(qualified);
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

pugi::xml_node FindElement(const pugi::xml_node& root, std::string_view name) {
  // find_node searches only below its node, so the root is tested first; "soap:Body" and "Body"
  // both match Body.
  if (root.type() == pugi::node_element && LocalName(root.name()) == name) return root;
  return root.find_node(
      [&](const pugi::xml_node& node) { return node.type() == pugi::node_element && LocalName(node.name()) == name; });
}

std::string ElementText(const pugi::xml_node& element) {
  std::string text;
  for (const pugi::xml_node& child : element.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  return Trim(text);
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // ESC (0x1B) becomes \x1B; bytes from 0x20 up, UTF-8 bytes included, pass unchanged.
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace zant
