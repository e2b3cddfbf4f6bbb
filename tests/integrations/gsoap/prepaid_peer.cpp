// A prepaid provider built on the gSOAP server generated from prepaid_service.h. Each
// operation answers the provider's XML text with ResponseCode 00 and, as ResponseMessage,
// the arguments it parsed joined by "|", so a test sees what a foreign SOAP stack read
// from our envelope. Prints "listening on PORT"; serves until killed.

#include <arpa/inet.h>
#include <sys/socket.h>

#include <iostream>
#include <string>
#include <vector>

#include "prepaid.nsmap"
#include "soapH.h"

namespace {

// Escapes only <, > and &, which is enough for element text; quotes pass through because no
// attribute is written.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Answer(const std::string& operation, const std::vector<std::string>& arguments) {
  std::string joined;
  // Joins the arguments with | in their order, e.g. 1.0 and T1 give 1.0|T1; an empty list gives
  // empty text.
  for (std::size_t i = 0; i < arguments.size(); ++i) joined += (i ? "|" : "") + arguments[i];
  // The joined text is escaped, so a value such as T<1> keeps the answer well-formed XML.
  return "<" + operation + "Response><ResponseCode>00</ResponseCode><ResponseMessage>" + Escape(joined) +
         "</ResponseMessage></" + operation + "Response>";
}

}  // namespace

// Answers with the eight parsed arguments in the operation's own parameter order; returning
// SOAP_OK sends return_ as the result.
int ns1__PinDistSale(soap*, std::string version, std::string terminalId, std::string clerkId, std::string productId,
                     std::string accountId, std::string amount, std::string invoiceNo, std::string languageOption,
                     std::string& return_) {
  return_ =
      Answer("PinDistSale", {version, terminalId, clerkId, productId, accountId, amount, invoiceNo, languageOption});
  return SOAP_OK;
}

int ns1__LookUpTransactionByInvocieNo(soap*, std::string version, std::string terminalId, std::string clerkId,
                                      std::string invoiceNo, std::string& return_) {
  return_ = Answer("LookUpTransactionByInvocieNo", {version, terminalId, clerkId, invoiceNo});
  return SOAP_OK;
}

int ns1__SubmitPaymentNotification(soap*, std::string version, std::string terminalId, std::string amount,
                                   std::string clerkPassword, std::string documentNumber, std::string documentDate,
                                   std::string bankCode, std::string& return_) {
  // The clerk password is echoed back as well, so a test sees what the service parsed.
  return_ = Answer("SubmitPaymentNotification",
                   {version, terminalId, amount, clerkPassword, documentNumber, documentDate, bankCode});
  return SOAP_OK;
}

int main() {
  // SOAP_C_UTFSTRING keeps strings as UTF-8 text.
  soap* service = soap_new1(SOAP_C_UTFSTRING);
  service->bind_flags = SO_REUSEADDR;
  service->recv_timeout = 10;
  service->send_timeout = 10;
  // Port 0 lets the system pick a free loopback port; if the bind fails, the fault is printed and
  // the process exits with 1.
  if (!soap_valid_socket(soap_bind(service, "127.0.0.1", 0, 10))) {
    soap_print_fault(service, stderr);
    return 1;
  }
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // Reads the chosen port back from the listening socket. The printed line, flushed by endl, tells
  // the starting process where to connect.
  getsockname(service->master, reinterpret_cast<sockaddr*>(&address), &length);
  std::cout << "listening on " << ntohs(address.sin_port) << std::endl;
  for (;;) {
    // A failed accept is skipped, and the loop waits for the next connection.
    if (!soap_valid_socket(soap_accept(service))) continue;
    if (soap_serve(service) != SOAP_OK) soap_print_fault(service, stderr);
    // Frees each request's data after it is served, so memory does not grow while the loop runs
    // until the process is killed.
    soap_destroy(service);
    soap_end(service);
  }
}
