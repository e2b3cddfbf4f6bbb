/*
 * Implements the hash classes on top of libcrypto's EVP digests. The THash helpers turn streams
 * and strings into byte ranges and pass them to the virtual Update. TEvpHash keeps one EVP_MD_CTX
 * per started digest in fContext: Init creates it, and Final or Burn destroys it, while
 * fInitialized records whether it exists. The three libcrypto digest objects are fetched once into
 * function-local statics and shared by every hash object. Each SelfTest hashes fixed messages
 * through HashOf and compares the upper-case hex result.
 */
#include "common/crypto_hash.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "common/crypto_errors.h"
#include "common/text.h"

namespace zant {
namespace {

constexpr std::size_t kStreamChunk = 8192;
constexpr const char* kNotInitialized = "Hash not initialized";

struct EvpMdDeleter {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
using EvpMdPtr = std::unique_ptr<EVP_MD, EvpMdDeleter>;

// Throws EHash when the default library context cannot provide the named digest.
EvpMdPtr FetchDigest(const char* name) {
  EvpMdPtr md(EVP_MD_fetch(nullptr, name, nullptr));
  if (!md) throw EHash(std::string("Digest ") + name + " is not available");
  return md;
}

// Fetched once per process; libcrypto digests are immutable and safe to share.
const EVP_MD* Digest(const char* name) {
  // All three digests are fetched on the first call. A failed fetch therefore throws even when
  // another digest was asked for, and because the static was not initialized, the fetch is retried
  // on the next call.
  static const EvpMdPtr md5 = FetchDigest("MD5");
  static const EvpMdPtr sha1 = FetchDigest("SHA1");
  static const EvpMdPtr sha256 = FetchDigest("SHA256");
  // Any name other than "MD5" or "SHA1" gets SHA-256.
  if (std::strcmp(name, "MD5") == 0) return md5.get();
  if (std::strcmp(name, "SHA1") == 0) return sha1.get();
  return sha256.get();
}

template <class H>
bool DigestsMatch(std::string_view message, std::string_view expectedHex) {
  // BytesToHex yields upper-case digits, so the expected strings must be upper case to match.
  return BytesToHex(HashOf<H>(message)) == expectedHex;
}

constexpr std::string_view kTwoBlockMessage = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

}  // namespace

void THash::UpdateStream(std::istream& stream, std::size_t size) {
  std::array<char, kStreamChunk> buffer;
  // The loop ends when `size` is used up or the stream has failed. A short read sets the fail
  // state, so a short stream hashes only the bytes gcount reports.
  while (size > 0 && stream) {
    const std::size_t want = std::min(size, buffer.size());
    stream.read(buffer.data(), static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(stream.gcount());
    Update(buffer.data(), got);
    size -= want;
  }
}

void THash::UpdateStr(std::string_view str) {
  Update(str.data(), str.size());
}

// Each unit gives its low byte and then its high byte. For example, u"A" (0x0041) is hashed as
// 0x41, 0x00.
void THash::UpdateStr(std::u16string_view str) {
  std::string bytes;
  bytes.reserve(str.size() * 2);
  for (char16_t unit : str) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  Update(bytes.data(), bytes.size());
}

struct TEvpHash::Context {
  struct Deleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }  // cleanses the state
  };
  // Can be null when allocation fails; Init checks for that before using it.
  std::unique_ptr<EVP_MD_CTX, Deleter> ctx{EVP_MD_CTX_new()};
};

TEvpHash::TEvpHash(const char* digestName) : fDigestName(digestName) {}

TEvpHash::~TEvpHash() = default;

void TEvpHash::Init() {
  // Dropping any running context first makes Init a restart. The new context is installed only
  // after EVP_DigestInit_ex succeeds, so after a throw the object stays uninitialized.
  Burn();
  auto context = std::make_unique<Context>();
  if (!context->ctx || EVP_DigestInit_ex(context->ctx.get(), Digest(fDigestName), nullptr) != 1) {
    throw EHash(std::string("Unable to start the ") + fDigestName + " digest");
  }
  fContext = std::move(context);
  fInitialized = true;
}

void TEvpHash::Update(const void* buffer, std::size_t size) {
  if (!fInitialized) throw EHash(kNotInitialized);
  // An empty update makes no library call.
  if (size > 0 && EVP_DigestUpdate(fContext->ctx.get(), buffer, size) != 1) {
    throw EHash(std::string("The ") + fDigestName + " digest failed");
  }
}

Bytes TEvpHash::Final() {
  if (!fInitialized) throw EHash(kNotInitialized);
  // The size comes from GetHashSize; for SHA-256 that is 256 / 8 = 32 bytes. The length check then
  // confirms that libcrypto wrote exactly that many.
  Bytes digest(static_cast<std::size_t>(GetHashSize() / 8));
  unsigned int length = 0;
  const bool ok = EVP_DigestFinal_ex(fContext->ctx.get(), digest.data(), &length) == 1;
  // Burning before the check frees the state whether or not finalization succeeded.
  Burn();
  if (!ok || length != digest.size()) throw EHash(std::string("The ") + fDigestName + " digest failed");
  return digest;
}

void TEvpHash::Burn() {
  fContext.reset();
  fInitialized = false;
}

bool TMD5::SelfTest() {
  return DigestsMatch<TMD5>("abc", "900150983CD24FB0D6963F7D28E17F72") &&
         DigestsMatch<TMD5>("abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B");
}

bool TSHA1::SelfTest() {
  return DigestsMatch<TSHA1>("abc", "A9993E364706816ABA3E25717850C26C9CD0D89D") &&
         DigestsMatch<TSHA1>(kTwoBlockMessage, "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
}

bool TSHA256::SelfTest() {
  return DigestsMatch<TSHA256>("abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD") &&
         DigestsMatch<TSHA256>(kTwoBlockMessage, "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1");
}

}  // namespace zant
