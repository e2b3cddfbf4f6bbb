#pragma once
// TWSEmidaMex: the client of the prepaid top-up service, SOAP 1.1 RPC style with SOAP
// encoding in the namespace "urn:debisys-soap-services": the operation element holds one
// xsd:string element per argument, named and ordered as the service declares them. Each
// operation returns the service's answer, itself an XML text, as a string.
//
// Every exchange is logged at the default level as "Emidamex WebService: <operation>"
// followed by the message, with the text of a clerkPassword element replaced by asterisks.
//
// Errors (all Exception): no HTTP answer (connection, TLS, time-out); a SOAP fault (its
// fault string); an HTTP error status without a fault; an answer that is not well-formed
// XML or has no return value. One object per call sequence; not shared between threads.

#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

namespace zant {

inline constexpr const char* kEmidaNamespace = "urn:debisys-soap-services";

class TWSEmidaMex {
 public:
  explicit TWSEmidaMex(std::string url = "") : FURL(std::move(url)) {}

  const std::string& URL() const { return FURL; }
  void SetURL(std::string url) { FURL = std::move(url); }
  //! Milliseconds to wait for an answer (0: the default bound of HttpPost).
  void SetReceiveTimeout(int ms) { FReceiveTimeout = ms; }
  int ReceiveTimeout() const { return FReceiveTimeout; }

  std::string PinDistSale(const std::string& version, const std::string& terminalId, const std::string& clerkId,
                          const std::string& productId, const std::string& accountId, const std::string& amount,
                          const std::string& invoiceNo, const std::string& languageOption);
  std::string LookUpTransactionByInvocieNo(const std::string& version, const std::string& terminalId,
                                           const std::string& clerkId, const std::string& invoiceNo);
  std::string SubmitPaymentNotification(const std::string& version, const std::string& terminalId,
                                        const std::string& amount, const std::string& clerkPassword,
                                        const std::string& documentNumber, const std::string& documentDate,
                                        const std::string& bankCode);
  std::string CommTest();

 private:
  using TArguments = std::vector<std::pair<std::string, std::string>>;
  std::string Call(const std::string& operation, const TArguments& arguments);

  std::string FURL;
  int FReceiveTimeout = 0;
};

//! The provider's answer text (the value an operation returns), read as XML.
class TEmidaAnswer {
 public:
  //! Throws Exception "EmidaMex: malformed answer (...)" when the text is not XML.
  explicit TEmidaAnswer(const std::string& text);
  //! The text of a child element of the answer's root. Throws Exception "EmidaMex: the
  //! answer has no element <name>" when it is missing.
  std::string Required(const char* name) const;

 private:
  pugi::xml_document FDocument;
};

//! The request envelope of one operation (exposed for tests and the simulator's checks).
std::string EmidaEnvelope(const std::string& operation,
                          const std::vector<std::pair<std::string, std::string>>& arguments);

//! A message as it is logged: the text of every clerkPassword element replaced by "****".
//! A text that is not well-formed XML is returned with its control characters escaped.
std::string MaskClerkPassword(const std::string& message);

}  // namespace zant
