#pragma once
// Wiping of secret bytes (keys, digests used as keys, plain text copies) when they go out of
// scope, in a way the optimizer does not remove.

#include <openssl/crypto.h>

#include <string>
#include <vector>

namespace zant {

template <class Buffer>
class ScopedWipe {
 public:
  explicit ScopedWipe(Buffer& buffer) : fBuffer(buffer) {}
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;
  ~ScopedWipe() { OPENSSL_cleanse(fBuffer.data(), fBuffer.size()); }

 private:
  Buffer& fBuffer;
};

}  // namespace zant
