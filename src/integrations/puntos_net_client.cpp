/*
 * Posts the loyalty service's SOAP envelopes and reads their result elements. Call builds the
 * envelope lines with EnvelopeLines, fills their placeholders with FormatSQL from the argument
 * values and keeps the text in FXml. It then posts the text through PostSoapRequest and takes the
 * text of the <operation>Result element with GetXmlElementText, which parses the answer a second
 * time.
 */
#include "integrations/puntos_net_client.h"

#include <pugixml.hpp>

#include "common/code_page.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "integrations/http_post.h"
#include "integrations/soap_text.h"

namespace zant {

namespace {

constexpr const char* kService = "PuntosNet";

//! The envelope: the frame lines around one "<tem:name>{i:xml}</tem:name>" line per
//! argument (an integer argument is a bare placeholder, filled with its digits).
std::vector<std::string> EnvelopeLines(const std::string& operation, const std::vector<std::string>& names,
                                       const VariantArray& values) {
  std::vector<std::string> lines = {
      std::string("<soapenv:Envelope xmlns:soapenv=\"") + kSoap11EnvelopeNamespace + "\" xmlns:tem=\"" +
          kPuntosNetNamespace + "\">",
      "   <soapenv:Header/>",
      "   <soapenv:Body>",
      "      <tem:" + operation + ">",
  };
  // Names and values are read by the same index, so both lists must be the same length. For
  // SolicitaRedencion, monto at index 1 becomes <tem:monto>{1}</tem:monto> while tarjeta at index
  // 0 becomes <tem:tarjeta>{0:xml}</tem:tarjeta>.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string modifier = values[i].Kind() == VarKind::Integer ? "" : ":xml";
    lines.push_back("         <tem:" + names[i] + ">{" + std::to_string(i) + modifier + "}</tem:" + names[i] + ">");
  }
  lines.push_back("      </tem:" + operation + ">");
  lines.push_back("   </soapenv:Body>");
  lines.push_back("</soapenv:Envelope>");
  return lines;
}

//! UTF-8 text that was decoded twice shows "Ã" where an accented letter was: encoding it
//! back to the code page gives the original bytes. Left as it is when that fails.
std::string RepairDoubleDecoding(const std::string& text) {
  // Only a text holding that sequence is converted, so answers without it are returned untouched.
  if (text.find("Ã") == std::string::npos) return text;
  try {
    // Converting the text from UTF-8 to the code page undoes the second decoding, which leaves the
    // original UTF-8 bytes.
    return CodePage().FromUtf8(text);
  } catch (const std::exception&) {
    return text;
  }
}

}  // namespace

std::string PostSoapRequest(const std::string& url, int connectTimeout, int receiveTimeout,
                            const std::string& envelope) {
  // The envelope is logged before it is sent, so it appears even when the post throws.
  LogText(EscapeControls(envelope));
  THttpPostRequest request;
  request.URL = url;
  request.Body = envelope;
  request.Headers = {"Content-Type: text/xml; charset=utf-8", "Accept: text/html, */*", "Expect:"};
  request.ConnectTimeoutMs = connectTimeout;
  request.ReceiveTimeoutMs = receiveTimeout;
  // An HTTP error status carries the service's answer in its body: it is read the same way.
  const std::string answer = RepairDoubleDecoding(HttpPost(request).Body);
  LogText(EscapeControls(answer));
  pugi::xml_document document;
  ParseAnswer(document, answer, kService);
  // The fault check runs on the repaired text, and that same text, not a reserialised tree, is
  // what the caller gets.
  if (const pugi::xml_node fault = FindElement(document, "faultstring")) throw Exception(ElementText(fault));
  return answer;
}

std::string GetXmlElementText(const std::string& answer, const std::string& name) {
  pugi::xml_document document;
  ParseAnswer(document, answer, kService);
  // The first match in document order is taken, searching depth first under any prefix.
  const pugi::xml_node element = FindElement(document, name);
  if (!element) throw Exception(std::string(kService) + ": the answer has no element " + name);
  return ElementText(element);
}

std::string TWSPuntosNet::Call(const std::string& operation, const std::vector<std::string>& argumentNames,
                               const VariantArray& values) {
  // FXml is set before posting, so Xml() shows the envelope of a call that failed as well.
  FXml = FormatSQL(EnvelopeLines(operation, argumentNames, values), values);
  const std::string answer = PostSoapRequest(FURL, FConnectTimeout, FReceiveTimeout, FXml);
  // ConsultaSaldo, for example, reads ConsultaSaldoResult.
  return GetXmlElementText(answer, operation + "Result");
}

std::string TWSPuntosNet::ConsultaSaldo(const std::string& tarjeta, const std::string& sucursal,
                                        const std::string& caja) {
  return Call("ConsultaSaldo", {"tarjeta", "sucursal", "caja"}, {tarjeta, sucursal, caja});
}

std::string TWSPuntosNet::SolicitaRedencion(const std::string& tarjeta, int monto, const std::string& sucursal,
                                            const std::string& caja, const std::string& Ticket) {
  return Call("SolicitaRedencion", {"tarjeta", "monto", "sucursal", "caja", "Ticket"},
              {tarjeta, monto, sucursal, caja, Ticket});
}

std::string TWSPuntosNet::ConfirmaOperacion(const std::string& Ticket, int status) {
  return Call("ConfirmaOperacion", {"Ticket", "status"}, {Ticket, status});
}

std::string TWSPuntosNet::guardaTicket(const std::string& ticket) {
  return Call("guardaTicket", {"ticket"}, {ticket});
}

std::string TWSPuntosNet::Checkpending(const std::string& sucursal, const std::string& caja) {
  return Call("Checkpending", {"sucursal", "caja"}, {sucursal, caja});
}

}  // namespace zant
