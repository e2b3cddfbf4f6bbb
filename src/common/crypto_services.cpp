/*
 * Implements TCryptoServices. Digests convert the UTF-8 text to the code page, hash it with a
 * fresh object and return upper-case hex. Enciphering puts four random salt bytes before the plain
 * bytes, runs Triple DES in 8-bit CFB in place, and hex-encodes the result. Deciphering undoes
 * these steps in reverse order and drops the salt. The process-wide instance lives in a holder: a
 * mutex guards its single installation, and an atomic pointer publishes it so that readers need no
 * lock.
 */
#include "common/crypto_services.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <random>

#include "common/crypto_des.h"
#include "common/crypto_hash.h"
#include "common/crypto_hex.h"
#include "common/crypto_wipe.h"
#include "common/exception.h"
#include "common/text.h"

namespace zant {
namespace {

// Encrypting "abc" gives 4 + 3 = 7 bytes, which is 14 hex digits.
constexpr std::size_t kSaltSize = 4;

// Salt bytes 0-254. The salt only has to vary between calls, not be unpredictable; one
// generator per thread keeps concurrent calls independent.
std::uint8_t SaltByte() {
  // Seeded once per thread, on that thread's first salt byte.
  thread_local std::mt19937 generator{std::random_device{}()};
  thread_local std::uniform_int_distribution<int> byte(0, 254);
  return static_cast<std::uint8_t>(byte(generator));
}

template <class H>
std::string HexDigest(std::string_view bytes) {
  return BytesToHex(HashOf<H>(bytes));
}

std::string_view AsText(const Bytes& bytes) {
  // A view over the same bytes without a copy; it is valid only while `bytes` lives.
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct DeploymentHolder {
  std::mutex installing;
  // `published` points into this optional only after emplace has finished.
  std::optional<TCryptoServices> services;  // written once under `installing`
  std::atomic<const TCryptoServices*> published{nullptr};
};

DeploymentHolder& Holder() {
  // A function-local static, so its construction is thread-safe and happens on first use.
  static DeploymentHolder holder;
  return holder;
}

}  // namespace

TCryptoServices::TCryptoServices(DeploymentKey key, CodePage ansiCodePage)
    : fKey(std::move(key)), fAnsiCodePage(std::move(ansiCodePage)) {}

void TCryptoServices::InstallDeployment(const TCryptoServices& services) {
  DeploymentHolder& holder = Holder();
  const std::lock_guard lock(holder.installing);
  if (holder.services) {
    // The same key and code page name make a repeated install a no-op; anything else throws.
    if (holder.services->fKey == services.fKey &&
        holder.services->fAnsiCodePage.Name() == services.fAnsiCodePage.Name()) {
      return;
    }
    throw ECryptoError("A different deployment key is already installed");
  }
  holder.services.emplace(services);
  // The release store pairs with the acquire load in Deployment, so a reader that sees the pointer
  // also sees the fully built services.
  holder.published.store(&*holder.services, std::memory_order_release);
}

const TCryptoServices& TCryptoServices::Deployment() {
  // Read without the mutex; null means InstallDeployment has not yet succeeded.
  const TCryptoServices* services = Holder().published.load(std::memory_order_acquire);
  if (!services) throw ECryptoError("The deployment key is not loaded");
  return *services;
}

std::string TCryptoServices::GetKey() const {
  return fKey.AsAnsiString();
}

std::string TCryptoServices::BytesToHex(const Bytes& bytes) {
  return zant::BytesToHex(bytes);
}

Bytes TCryptoServices::HexToBytes(std::string_view hex) {
  return HexTextToBytes(hex);
}

std::string TCryptoServices::Hash_SHA256(std::string_view value) const {
  return HexDigest<TSHA256>(fAnsiCodePage.FromUtf8(value));
}

std::string TCryptoServices::Hash_SHA1(std::string_view value) const {
  return HexDigest<TSHA1>(fAnsiCodePage.FromUtf8(value));
}

std::string TCryptoServices::Hash_MD5(std::string_view value) const {
  return HexDigest<TMD5>(fAnsiCodePage.FromUtf8(value));
}

std::string TCryptoServices::Hash(std::string_view value) const {
  return Hash_SHA256(value);
}

void TCryptoServices::TripleDesCfb8(Bytes& data, Direction direction) const {
  std::string key = GetKey();
  // The 8-bit copy of the key is wiped when this scope ends, including on a throw.
  const ScopedWipe wipeKey(key);
  T3DES cipher;
  // The key text goes to InitStr together with the SHA-1 factory.
  cipher.InitStr(std::string_view(key), NewHash<TSHA1>);
  if (direction == Direction::Encipher) {
    // Input and output are the same buffer. CFB-8 keeps the length, so no padding is added or
    // removed.
    cipher.EncryptCFB8bit(data.data(), data.data(), data.size());
  } else {
    cipher.DecryptCFB8bit(data.data(), data.data(), data.size());
  }
  cipher.Burn();
}

Bytes TCryptoServices::Salted(std::string_view plain) const {
  Bytes data;
  data.reserve(kSaltSize + plain.size());
  // A fresh salt per call makes the same plain text encipher differently each time.
  for (std::size_t i = 0; i < kSaltSize; ++i) data.push_back(SaltByte());
  data.insert(data.end(), plain.begin(), plain.end());
  TripleDesCfb8(data, Direction::Encipher);
  return data;
}

Bytes TCryptoServices::Unsalted(Bytes data) const {
  TripleDesCfb8(data, Direction::Decipher);
  // Four bytes or fewer leave nothing after the salt, so the result is empty.
  if (data.size() <= kSaltSize) return {};
  return Bytes(data.begin() + kSaltSize, data.end());
}

std::string TCryptoServices::TripleDES_Encrypt(std::string_view value) const {
  return BytesToHex(Salted(value));
}

std::string TCryptoServices::TripleDES_Decrypt(std::string_view value) const {
  // Lenient hex decoding never fails, so malformed text is deciphered like any other bytes.
  const Bytes plain = Unsalted(HexTextToBytes(value));
  const std::string_view text = AsText(plain);
  // With no zero byte, find returns npos and the whole text is kept.
  return std::string(text.substr(0, text.find('\0')));
}

std::string TCryptoServices::Encrypt(std::string_view value) const {
  std::string ansi = fAnsiCodePage.FromUtf8(value);
  // The 8-bit copy of the plain text is wiped after it has been enciphered.
  const ScopedWipe wipe(ansi);
  return TripleDES_Encrypt(ansi);
}

std::string TCryptoServices::Decrypt(std::string_view value) const {
  std::string ansi = TripleDES_Decrypt(value);
  // The intermediate 8-bit plain text is wiped once its UTF-8 copy has been made.
  const ScopedWipe wipe(ansi);
  return fAnsiCodePage.ToUtf8(ansi);
}

Bytes TCryptoServices::RawEncrypt(const Bytes& value) const {
  return Salted(AsText(value));
}

Bytes TCryptoServices::RawDecrypt(const Bytes& value) const {
  return Unsalted(value);
}

}  // namespace zant
