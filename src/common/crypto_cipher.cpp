/*
 * Implements the shared cipher machinery: key-size checks, keying from a hash digest, stream
 * chunking, Base64 string forms, and the five chaining modes over 64-bit blocks. Subclasses supply
 * ExpandKey and the single-block EncryptECB and DecryptECB, and the modes here reach the block
 * cipher only through those. All chaining state lives in CV. Each mode reads and advances it, so
 * calls continue one another until Reset copies IV back into CV. Temporary key and data buffers
 * are wiped with OPENSSL_cleanse or ScopedWipe.
 */
#include "common/crypto_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <vector>

#include "common/crypto_errors.h"
#include "common/crypto_wipe.h"

namespace zant {
namespace {

constexpr std::size_t kStreamChunk = 8192;
constexpr const char* kNotInitialized = "Cipher not initialized";

// Writes the low byte first, so 'A' (0x0041) gives the bytes 41 00.
std::string Utf16LeBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Pairs the bytes low then high. An odd trailing byte is dropped.
std::u16string FromUtf16LeBytes(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    const auto high = static_cast<unsigned char>(bytes[i + 1]);
    text.push_back(static_cast<char16_t>(high << 8 | low));
  }
  return text;
}

std::string Base64Encode(std::string_view bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

std::string Base64Decode(std::string_view text) {
  // Counts the trailing '=' characters. For "QQ==" the last other character is at index 1, so
  // padding is 2, the buffer holds 3 bytes, and the result is trimmed to 1 byte.
  const std::size_t padding = text.size() - (text.find_last_not_of('=') + 1);
  if (text.size() % 4 != 0 || padding > 2) throw ECipher("Invalid Base64 text");
  std::string bytes(text.size() / 4 * 3, '\0');
  const int written =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (written < 0) throw ECipher("Invalid Base64 text");
  // EVP_DecodeBlock counts the bytes that the padding stands for.
  bytes.resize(static_cast<std::size_t>(written) - padding);
  return bytes;
}

std::string AsciiOf(std::u16string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (char16_t unit : text) {
    if (unit > 0x7F) throw ECipher("Invalid Base64 text");
    ascii.push_back(static_cast<char>(unit));
  }
  return ascii;
}

std::u16string WidenAscii(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

const std::uint8_t* AsBytes(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}
std::uint8_t* AsBytes(std::string& s) {
  return reinterpret_cast<std::uint8_t*>(s.data());
}

// out may be the same buffer as a or b, because each byte is read before its own slot is written.
void XorInto(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out[i] = a[i] ^ b[i];
}

}  // namespace

// ---- TCipher -------------------------------------------------------------------------------

void TCipher::Init(const std::uint8_t* /*key*/, unsigned sizeBits, const std::uint8_t* /*initVector*/) {
  // Only validates the size and sets the flag; key and initVector are left to overrides. With a
  // 192-bit maximum, 192 and 64 pass, while 130 (not a multiple of 4) and 200 throw.
  if (fInitialized) Burn();
  if (sizeBits == 0 || sizeBits % 4 != 0 || sizeBits > static_cast<unsigned>(GetMaxKeySize())) {
    throw ECipher("Invalid key size");
  }
  fInitialized = true;
}

void TCipher::InitWithDigest(THash& hash) {
  Bytes digest = hash.Final();
  const ScopedWipe wipe(digest);
  // Takes only as many digest bits as the cipher accepts, e.g. 160 of a 160-bit digest when the
  // maximum is 192. The digest copy is wiped when wipe leaves scope.
  const unsigned sizeBits = static_cast<unsigned>(std::min(GetMaxKeySize(), hash.GetHashSize()));
  Init(digest.data(), sizeBits, nullptr);
}

void TCipher::InitStr(std::string_view key, THashClass hashType) {
  try {
    // Burns first, so the old key is gone even if hashing or keying fails afterwards.
    if (fInitialized) Burn();
    const std::unique_ptr<THash> hash = hashType();
    hash->Init();
    hash->UpdateStr(key);
    InitWithDigest(*hash);
  } catch (...) {
    throw ECipher("Unable to allocate sufficient memory for hash digest");
  }
}

void TCipher::InitStr(std::u16string_view key, THashClass hashType) {
  std::string bytes = Utf16LeBytes(key);
  const ScopedWipe wipe(bytes);
  InitStr(std::string_view(bytes), hashType);
}

template <class Op>
std::size_t TCipher::TransformStream(std::istream& in, std::ostream& out, std::size_t size, Op op) {
  std::array<std::uint8_t, kStreamChunk> buffer;
  std::size_t total = 0;
  while (size > 0 && in) {
    // Works one chunk at a time: 20000 bytes run as 8192, 8192 and 3616. The chaining carries
    // across chunks because each op call advances the cipher's state.
    const std::size_t want = std::min(size, buffer.size());
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want));
    // A short read processes and writes only gcount() bytes. The failed stream then ends the loop,
    // and total counts only the bytes actually read.
    const auto got = static_cast<std::size_t>(in.gcount());
    (this->*op)(buffer.data(), buffer.data(), got);
    out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(got));
    total += got;
    size -= want;
  }
  // The buffer held plaintext in one of the two directions, so it is wiped before returning.
  OPENSSL_cleanse(buffer.data(), buffer.size());
  return total;
}

