#pragma once
// Errors of the hash and cipher classes. All derive from ECryptoError, so a caller that
// only cares that "the cryptography failed" catches that one class.

#include <string>

#include "common/exception.h"

namespace zant {

//! A hash object was used out of order (Update or Final before Init).
class EHash : public ECryptoError {
 public:
  explicit EHash(const std::string& message) : ECryptoError(message) {}
  const char* ClassName() const override { return "EHash"; }
};

//! A cipher was given a bad key or could not derive one.
class ECipher : public ECryptoError {
 public:
  explicit ECipher(const std::string& message) : ECryptoError(message) {}
  const char* ClassName() const override { return "ECipher"; }
};

//! A block cipher was used before Init.
class EBlockCipher : public ECipher {
 public:
  explicit EBlockCipher(const std::string& message) : ECipher(message) {}
  const char* ClassName() const override { return "EBlockCipher"; }
};

}  // namespace zant
