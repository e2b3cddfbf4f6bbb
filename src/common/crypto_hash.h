#pragma once
// Hash functions: MD5 (RFC 1321), SHA-1 and SHA-256 (FIPS 180-4), computed by libcrypto.
//
// Life cycle: construct (uninitialized), Init, any number of Update/UpdateStr/UpdateStream,
// Final (returns the digest and burns the state). Update or Final on an uninitialized
// object throws EHash "Hash not initialized". Objects are not thread-safe; use one per thread.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "common/variant.h"

namespace zant {

class THash {
 public:
  THash() = default;
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;
  virtual ~THash() = default;

  bool Initialized() const { return fInitialized; }

  virtual int GetId() const = 0;
  virtual std::string GetAlgorithm() const = 0;
  virtual int GetHashSize() const = 0;  //!< in bits

  //! Starts a new digest, discarding any running state.
  virtual void Init() = 0;
  //! Returns GetHashSize()/8 digest bytes and burns the state. Throws EHash when uninitialized.
  virtual Bytes Final() = 0;
  //! Wipes the running state; the object becomes uninitialized.
  virtual void Burn() = 0;
  //! Adds `size` bytes. Throws EHash when uninitialized.
  virtual void Update(const void* buffer, std::size_t size) = 0;

  //! Reads up to `size` bytes from `stream` (in 8192-byte chunks) and hashes what was read.
  void UpdateStream(std::istream& stream, std::size_t size);
  //! Hashes the bytes of an 8-bit string.
  void UpdateStr(std::string_view str);
  //! Hashes the UTF-16 code units of `str`, little-endian, two bytes per unit.
  void UpdateStr(std::u16string_view str);

 protected:
  bool fInitialized = false;
};

//! "Class reference" of a hash: a factory of a fresh, uninitialized hash object.
using THashClass = std::unique_ptr<THash> (*)();

template <class H>
std::unique_ptr<THash> NewHash() {
  return std::make_unique<H>();
}

//! The libcrypto digest behind the concrete hashes below.
class TEvpHash : public THash {
 public:
  ~TEvpHash() override;

  void Init() override;
  Bytes Final() override;
  void Burn() override;
  void Update(const void* buffer, std::size_t size) override;

 protected:
  //! `digestName` is a libcrypto digest name ("MD5", "SHA1", "SHA256").
  explicit TEvpHash(const char* digestName);

 private:
  struct Context;
  const char* fDigestName;
  std::unique_ptr<Context> fContext;  // null while uninitialized
};

class TMD5 final : public TEvpHash {
 public:
  TMD5() : TEvpHash("MD5") {}
  int GetId() const override { return 16; }
  std::string GetAlgorithm() const override { return "MD5"; }
  int GetHashSize() const override { return 128; }
  //! Checks the RFC 1321 digests of "abc" and of the alphabet.
  static bool SelfTest();
};

class TSHA1 final : public TEvpHash {
 public:
  TSHA1() : TEvpHash("SHA1") {}
  int GetId() const override { return 2; }
  std::string GetAlgorithm() const override { return "SHA1"; }
  int GetHashSize() const override { return 160; }
  //! Checks the FIPS 180 digests of "abc" and of the 448-bit two-block message.
  static bool SelfTest();
};

class TSHA256 final : public TEvpHash {
 public:
  TSHA256() : TEvpHash("SHA256") {}
  int GetId() const override { return 28; }
  std::string GetAlgorithm() const override { return "SHA256"; }
  int GetHashSize() const override { return 256; }
  //! Checks the FIPS 180 digests of "abc" and of the 448-bit two-block message.
  static bool SelfTest();
};

//! Digest of `data` with a fresh object of hash `H`.
template <class H>
Bytes HashOf(std::string_view data) {
  H hash;
  hash.Init();
  hash.UpdateStr(data);
  return hash.Final();
}

}  // namespace zant
