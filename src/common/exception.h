#pragma once
// The exception hierarchy. Every failure of the program is an exception whose message is
// the text that reaches the log and the workstation; ClassName() is what the wire protocol
// reports as the error's class.

#include <stdexcept>
#include <string>

namespace zant {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  virtual const char* ClassName() const { return "Exception"; }
};

#define ZANT_EXCEPTION_CLASS(Name)                                    \
  class Name : public Exception {                                     \
   public:                                                            \
    explicit Name(const std::string& message) : Exception(message) {} \
    const char* ClassName() const override { return #Name; }          \
  }

ZANT_EXCEPTION_CLASS(EConvertError);   //!< strict text/number/date conversion failed
ZANT_EXCEPTION_CLASS(EVariantError);   //!< a variant could not be converted to the asked kind
ZANT_EXCEPTION_CLASS(EDatabaseError);  //!< the database or its driver refused a statement
ZANT_EXCEPTION_CLASS(EInOutError);     //!< file creation, reading or writing failed
ZANT_EXCEPTION_CLASS(EPacketError);    //!< a dataset packet or protocol value is malformed
ZANT_EXCEPTION_CLASS(ECryptoError);    //!< a cipher or hash operation failed
ZANT_EXCEPTION_CLASS(EConfigError);    //!< the configuration file or a connection section is unusable

}  // namespace zant
