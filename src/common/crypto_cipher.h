#pragma once
// Cipher class family: the cipher base, block ciphers with five chaining modes, and the
// 64-bit block chaining shared by the DES-based ciphers.
//
// Life cycle: construct (uninitialized), Init or InitStr, then Encrypt/Decrypt (dispatched
// on CipherMode) or a mode operation directly, Burn when done. Consecutive calls chain: each
// operation continues from the current chaining value. Input and output buffers may be the
// same buffer. Objects are not thread-safe; use one per thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "common/crypto_hash.h"
#include "common/variant.h"

namespace zant {

class TCipher {
 public:
  TCipher() = default;
  TCipher(const TCipher&) = delete;
  TCipher& operator=(const TCipher&) = delete;
  virtual ~TCipher() = default;

  bool Initialized() const { return fInitialized; }

  virtual int GetId() const = 0;
  virtual std::string GetAlgorithm() const = 0;
  virtual int GetMaxKeySize() const = 0;  //!< in bits

  //! Keys the cipher with `sizeBits` bits of `key`; `initVector` may be null. Burns first when
  //! already initialized. Throws ECipher "Invalid key size" unless 0 < sizeBits <=
  //! GetMaxKeySize() and sizeBits is a multiple of 4.
  virtual void Init(const std::uint8_t* key, unsigned sizeBits, const std::uint8_t* initVector);
  //! Wipes the key material; the cipher becomes uninitialized.
  virtual void Burn() { fInitialized = false; }
  //! Restarts the chaining from the initial vector.
  virtual void Reset() = 0;
  virtual void Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t size) = 0;
  virtual void Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t size) = 0;

  //! Enciphers the bytes of an 8-bit string and returns the Base64 text of the result.
  virtual std::string EncryptString(std::string_view str) = 0;
  //! Decodes Base64 and deciphers. Throws ECipher "Invalid Base64 text" on bad input.
  virtual std::string DecryptString(std::string_view str) = 0;
  //! As above over the UTF-16 little-endian bytes of the text (two bytes per unit).
  virtual std::u16string EncryptString(std::u16string_view str) = 0;
  virtual std::u16string DecryptString(std::u16string_view str) = 0;

  //! Keys the cipher with the digest of `key` (its bytes) under a new hash of `hashType`,
  //! using min(GetMaxKeySize(), hash size) bits of it and no initial vector. Any failure is
  //! reported as ECipher "Unable to allocate sufficient memory for hash digest".
  void InitStr(std::string_view key, THashClass hashType);
  //! As above over the UTF-16 little-endian bytes of `key`.
  void InitStr(std::u16string_view key, THashClass hashType);

  //! Enciphers `size` bytes of `in` into `out` in 8192-byte chunks; returns the bytes read.
  std::size_t EncryptStream(std::istream& in, std::ostream& out, std::size_t size);
  //! Deciphers likewise; returns the bytes read.
  std::size_t DecryptStream(std::istream& in, std::ostream& out, std::size_t size);

 protected:
  bool fInitialized = false;

 private:
  void InitWithDigest(THash& hash);
  template <class Op>
  std::size_t TransformStream(std::istream& in, std::ostream& out, std::size_t size, Op op);
};

enum class TCipherMode { cmCBC, cmCFB8bit, cmCFBblock, cmOFB, cmCTR };

class TBlockCipher : public TCipher {
 public:
  TCipherMode CipherMode() const { return fCipherMode; }
  void SetCipherMode(TCipherMode mode) { fCipherMode = mode; }
  int BlockSize() const { return GetBlockSize(); }  //!< in bits

  virtual int GetBlockSize() const = 0;
  //! Sets the initial vector (BlockSize()/8 bytes) and resets the chaining.
  //! Throws EBlockCipher when uninitialized or when the size is wrong.
  virtual void SetIV(const Bytes& value) = 0;
  //! The current chaining value (not the initial vector). Throws EBlockCipher when uninitialized.
  virtual Bytes GetIV() const = 0;

  //! One block of BlockSize()/8 bytes. Throw EBlockCipher when uninitialized.
  virtual void EncryptECB(const std::uint8_t* in, std::uint8_t* out) = 0;
  virtual void DecryptECB(const std::uint8_t* in, std::uint8_t* out) = 0;