std::size_t TCipher::EncryptStream(std::istream& in, std::ostream& out, std::size_t size) {
  return TransformStream(in, out, size, &TCipher::Encrypt);
}

std::size_t TCipher::DecryptStream(std::istream& in, std::ostream& out, std::size_t size) {
  return TransformStream(in, out, size, &TCipher::Decrypt);
}

// ---- TBlockCipher --------------------------------------------------------------------------

void TBlockCipher::Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  switch (fCipherMode) {
    case TCipherMode::cmCBC:
      return EncryptCBC(in, out, size);
    case TCipherMode::cmCFB8bit:
      return EncryptCFB8bit(in, out, size);
    case TCipherMode::cmCFBblock:
      return EncryptCFBblock(in, out, size);
    case TCipherMode::cmOFB:
      return EncryptOFB(in, out, size);
    case TCipherMode::cmCTR:
      return EncryptCTR(in, out, size);
  }
}

void TBlockCipher::Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  switch (fCipherMode) {
    case TCipherMode::cmCBC:
      return DecryptCBC(in, out, size);
    case TCipherMode::cmCFB8bit:
      return DecryptCFB8bit(in, out, size);
    case TCipherMode::cmCFBblock:
      return DecryptCFBblock(in, out, size);
    case TCipherMode::cmOFB:
      return DecryptOFB(in, out, size);
    case TCipherMode::cmCTR:
      return DecryptCTR(in, out, size);
  }
}

// CFB-8 keeps the ciphertext as long as the input before Base64. It continues from the current CV,
// so decryption must start from the same chaining value.
std::string TBlockCipher::EncryptString(std::string_view str) {
  std::string cipherText(str.size(), '\0');
  EncryptCFB8bit(AsBytes(str), AsBytes(cipherText), str.size());
  return Base64Encode(cipherText);
}

std::string TBlockCipher::DecryptString(std::string_view str) {
  std::string bytes = Base64Decode(str);
  DecryptCFB8bit(AsBytes(bytes), AsBytes(bytes), bytes.size());
  return bytes;
}

// Two bytes go in per unit, and each Base64 character comes back as one unit. For example, "ab"
// gives 4 bytes, then 4 cipher bytes, then 8 units.
std::u16string TBlockCipher::EncryptString(std::u16string_view str) {
  return WidenAscii(EncryptString(std::string_view(Utf16LeBytes(str))));
}

std::u16string TBlockCipher::DecryptString(std::u16string_view str) {
  // Non-ASCII units throw before decoding. The deciphered bytes are then regrouped into units.
  return FromUtf16LeBytes(DecryptString(std::string_view(AsciiOf(str))));
}

// ---- TBlockCipher64 ------------------------------------------------------------------------

TBlockCipher64::TBlockCipher64() {
  IV.fill(0xFF);
  CV.fill(0xFF);
}

TBlockCipher64::~TBlockCipher64() {
  OPENSSL_cleanse(IV.data(), IV.size());
  OPENSSL_cleanse(CV.data(), CV.size());
}

void TBlockCipher64::Init(const std::uint8_t* key, unsigned sizeBits, const std::uint8_t* initVector) {
  // Order matters here. The base Init sets fInitialized, which EncryptECB checks. ExpandKey then
  // installs the schedule before the zero block is encrypted into IV, and Reset copies IV into CV.
  TBlockCipher::Init(key, sizeBits, initVector);
  ExpandKey(key, sizeBits);
  if (initVector) {
    std::copy_n(initVector, kBlockBytes, IV.begin());
  } else {
    const Block zero{};
    EncryptECB(zero.data(), IV.data());
  }
  Reset();
}

// IV and CV are refilled before the base clears fInitialized. The T3DES override frees its
// contexts before calling up to this Burn.
void TBlockCipher64::Burn() {
  IV.fill(0xFF);
  CV.fill(0xFF);
  TBlockCipher::Burn();
}

void TBlockCipher64::CheckInitialized() const {
  if (!fInitialized) throw EBlockCipher(kNotInitialized);
}

void TBlockCipher64::Reset() {
  CheckInitialized();
  CV = IV;
}

void TBlockCipher64::SetIV(const Bytes& value) {
  CheckInitialized();
  if (value.size() != kBlockBytes) throw EBlockCipher("Invalid initial vector size");
  std::copy(value.begin(), value.end(), IV.begin());
  Reset();
}

Bytes TBlockCipher64::GetIV() const {
  CheckInitialized();
  return Bytes(CV.begin(), CV.end());
}

void TBlockCipher64::EncryptCV() {
  EncryptECB(CV.data(), CV.data());
}

// CV stays advanced, so a following call continues from E(CV), as in OFB.
void TBlockCipher64::StreamTail(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  EncryptCV();
  XorInto(in, CV.data(), out, size);
}

