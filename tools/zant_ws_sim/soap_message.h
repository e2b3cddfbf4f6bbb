#pragma once
// Reading a SOAP 1.1 request and writing the simulator's answers, with pugixml.

#include <string>
#include <utility>
#include <vector>

namespace zant::wssim {

struct TSoapCall {
  std::string Operation;                                       //!< local name of the element inside Body
  std::string Namespace;                                       //!< its namespace URI
  std::vector<std::pair<std::string, std::string>> Arguments;  //!< local names and texts, in order
  //! The value of an argument; "" when absent.
  std::string Argument(const std::string& name) const;
};

//! Reads a request envelope. Throws std::runtime_error with a reason when it is not a
//! well-formed SOAP 1.1 envelope with one operation element in its Body.
TSoapCall ParseSoapCall(const std::string& body);

//! Document/literal answer of the loyalty service: <OpResponse><OpResult>text</...>.
std::string LiteralAnswer(const std::string& ns, const std::string& operation, const std::string& result);
//! RPC/encoded answer of the prepaid service: <NS1:OpResponse><return xsi:type="xsd:string">.
std::string EncodedAnswer(const std::string& ns, const std::string& operation, const std::string& result);
//! A SOAP 1.1 fault.
std::string FaultAnswer(const std::string& code, const std::string& text);

}  // namespace zant::wssim
