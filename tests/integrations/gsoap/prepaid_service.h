// The prepaid provider's interface as a gSOAP service declaration: RPC style, SOAP
// encoding, the provider's namespace. soapcpp2 generates the server that parses our
// client's envelopes with a SOAP stack of its own.

//gsoap ns1 service name: prepaid
//gsoap ns1 service style: rpc
//gsoap ns1 service encoding: encoded
//gsoap ns1 service namespace: urn:debisys-soap-services
//gsoap ns1 schema namespace: urn:debisys-soap-services

#import "stlvector.h"

int ns1__PinDistSale(std::string version, std::string terminalId, std::string clerkId, std::string productId,
                     std::string accountId, std::string amount, std::string invoiceNo, std::string languageOption,
                     std::string &return_);
int ns1__LookUpTransactionByInvocieNo(std::string version, std::string terminalId, std::string clerkId,
                                      std::string invoiceNo, std::string &return_);
int ns1__SubmitPaymentNotification(std::string version, std::string terminalId, std::string amount,
                                   std::string clerkPassword, std::string documentNumber, std::string documentDate,
                                   std::string bankCode, std::string &return_);
