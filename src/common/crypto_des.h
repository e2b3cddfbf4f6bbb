#pragma once
// DES-based block ciphers: Triple DES (TDEA, encrypt-decrypt-encrypt) with 64-bit blocks and
// the chaining modes of TBlockCipher64. The DES block primitive is libcrypto's.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/crypto_cipher.h"

namespace zant {

//! Holds the keyed DES-EDE block primitive shared by DES-based ciphers.
class TCustomDES : public TBlockCipher64 {
 public:
  static constexpr std::size_t kEdeKeyBytes = 24;
  using EdeKey = std::array<std::uint8_t, kEdeKeyBytes>;

  TCustomDES();
  ~TCustomDES() override;

 protected:
  //! Keys the primitive with K1 = bytes 0-7, K2 = 8-15, K3 = 16-23. Throws ECipher on failure.
  void SetEdeKey(const EdeKey& key);
  //! Frees the keyed primitive, wiping its key schedules.
  void ClearEdeKey();
  //! E_K3(D_K2(E_K1(block))) and its inverse; REQUIRES: SetEdeKey was called.
  void EdeEncryptBlock(const std::uint8_t* in, std::uint8_t* out);
  void EdeDecryptBlock(const std::uint8_t* in, std::uint8_t* out);

 private:
  struct Keyed;
  std::unique_ptr<Keyed> fKeyed;
};

class T3DES final : public TCustomDES {
 public:
  int GetId() const override { return 24; }
  std::string GetAlgorithm() const override { return "3DES"; }
  int GetMaxKeySize() const override { return 192; }
  //! Enciphers and deciphers the published three-key TDEA example block.
  static bool SelfTest();

  //! Wipes the key schedules and the vectors; the cipher becomes uninitialized.
  void Burn() override;
  //! Throw EBlockCipher "Cipher not initialized" when uninitialized.
  void EncryptECB(const std::uint8_t* in, std::uint8_t* out) override;
  void DecryptECB(const std::uint8_t* in, std::uint8_t* out) override;

 protected:
  //! Key bytes go into a zero-filled 24-byte buffer: K1 = 0-7, K2 = 8-15, and K3 = 16-23
  //! when more than 128 bits are given, else K3 = K1 (two-key TDEA).
  void ExpandKey(const std::uint8_t* key, unsigned sizeBits) override;
};

}  // namespace zant