  // Chaining modes over `size` bytes; all throw EBlockCipher when uninitialized.
  virtual void EncryptCBC(const std::uint8_t* in, std::uint8_t* out, std::size_t size) = 0;
  virtual void DecryptCBC(const std::uint8_t* in, std::uint8_t* out, std::size_t size) = 0;
  virtual void EncryptCFB8bit(const std::uint8_t* in, std::uint8_t* out, std::size_t size) = 0;
  virtual void DecryptCFB8bit(const std::uint8_t* in, std::uint8_t* out, std::size_t size) = 0;
  virtual void EncryptCFBblock(const std::uint8_t* in, std::uint8_t* out, std::size_t size) = 0;
  virtual void DecryptCFBblock(const std::uint8_t* in, std::uint8_t* out, std::size_t size) = 0;
  virtual void EncryptOFB(const std::uint8_t* in, std::uint8_t* out, std::size_t size) = 0;
  virtual void DecryptOFB(const std::uint8_t* in, std::uint8_t* out, std::size_t size) = 0;
  virtual void EncryptCTR(const std::uint8_t* in, std::uint8_t* out, std::size_t size) = 0;
  virtual void DecryptCTR(const std::uint8_t* in, std::uint8_t* out, std::size_t size) = 0;

  //! Dispatch on CipherMode().
  void Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t size) override;
  void Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t size) override;

  //! String forms always use CFB-8, whatever CipherMode() is.
  std::string EncryptString(std::string_view str) override;
  std::string DecryptString(std::string_view str) override;
  std::u16string EncryptString(std::u16string_view str) override;
  std::u16string DecryptString(std::u16string_view str) override;

 protected:
  //! Derives the key schedule from `sizeBits` bits of `key`.
  virtual void ExpandKey(const std::uint8_t* key, unsigned sizeBits) = 0;

 private:
  TCipherMode fCipherMode = TCipherMode::cmCBC;
};

//! Chaining for 64-bit blocks. Where a size is not a multiple of 8, the trailing 1-7 bytes of
//! CBC, CFB-block and OFB are XORed with the encryption of the chaining value (a stream step,
//! so the output is as long as the input); CTR uses part of its last keystream block.
class TBlockCipher64 : public TBlockCipher {
 public:
  static constexpr std::size_t kBlockBytes = 8;
  using Block = std::array<std::uint8_t, kBlockBytes>;

  TBlockCipher64();
  ~TBlockCipher64() override;

  //! Keys the cipher; the initial vector is `initVector` (8 bytes) or, when null, the
  //! encryption of a zero block under the new key. Throws ECipher "Invalid key size".
  void Init(const std::uint8_t* key, unsigned sizeBits, const std::uint8_t* initVector) override;
  //! Fills the vectors with 0xFF and uninitializes.
  void Burn() override;
  void Reset() override;
  int GetBlockSize() const override { return 64; }
  void SetIV(const Bytes& value) override;
  Bytes GetIV() const override;

  void EncryptCBC(const std::uint8_t* in, std::uint8_t* out, std::size_t size) override;
  void DecryptCBC(const std::uint8_t* in, std::uint8_t* out, std::size_t size) override;
  void EncryptCFB8bit(const std::uint8_t* in, std::uint8_t* out, std::size_t size) override;
  void DecryptCFB8bit(const std::uint8_t* in, std::uint8_t* out, std::size_t size) override;
  void EncryptCFBblock(const std::uint8_t* in, std::uint8_t* out, std::size_t size) override;
  void DecryptCFBblock(const std::uint8_t* in, std::uint8_t* out, std::size_t size) override;
  void EncryptOFB(const std::uint8_t* in, std::uint8_t* out, std::size_t size) override;
  void DecryptOFB(const std::uint8_t* in, std::uint8_t* out, std::size_t size) override;
  void EncryptCTR(const std::uint8_t* in, std::uint8_t* out, std::size_t size) override;
  void DecryptCTR(const std::uint8_t* in, std::uint8_t* out, std::size_t size) override;

 protected:
  //! Throws EBlockCipher "Cipher not initialized" unless initialized.
  void CheckInitialized() const;

 private:
  enum class Feedback { Input, Output };
  void CipherFeedback(const std::uint8_t* in, std::uint8_t* out, std::size_t size, Feedback feedback);
  void CipherFeedback8(const std::uint8_t* in, std::uint8_t* out, std::size_t size, Feedback feedback);
  //! Trailing bytes of CBC, CFB-block and OFB: CV = E(CV); out = in xor CV.
  void StreamTail(const std::uint8_t* in, std::uint8_t* out, std::size_t size);
  void CounterMode(const std::uint8_t* in, std::uint8_t* out, std::size_t size);
  void IncrementCounter();
  void EncryptCV();

  Block IV;
  Block CV;
};

}  // namespace zant
