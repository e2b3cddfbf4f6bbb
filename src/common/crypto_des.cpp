/*
 * Provides Triple DES single-block operations by handing each 8-byte block to OpenSSL's
 * DES-EDE3-ECB cipher. SetEdeKey builds two keyed contexts, one per direction, held together in
 * Keyed, and ClearEdeKey frees them. T3DES turns the generic key into a 24-byte EDE key in
 * ExpandKey and runs its ECB calls through those contexts. TBlockCipher64 builds the chaining
 * modes on top of those ECB calls.
 */
#include "common/crypto_des.h"

#include <openssl/evp.h>

#include <algorithm>

#include "common/crypto_errors.h"
#include "common/crypto_hex.h"
#include "common/crypto_wipe.h"

namespace zant {
namespace {

struct EvpCipherDeleter {
  void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct EvpCipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }  // cleanses the schedule
};
using EvpCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxDeleter>;

// Fetched once and kept for the life of the process. If the fetch fails, the null is kept too, so
// every later call throws.
const EVP_CIPHER* DesEde3Ecb() {
  static const std::unique_ptr<EVP_CIPHER, EvpCipherDeleter> cipher(EVP_CIPHER_fetch(nullptr, "DES-EDE3-ECB", nullptr));
  if (!cipher) throw ECipher("Triple DES is not available");
  return cipher.get();
}

// Padding is turned off so that each 8-byte update yields exactly 8 bytes, which RunBlock checks.
EvpCipherCtxPtr KeyedContext(const TCustomDES::EdeKey& key, bool encrypt) {
  EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), DesEde3Ecb(), key.data(), nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    throw ECipher("Unable to key Triple DES");
  }
  return ctx;
}

void RunBlock(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::uint8_t* out) {
  int written = 0;
  if (EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(TBlockCipher64::kBlockBytes)) != 1 ||
      written != static_cast<int>(TBlockCipher64::kBlockBytes)) {
    throw ECipher("Triple DES block operation failed");
  }
}

}  // namespace

struct TCustomDES::Keyed {
  EvpCipherCtxPtr encrypt;
  EvpCipherCtxPtr decrypt;
};

TCustomDES::TCustomDES() = default;
TCustomDES::~TCustomDES() = default;

// Both contexts are built before fKeyed is replaced, so a throw leaves the previous key in place.
void TCustomDES::SetEdeKey(const EdeKey& key) {
  auto keyed = std::make_unique<Keyed>();
  keyed->encrypt = KeyedContext(key, true);
  keyed->decrypt = KeyedContext(key, false);
  fKeyed = std::move(keyed);
}

void TCustomDES::ClearEdeKey() {
  fKeyed.reset();
}

// Requires a prior SetEdeKey because fKeyed is dereferenced directly. T3DES calls this only after
// CheckInitialized.
void TCustomDES::EdeEncryptBlock(const std::uint8_t* in, std::uint8_t* out) {
  RunBlock(fKeyed->encrypt.get(), in, out);
}

void TCustomDES::EdeDecryptBlock(const std::uint8_t* in, std::uint8_t* out) {
  RunBlock(fKeyed->decrypt.get(), in, out);
}

// Copies sizeBits/8 key bytes into K1, K2 and K3 and leaves the rest zero. At 128 bits or fewer,
// K3 is set to K1, so a 128-bit key gives two-key EDE and a 64-bit key gives K1, a zero K2, and
// K1.
void T3DES::ExpandKey(const std::uint8_t* key, unsigned sizeBits) {
  EdeKey material{};
  const ScopedWipe wipe(material);
  std::copy_n(key, std::min<std::size_t>(sizeBits / 8, material.size()), material.begin());
  if (sizeBits <= 128) std::copy_n(material.begin(), 8, material.begin() + 16);
  SetEdeKey(material);
}

void T3DES::Burn() {
  ClearEdeKey();
  TCustomDES::Burn();
}

void T3DES::EncryptECB(const std::uint8_t* in, std::uint8_t* out) {
  CheckInitialized();
  EdeEncryptBlock(in, out);
}

void T3DES::DecryptECB(const std::uint8_t* in, std::uint8_t* out) {
  CheckInitialized();
  EdeDecryptBlock(in, out);
}

// Known-answer check: one block must encrypt to the expected value and decrypt back to the
// plaintext, and the cipher is burned before returning.
bool T3DES::SelfTest() {
  // Three-key TDEA example: "The qufc" under K1, K2, K3.
  const Bytes key = HexTextToBytes("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  const Bytes plain = HexTextToBytes("5468652071756663");
  const Bytes expected = HexTextToBytes("A826FD8CE53B855F");
  T3DES cipher;
  cipher.Init(key.data(), 192, nullptr);
  Bytes block(TBlockCipher64::kBlockBytes);
  cipher.EncryptECB(plain.data(), block.data());
  const bool encrypts = block == expected;
  cipher.DecryptECB(block.data(), block.data());
  const bool decrypts = block == plain;
  cipher.Burn();
  return encrypts && decrypts;
}

}  // namespace zant
