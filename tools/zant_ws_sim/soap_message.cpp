/*
 * Parses a SOAP 1.1 request into an operation name, its namespace and its ordered arguments, and
 * builds the three kinds of answer envelope the simulator sends. Names are compared by their local
 * part, and namespaces are resolved by hand from the xmlns attributes on an element and its
 * ancestors. All answers share one envelope skeleton that carries the declaration and the soap,
 * xsi and xsd prefixes, and they are serialised without indentation.
 */
#include "soap_message.h"

#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

namespace zant::wssim {

namespace {

constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";

std::string LocalName(const std::string& name) {
  const std::size_t colon = name.find(':');
  // Everything after the first colon; a name without a prefix is returned whole.
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string Prefix(const std::string& name) {
  const std::size_t colon = name.find(':');
  return colon == std::string::npos ? "" : name.substr(0, colon);
}

//! The namespace URI bound to the prefix of `element`'s name, looked up through its ancestors.
std::string NamespaceOf(pugi::xml_node element) {
  const std::string prefix = Prefix(element.name());
  // An unprefixed name takes the default namespace; the nearest declaring ancestor wins, and ""
  // means the prefix is unbound.
  const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (pugi::xml_node node = element; node; node = node.parent())
    if (const pugi::xml_attribute a = node.attribute(attribute.c_str())) return a.value();
  return "";
}

pugi::xml_node FirstElement(pugi::xml_node parent) {
  for (pugi::xml_node child : parent.children())
    if (child.type() == pugi::node_element) return child;
  return {};
}

std::string Text(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node child : element.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  return text;
}

std::string Save(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "", pugi::format_raw);
  return out.str();
}

pugi::xml_node NewEnvelope(pugi::xml_document& document) {
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  pugi::xml_node envelope = document.append_child("soap:Envelope");
  envelope.append_attribute("xmlns:soap") = kEnvelopeNs;
  envelope.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
  envelope.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
  // Returns the Body, not the envelope; callers reach the envelope through the Body's parent.
  return envelope.append_child("soap:Body");
}

}  // namespace

std::string TSoapCall::Argument(const std::string& name) const {
  // The first argument with that name wins, and an empty value cannot be told apart from an absent
  // one.
  for (const auto& [n, v] : Arguments)
    if (n == name) return v;
  return "";
}

TSoapCall ParseSoapCall(const std::string& body) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(body.data(), body.size());
  if (!parsed) throw std::runtime_error(std::string("malformed request: ") + parsed.description());
  const pugi::xml_node envelope = document.document_element();
  // Any prefix is accepted as long as it is bound to the SOAP 1.1 envelope URI.
  if (LocalName(envelope.name()) != "Envelope" || NamespaceOf(envelope) != kEnvelopeNs)
    throw std::runtime_error("the request is not a SOAP 1.1 envelope");
  pugi::xml_node bodyElement;
  for (pugi::xml_node child : envelope.children())
    if (child.type() == pugi::node_element && LocalName(child.name()) == "Body") bodyElement = child;
  const pugi::xml_node operation = FirstElement(bodyElement);
  if (!operation) throw std::runtime_error("the request has no operation");
  TSoapCall call;
  call.Operation = LocalName(operation.name());
  call.Namespace = NamespaceOf(operation);
  for (pugi::xml_node argument : operation.children())
    if (argument.type() == pugi::node_element) call.Arguments.emplace_back(LocalName(argument.name()), Text(argument));
  return call;
}

std::string LiteralAnswer(const std::string& ns, const std::string& operation, const std::string& result) {
  pugi::xml_document document;
  pugi::xml_node response = NewEnvelope(document).append_child((operation + "Response").c_str());
  // A default namespace on the response element, which its unprefixed Result child inherits.
  response.append_attribute("xmlns") = ns.c_str();
  response.append_child((operation + "Result").c_str()).text().set(result.c_str());
  return Save(document);
}

std::string EncodedAnswer(const std::string& ns, const std::string& operation, const std::string& result) {
  pugi::xml_document document;
  pugi::xml_node body = NewEnvelope(document);
  // encodingStyle goes on the envelope, which is the parent of the Body.
  body.parent().append_attribute("soap:encodingStyle") = "http://schemas.xmlsoap.org/soap/encoding/";
  pugi::xml_node response = body.append_child(("NS1:" + operation + "Response").c_str());
  response.append_attribute("xmlns:NS1") = ns.c_str();
  pugi::xml_node value = response.append_child("return");
  value.append_attribute("xsi:type") = "xsd:string";
  value.text().set(result.c_str());
  return Save(document);
}

std::string FaultAnswer(const std::string& code, const std::string& text) {
  pugi::xml_document document;
  pugi::xml_node fault = NewEnvelope(document).append_child("soap:Fault");
  fault.append_child("faultcode").text().set(code.c_str());
  fault.append_child("faultstring").text().set(text.c_str());
  return Save(document);
}

}  // namespace zant::wssim