void TBlockCipher64::EncryptCBC(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  CheckInitialized();
  const std::size_t full = size / kBlockBytes * kBlockBytes;
  for (std::size_t i = 0; i < full; i += kBlockBytes) {
    // CV becomes the ciphertext block: CV = E(P xor CV). With size 13, one block goes through this
    // loop and 5 bytes go through StreamTail.
    XorInto(in + i, CV.data(), CV.data(), kBlockBytes);
    EncryptCV();
    std::copy(CV.begin(), CV.end(), out + i);
  }
  if (full < size) StreamTail(in + full, out + full, size - full);
}

void TBlockCipher64::DecryptCBC(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  CheckInitialized();
  const std::size_t full = size / kBlockBytes * kBlockBytes;
  for (std::size_t i = 0; i < full; i += kBlockBytes) {
    Block cipherBlock;
    // The ciphertext block is copied first because out may overwrite in. It then becomes the next
    // CV.
    std::copy_n(in + i, kBlockBytes, cipherBlock.begin());
    Block plain;
    DecryptECB(cipherBlock.data(), plain.data());
    XorInto(plain.data(), CV.data(), out + i, kBlockBytes);
    CV = cipherBlock;
  }
  if (full < size) StreamTail(in + full, out + full, size - full);
}

// Full-block CFB: the chaining value becomes the ciphertext block, which is the output when
// enciphering and the input when deciphering.
void TBlockCipher64::CipherFeedback(const std::uint8_t* in, std::uint8_t* out, std::size_t size, Feedback feedback) {
  CheckInitialized();
  const std::size_t full = size / kBlockBytes * kBlockBytes;
  for (std::size_t i = 0; i < full; i += kBlockBytes) {
    Block cipherBlock;
    // When deciphering, the input block is the ciphertext, so it is saved before the XOR can
    // overwrite it in place.
    if (feedback == Feedback::Input) std::copy_n(in + i, kBlockBytes, cipherBlock.begin());
    EncryptCV();
    XorInto(in + i, CV.data(), out + i, kBlockBytes);
    if (feedback == Feedback::Output) std::copy_n(out + i, kBlockBytes, cipherBlock.begin());
    CV = cipherBlock;
  }
  if (full < size) StreamTail(in + full, out + full, size - full);
}

void TBlockCipher64::CipherFeedback8(const std::uint8_t* in, std::uint8_t* out, std::size_t size, Feedback feedback) {
  CheckInitialized();
  Block keystream;
  for (std::size_t i = 0; i < size; ++i) {
    // Each byte costs one block encryption and uses only keystream byte 0. CV then shifts left one
    // byte and takes the ciphertext byte, which is the output when enciphering and the input when
    // deciphering.
    EncryptECB(CV.data(), keystream.data());
    const std::uint8_t inByte = in[i];
    out[i] = inByte ^ keystream[0];
    const std::uint8_t cipherByte = feedback == Feedback::Input ? inByte : out[i];
    std::copy(CV.begin() + 1, CV.end(), CV.begin());
    CV[kBlockBytes - 1] = cipherByte;
  }
  OPENSSL_cleanse(keystream.data(), keystream.size());
}

void TBlockCipher64::EncryptCFB8bit(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  CipherFeedback8(in, out, size, Feedback::Output);
}

void TBlockCipher64::DecryptCFB8bit(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  CipherFeedback8(in, out, size, Feedback::Input);
}

void TBlockCipher64::EncryptCFBblock(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  CipherFeedback(in, out, size, Feedback::Output);
}

void TBlockCipher64::DecryptCFBblock(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  CipherFeedback(in, out, size, Feedback::Input);
}

void TBlockCipher64::EncryptOFB(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  CheckInitialized();
  // Each step re-encrypts CV and XORs up to 8 bytes. OFB is its own inverse, so DecryptOFB calls
  // this same routine.
  for (std::size_t i = 0; i < size; i += kBlockBytes) {
    StreamTail(in + i, out + i, std::min(kBlockBytes, size - i));
  }
}

void TBlockCipher64::DecryptOFB(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  EncryptOFB(in, out, size);
}

void TBlockCipher64::CounterMode(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  CheckInitialized();
  Block keystream;
  for (std::size_t i = 0; i < size; i += kBlockBytes) {
    // The counter is encrypted before it is incremented, so the first block uses CV as Reset left
    // it. A final partial block uses only the leading keystream bytes.
    EncryptECB(CV.data(), keystream.data());
    IncrementCounter();
    XorInto(in + i, keystream.data(), out + i, std::min(kBlockBytes, size - i));
  }
  OPENSSL_cleanse(keystream.data(), keystream.size());
}

void TBlockCipher64::EncryptCTR(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  CounterMode(in, out, size);
}

void TBlockCipher64::DecryptCTR(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  CounterMode(in, out, size);
}

// CV as a 64-bit big-endian counter; wraps from all 0xFF to zero.
void TBlockCipher64::IncrementCounter() {
  for (auto it = CV.rbegin(); it != CV.rend(); ++it) {
    if (++*it != 0) break;
  }
}

}  // namespace zant
