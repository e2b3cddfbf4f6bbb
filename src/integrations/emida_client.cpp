/*
 * Speaks SOAP 1.1 RPC with the prepaid top-up service over HttpPost and reads answers with the
 * soap_text helpers. Each public operation lists its arguments as name and value pairs in the
 * service's order and hands them to Call. Call builds the envelope with EmidaEnvelope, logs it
 * through MaskClerkPassword, posts it, logs the answer the same way and returns the first element
 * inside the answer element. That string is itself XML, which TEmidaAnswer parses once more so
 * that callers can read its direct children by name.
 */
#include "integrations/emida_client.h"

#include <pugixml.hpp>
#include <sstream>

#include "common/exception.h"
#include "common/logging.h"
#include "integrations/http_post.h"
#include "integrations/puntos_net_client.h"
#include "integrations/soap_text.h"

namespace zant {

namespace {

constexpr const char* kService = "EmidaMex";
constexpr const char* kSoapEncoding = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr int kConnectTimeoutMs = 10000;

// Writes the tree without indentation or line breaks; format_no_declaration only stops pugixml
// from adding a declaration, so one held as a node (as in EmidaEnvelope, or kept by
// MaskClerkPassword's parse) is still written.
std::string ToText(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

void LogExchange(const std::string& operation, const std::string& message) {
  LogText("Emidamex WebService: " + operation);
  LogText(MaskClerkPassword(message));
}

//! The value an operation returns: the first element inside the operation's answer element.
std::string ReturnValue(const pugi::xml_document& document) {
  // Body is found at any depth under any prefix; when it is missing, each find_child below yields
  // an empty node, so the one check at the end covers every missing level.
  const pugi::xml_node body = FindElement(document, "Body");
  // The predicate skips whitespace and other non-element nodes, so the first element child of Body
  // is taken as the operation's answer element.
  const pugi::xml_node response =
      body.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
  const pugi::xml_node value =
      response.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
  if (!value) throw Exception(std::string(kService) + ": the answer has no return value");
  // Only the element's direct character data counts, so an XML answer that the service sends
  // escaped comes back as its decoded text.
  return ElementText(value);
}

}  // namespace

TEmidaAnswer::TEmidaAnswer(const std::string& text) {
  ParseAnswer(FDocument, text, kService);
}

// child() matches the full qualified name and looks one level down only, unlike FindElement; an
// element that is present but empty gives an empty string.
std::string TEmidaAnswer::Required(const char* name) const {
  const pugi::xml_node element = FDocument.document_element().child(name);
  if (!element) throw Exception(std::string(kService) + ": the answer has no element " + name);
  return ElementText(element);
}

std::string EmidaEnvelope(const std::string& operation,
                          const std::vector<std::pair<std::string, std::string>>& arguments) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node envelope = document.append_child("SOAP-ENV:Envelope");
  envelope.append_attribute("xmlns:SOAP-ENV") = kSoap11EnvelopeNamespace;
  envelope.append_attribute("xmlns:SOAP-ENC") = kSoapEncoding;
  envelope.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
  envelope.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
  envelope.append_attribute("SOAP-ENV:encodingStyle") = kSoapEncoding;
  // The operation element carries the NS1 prefix and declares it on itself; each argument below is
  // unprefixed and marked xsd:string whatever its content, and pugixml escapes the values when the
  // tree is saved.
  pugi::xml_node call = envelope.append_child("SOAP-ENV:Body").append_child(("NS1:" + operation).c_str());
  call.append_attribute("xmlns:NS1") = kEmidaNamespace;
  for (const auto& [name, value] : arguments) {
    pugi::xml_node argument = call.append_child(name.c_str());
    argument.append_attribute("xsi:type") = "xsd:string";
    argument.text().set(value.c_str());
  }
  return ToText(document);
}

std::string MaskClerkPassword(const std::string& message) {
  pugi::xml_document document;
  if (!document.load_buffer(message.data(), message.size(), pugi::parse_default | pugi::parse_declaration))
    return EscapeControls(message);
  struct TMask : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node& node) override {
      // FindElement returns its root first when the root matches, so this is equal only for an
      // element whose own local name is clerkPassword, under any prefix; returning true keeps the
      // walk going.
      if (node.type() == pugi::node_element && FindElement(node, "clerkPassword") == node) node.text().set("****");
      return true;
    }
  } mask;
  document.traverse(mask);
  const std::string text = ToText(document);
  return EscapeControls(text);
}

std::string TWSEmidaMex::Call(const std::string& operation, const TArguments& arguments) {
  const std::string envelope = EmidaEnvelope(operation, arguments);
  LogExchange(operation, envelope);
  THttpPostRequest request;
  request.URL = FURL;
  request.Body = envelope;
  // SOAPAction is sent as an empty quoted string; the empty Expect header keeps libcurl from
  // adding its Expect: 100-continue to the POST.
  request.Headers = {"Content-Type: text/xml; charset=utf-8", "SOAPAction: \"\"", "Expect:"};
  request.ConnectTimeoutMs = kConnectTimeoutMs;
  request.ReceiveTimeoutMs = FReceiveTimeout;
  const THttpPostAnswer answer = HttpPost(request);
  LogExchange(operation, answer.Body);
  pugi::xml_document document;
  ParseAnswer(document, answer.Body, kService);
  // The body is parsed before the status is looked at: a fault sent with status 500 surfaces its
  // own fault string, and a non-XML error page fails as a malformed answer.
  if (const pugi::xml_node fault = FindElement(document, "faultstring")) throw Exception(ElementText(fault));
  if (answer.Status >= 400) throw Exception(std::string(kService) + ": HTTP status " + std::to_string(answer.Status));
  return ReturnValue(document);
}

std::string TWSEmidaMex::PinDistSale(const std::string& version, const std::string& terminalId,
                                     const std::string& clerkId, const std::string& productId,
                                     const std::string& accountId, const std::string& amount,
                                     const std::string& invoiceNo, const std::string& languageOption) {
  return Call("PinDistSale", {{"version", version},
                              {"terminalId", terminalId},
                              {"clerkId", clerkId},
                              {"productId", productId},
                              {"accountId", accountId},
                              {"amount", amount},
                              {"invoiceNo", invoiceNo},
                              {"languageOption", languageOption}});
}

std::string TWSEmidaMex::LookUpTransactionByInvocieNo(const std::string& version, const std::string& terminalId,
                                                      const std::string& clerkId, const std::string& invoiceNo) {
  return Call("LookUpTransactionByInvocieNo",
              {{"version", version}, {"terminalId", terminalId}, {"clerkId", clerkId}, {"invoiceNo", invoiceNo}});
}

std::string TWSEmidaMex::SubmitPaymentNotification(const std::string& version, const std::string& terminalId,
                                                   const std::string& amount, const std::string& clerkPassword,
                                                   const std::string& documentNumber, const std::string& documentDate,
                                                   const std::string& bankCode) {
  return Call("SubmitPaymentNotification", {{"version", version},
                                            {"terminalId", terminalId},
                                            {"amount", amount},
                                            {"clerkPassword", clerkPassword},
                                            {"documentNumber", documentNumber},
                                            {"documentDate", documentDate},
                                            {"bankCode", bankCode}});
}

std::string TWSEmidaMex::CommTest() {
  return Call("CommTest", {});
}

}  // namespace zant
