#pragma once
// TWSPuntosNet: the client of the loyalty points service (SOAP 1.1 over HTTP). Each
// operation fills a fixed envelope template with its arguments (text XML-escaped, integers
// as digits), posts it and returns the text of its result element. One object per call
// sequence; not shared between threads.
//
// Errors (all Exception): no HTTP answer (connection, TLS, time-out); an answer that is not
// well-formed XML; a SOAP fault (the message is the fault's text); an answer without the
// operation's result element. An HTTP error status whose body carries the answer is read
// like a normal answer (the service reports some refusals so).

#include <string>
#include <vector>

#include "common/variant.h"

namespace zant {

//! The namespace of the service's elements (prefix "tem") and of the SOAP 1.1 envelope.
inline constexpr const char* kPuntosNetNamespace = "http://tempuri.org/";
inline constexpr const char* kSoap11EnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

class TWSPuntosNet {
 public:
  const std::string& URL() const { return FURL; }
  void SetURL(std::string url) { FURL = std::move(url); }
  int ConnectTimeout() const { return FConnectTimeout; }
  void SetConnectTimeout(int ms) { FConnectTimeout = ms; }
  int ReceiveTimeout() const { return FReceiveTimeout; }
  void SetReceiveTimeout(int ms) { FReceiveTimeout = ms; }
  //! The last request envelope.
  const std::string& Xml() const { return FXml; }

  std::string ConsultaSaldo(const std::string& tarjeta, const std::string& sucursal, const std::string& caja);
  std::string SolicitaRedencion(const std::string& tarjeta, int monto, const std::string& sucursal,
                                const std::string& caja, const std::string& Ticket);
  std::string ConfirmaOperacion(const std::string& Ticket, int status);
  std::string guardaTicket(const std::string& ticket);
  std::string Checkpending(const std::string& sucursal, const std::string& caja);

 private:
  //! Fills the operation's envelope, keeps it in FXml, posts it, returns the result text.
  std::string Call(const std::string& operation, const std::vector<std::string>& argumentNames,
                   const VariantArray& values);

  std::string FXml;
  int FConnectTimeout = 0;
  int FReceiveTimeout = 0;
  std::string FURL;
};

//! Posts an envelope (logged, UTF-8) and returns the answer text, normalised: the body of
//! an HTTP error answer is taken as the answer; text decoded twice (UTF-8 read as the ANSI
//! code page and encoded again) is repaired. Logs the answer. Throws as described above
//! for a transport failure, a malformed answer and a SOAP fault.
std::string PostSoapRequest(const std::string& url, int connectTimeout, int receiveTimeout,
                            const std::string& envelope);

//! The text of the first element named `name` (any prefix) of a well-formed answer,
//! entities decoded and trimmed. Throws Exception when the answer has no such element.
std::string GetXmlElementText(const std::string& answer, const std::string& name);

}  // namespace zant
