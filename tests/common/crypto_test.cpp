/*
 * Tests the crypto layer from the bottom up: hash classes against known digests, T3DES as a raw
 * block primitive, its chaining modes checked against libcrypto as an independent reference, and
 * key derivation from text by InitStr. Above that it covers TCryptoServices' salted hex encryption
 * and digests over code-page bytes, the process-wide deployment services, and the deployment key
 * file. Hashes and ciphers share one life cycle: Init or InitStr must come first, Final or Burn
 * makes the object uninitialized again, and any use outside that window throws. Ciphers carry a
 * chaining value across calls, which Reset restores to the initial vector.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/crypto_cipher.h"
#include "common/crypto_des.h"
#include "common/crypto_errors.h"
#include "common/crypto_hash.h"
#include "common/crypto_hex.h"
#include "common/crypto_services.h"
#include "common/deployment_key.h"
#include "common/text.h"
#include "support/temp_folder.h"

namespace zant {
namespace {

// Converts hex text through the production helper.
Bytes Hex(std::string_view hex) {
  return HexTextToBytes(hex);
}
std::string ToHex(const Bytes& bytes) {
  return BytesToHex(bytes);
}
// The raw bytes of a text, with no code-page conversion.
Bytes BytesOf(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// ---- Hashes --------------------------------------------------------------------------------

struct HashVector {
  // Factory that makes a fresh hash object of the algorithm under test.
  THashClass hashClass;
  std::string message;
  // The expected digest in upper-case hex, matching what BytesToHex produces.
  const char* digest;
};

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";
const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kDigits80 = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

// The empty message and the one-million-byte messages cover both no input and many blocks.
const HashVector kHashVectors[] = {
    {NewHash<TMD5>, "", "D41D8CD98F00B204E9800998ECF8427E"},
    {NewHash<TMD5>, "a", "0CC175B9C0F1B6A831C399E269772661"},
    {NewHash<TMD5>, "abc", "900150983CD24FB0D6963F7D28E17F72"},
    {NewHash<TMD5>, "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {NewHash<TMD5>, kAlphabet, "C3FCD3D76192E4007DFB496CCA67E13B"},
    {NewHash<TMD5>, kDigits80, "57EDF4A22BE3C955AC49DA2E2107B67A"},
    {NewHash<TSHA1>, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
    {NewHash<TSHA1>, kTwoBlocks, "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    {NewHash<TSHA1>, std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    {NewHash<TSHA256>, "", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
    {NewHash<TSHA256>, "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
    {NewHash<TSHA256>, kTwoBlocks, "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
    {NewHash<TSHA256>, std::string(1000000, 'a'), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
};

TEST(HashTest, PublishedVectorsInOneUpdateInPiecesAndFromAStream) {
  for (const HashVector& v : kHashVectors) {
    const auto label = v.message.substr(0, 20);
    auto whole = v.hashClass();
    whole->Init();
    whole->UpdateStr(v.message);
    EXPECT_EQ(ToHex(whole->Final()), v.digest) << label;

    auto pieces = v.hashClass();
    pieces->Init();
    // Chunk sizes run 1, 4, 13, 40, 24, 73, 26 and onward (step*3 mod 97 + 1), so pieces straddle
    // block boundaries.
    for (std::size_t at = 0, step = 1; at < v.message.size(); at += step, step = step * 3 % 97 + 1) {
      // min trims the last piece to whatever is left.
      pieces->Update(v.message.data() + at, std::min(step, v.message.size() - at));
    }
    EXPECT_EQ(ToHex(pieces->Final()), v.digest) << label;

    std::istringstream stream(v.message + "trailing bytes not hashed");
    auto streamed = v.hashClass();
    streamed->Init();
    // UpdateStream reads only the requested length, so the trailing text must not change the
    // digest.
    streamed->UpdateStream(stream, v.message.size());
    EXPECT_EQ(ToHex(streamed->Final()), v.digest) << label;
  }
}

TEST(HashTest, IdentityAndSelfTests) {
  const struct {
    THashClass hashClass;
    int id;
    const char* algorithm;
    int bits;
  } cases[] = {
      {NewHash<TMD5>, 16, "MD5", 128}, {NewHash<TSHA1>, 2, "SHA1", 160}, {NewHash<TSHA256>, 28, "SHA256", 256}};
  for (const auto& c : cases) {
    auto hash = c.hashClass();
    EXPECT_EQ(hash->GetId(), c.id);
    EXPECT_EQ(hash->GetAlgorithm(), c.algorithm);
    // GetHashSize is in bits, as the byte-length check below confirms.
    EXPECT_EQ(hash->GetHashSize(), c.bits);
    hash->Init();
    EXPECT_EQ(hash->Final().size() * 8, static_cast<std::size_t>(c.bits));
  }
  EXPECT_TRUE(TMD5::SelfTest());
  EXPECT_TRUE(TSHA1::SelfTest());
  EXPECT_TRUE(TSHA256::SelfTest());
}

TEST(HashTest, UnicodeStringsHashTheirUtf16LittleEndianUnits) {
  TMD5 hash;
  hash.Init();
  // UTF-16 text is hashed as two little-endian bytes per code unit, so these three units become
  // the six bytes below.
  hash.UpdateStr(std::u16string_view(u"a\u00F1\u20AC"));
  EXPECT_EQ(hash.Final(), HashOf<TMD5>(std::string("a\0\xF1\0\xAC\x20", 6)));
}

TEST(HashTest, UseBeforeInitOrAfterFinalIsAnError) {
  TSHA256 hash;
  EXPECT_FALSE(hash.Initialized());
  EXPECT_THROW(hash.UpdateStr("x"), EHash);
  EXPECT_THROW(hash.Final(), EHash);
  hash.Init();
  hash.UpdateStr("abc");
  // Final ends the hash, and afterwards it refuses updates until Init is called again.
  hash.Final();
  EXPECT_FALSE(hash.Initialized());
  try {
    hash.UpdateStr("more");
    FAIL() << "no error after Final";
  } catch (const EHash& e) {
    EXPECT_STREQ(e.what(), "Hash not initialized");
  }
}

// ---- Triple DES block primitive ------------------------------------------------------------

struct BlockVector {
  const char* key;  // 24 bytes: K1 K2 K3
  const char* plain;
  const char* cipher;
};

// Three-key example of the TDEA recommendation, and the variable-plaintext / variable-key
// known answers of the DES validation suite keyed as K1 = K2 = K3.
const BlockVector kBlockVectors[] = {
    {"0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "5468652071756663", "A826FD8CE53B855F"},
    {"0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "6B2062726F776E20", "CCE21C8112256FE6"},
    {"0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "666F78206A756D70", "68D5C05DD9B6B900"},
    {"010101010101010101010101010101010101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"010101010101010101010101010101010101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"800101010101010180010101010101018001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"010101010101010201010101010101020101010101010102", "0000000000000000", "869EFD7F9F265A09"},
};

TEST(TripleDesTest, KnownAnswerBlocks) {
  for (const BlockVector& v : kBlockVectors) {
    T3DES cipher;
    const Bytes key = Hex(v.key);
    // Init takes the key length in bits. A null IV leaves the default initial vector in place.
    cipher.Init(key.data(), 192, nullptr);
    Bytes block = Hex(v.plain);
    // Encrypts one 8-byte block in place, then decrypts it back to check both directions.
    cipher.EncryptECB(block.data(), block.data());
    EXPECT_EQ(ToHex(block), v.cipher) << v.key << " " << v.plain;
    cipher.DecryptECB(block.data(), block.data());
    EXPECT_EQ(ToHex(block), v.plain) << v.key;
  }
  EXPECT_TRUE(T3DES::SelfTest());
}

TEST(TripleDesTest, IdentityAndKeySizes) {
  T3DES cipher;
  EXPECT_EQ(cipher.GetId(), 24);
  EXPECT_EQ(cipher.GetAlgorithm(), "3DES");
  // Key sizes are in bits. Blocks are 64 bits and CBC is the default mode.
  EXPECT_EQ(cipher.GetMaxKeySize(), 192);
  EXPECT_EQ(cipher.BlockSize(), 64);
  EXPECT_EQ(cipher.CipherMode(), TCipherMode::cmCBC);
  const Bytes key(24, 0x5A);
  // Zero, 2, 63 and anything above 192 bits are refused. The sizes from 4 to 192 in the next loop
  // are accepted.
  for (unsigned bits : {0u, 2u, 63u, 196u, 256u}) {
    try {
      cipher.Init(key.data(), bits, nullptr);
      ADD_FAILURE() << bits << " bits accepted";
    } catch (const ECipher& e) {
      EXPECT_STREQ(e.what(), "Invalid key size");
    }
  }
  for (unsigned bits : {4u, 64u, 128u, 160u, 192u}) {
    cipher.Init(key.data(), bits, nullptr);
    EXPECT_TRUE(cipher.Initialized()) << bits;
  }
}

TEST(TripleDesTest, ShortKeysArePaddedWithZerosAndTwoKeyUsesK1AsK3) {
  const Bytes k = Hex("0123456789ABCDEF23456789ABCDEF01456789AB");
  const auto encryptBlock = [](const Bytes& key, unsigned bits) {
    T3DES cipher;
    cipher.Init(key.data(), bits, nullptr);
    Bytes block = Hex("5468652071756663");
    cipher.EncryptECB(block.data(), block.data());
    return block;
  };
  Bytes padded = k;
  padded.resize(24, 0);
  // A 160-bit key behaves as the same 20 bytes followed by four zero bytes.
  EXPECT_EQ(encryptBlock(k, 160), encryptBlock(padded, 192));
  Bytes twoKey(k.begin(), k.begin() + 16);
  Bytes threeKey = twoKey;
  threeKey.insert(threeKey.end(), k.begin(), k.begin() + 8);
  // A 128-bit key behaves as K1 K2 K1, with the first 8 bytes reused as the third key.
  EXPECT_EQ(encryptBlock(twoKey, 128), encryptBlock(threeKey, 192));
}

TEST(TripleDesTest, UninitializedOrBurnedCipherRefusesWork) {
  T3DES cipher;
  std::uint8_t buffer[16] = {};
  // Runs one operation and expects exactly the not-initialized error.
  const auto expectNotInitialized = [&](const char* what, auto&& operation) {
    try {
      operation();
      ADD_FAILURE() << what << " worked";
    } catch (const EBlockCipher& e) {
      EXPECT_STREQ(e.what(), "Cipher not initialized") << what;
    }
  };
  // Round one checks a never-initialized cipher. Round two checks the same cipher after Init, one
  // use and Burn.
  for (int round = 0; round < 2; ++round) {
    expectNotInitialized("SetIV", [&] { cipher.SetIV(Bytes(8)); });
    expectNotInitialized("GetIV", [&] { cipher.GetIV(); });
    expectNotInitialized("Reset", [&] { cipher.Reset(); });
    expectNotInitialized("EncryptECB", [&] { cipher.EncryptECB(buffer, buffer); });
    expectNotInitialized("DecryptECB", [&] { cipher.DecryptECB(buffer, buffer); });
    expectNotInitialized("CBC", [&] { cipher.EncryptCBC(buffer, buffer, 16); });
    expectNotInitialized("CFB8", [&] { cipher.DecryptCFB8bit(buffer, buffer, 16); });
    expectNotInitialized("CFB", [&] { cipher.EncryptCFBblock(buffer, buffer, 16); });
    expectNotInitialized("OFB", [&] { cipher.DecryptOFB(buffer, buffer, 16); });
    expectNotInitialized("CTR", [&] { cipher.EncryptCTR(buffer, buffer, 16); });
    expectNotInitialized("Encrypt", [&] { cipher.Encrypt(buffer, buffer, 16); });
    expectNotInitialized("EncryptString", [&] { cipher.EncryptString(std::string_view("x")); });
    const Bytes key(24, 0x33);
    cipher.Init(key.data(), 192, nullptr);
    cipher.EncryptCBC(buffer, buffer, 16);
    cipher.Burn();  // second round: a burned cipher is uninitialized again
    EXPECT_FALSE(cipher.Initialized());
  }
}

// ---- Chaining modes ------------------------------------------------------------------------

const Bytes kKey = Hex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
// The initial vector the chaining tests start from, which is also the first counter value in CTR
// mode.
const Bytes kIV = Hex("1234567890ABCDEF");

class ChainingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cipher.Init(kKey.data(), 192, kIV.data());
    // The 64-byte plaintext is i*37+11 truncated to a byte: 11, 48, 85, and so on.
    for (int i = 0; i < 64; ++i) plain.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  }

  // Sets the mode and resets, so each run starts from kIV, then processes the whole input in one
  // call into a fresh buffer.
  Bytes Run(TCipherMode mode, bool encrypt, const Bytes& in) {
    cipher.SetCipherMode(mode);
    cipher.Reset();
    Bytes out(in.size());
    if (encrypt) {
      cipher.Encrypt(in.data(), out.data(), in.size());
    } else {
      cipher.Decrypt(in.data(), out.data(), in.size());
    }
    return out;
  }

  // The same primitive straight from libcrypto, as an independent reference.
  static Bytes Reference(const char* algorithm, const Bytes& iv, const Bytes& in) {
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> c(EVP_CIPHER_fetch(nullptr, algorithm, nullptr),
                                                              EVP_CIPHER_free);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // An empty iv passes no IV, as ECB needs none.
    EXPECT_TRUE(c && EVP_EncryptInit_ex2(ctx.get(), c.get(), kKey.data(), iv.empty() ? nullptr : iv.data(), nullptr));
    // With padding off, a stream mode returns every byte. A block mode holds back a partial last
    // block, which is why trailing-byte tests take references of whole blocks only.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // The spare block covers EncryptUpdate writing more than the input length. out is then trimmed
    // to what was actually written.
    Bytes out(in.size() + 8);
    int n = 0;
    EVP_EncryptUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
  }

  // One block through plain ECB, the bare primitive, used to build expected keystreams by hand.
  static Bytes Ecb(const Bytes& block) { return Reference("DES-EDE3-ECB", {}, block); }

  // XORs the first size bytes, so both inputs must be at least that long.
  static Bytes Xor(const Bytes& a, const Bytes& b, std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = a[i] ^ b[i];
    return out;
  }

  T3DES cipher;
  Bytes plain;
};

TEST_F(ChainingTest, FullBlocksMatchTheStandardModes) {
  EXPECT_EQ(Run(TCipherMode::cmCBC, true, plain), Reference("DES-EDE3-CBC", kIV, plain));
  EXPECT_EQ(Run(TCipherMode::cmCFBblock, true, plain), Reference("DES-EDE3-CFB", kIV, plain));
  EXPECT_EQ(Run(TCipherMode::cmOFB, true, plain), Reference("DES-EDE3-OFB", kIV, plain));
  // CFB-8 works one byte at a time, so an odd length of 13 compares directly.
  const Bytes odd(plain.begin(), plain.begin() + 13);
  EXPECT_EQ(Run(TCipherMode::cmCFB8bit, true, odd), Reference("DES-EDE3-CFB8", kIV, odd));
}

TEST_F(ChainingTest, CounterModeEncryptsSuccessiveCounterValues) {
  const Bytes data(plain.begin(), plain.begin() + 20);
  Bytes keystream;
  // CTR encrypts the counter itself: kIV, then kIV+1 and kIV+2 as 64-bit big-endian numbers. 20
  // bytes need three blocks, and only 4 bytes of the last one are used.
  for (const char* counter : {"1234567890ABCDEF", "1234567890ABCDF0", "1234567890ABCDF1"}) {
    const Bytes block = Ecb(Hex(counter));
    keystream.insert(keystream.end(), block.begin(), block.end());
  }
  EXPECT_EQ(Run(TCipherMode::cmCTR, true, data), Xor(data, keystream, data.size()));
  // After three blocks the chain holds the next unused counter, kIV+3.
  EXPECT_EQ(ToHex(cipher.GetIV()), "1234567890ABCDF2");
}

TEST_F(ChainingTest, CounterWrapsFromAllOnesToZero) {
  cipher.SetIV(Hex("FFFFFFFFFFFFFFFF"));
  const Bytes zeros(16, 0);
  Bytes out(16);
  cipher.EncryptCTR(zeros.data(), out.data(), out.size());
  Bytes expected = Ecb(Hex("FFFFFFFFFFFFFFFF"));
  const Bytes second = Ecb(Hex("0000000000000000"));
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(out, expected);
  // After the all-ones counter wraps to zero, the counter has advanced to 1 for the next block.
  EXPECT_EQ(ToHex(cipher.GetIV()), "0000000000000001");
}

TEST_F(ChainingTest, TrailingBytesAreXoredWithTheEncryptedChainingValue) {
  const Bytes data(plain.begin(), plain.begin() + 11);
  const Bytes head(data.begin(), data.begin() + 8);
  const Bytes tail(data.begin() + 8, data.end());
  // tailOf XORs the 3-byte tail with the encryption of a chaining block: the last ciphertext block
  // for CBC and CFB.
  const auto tailOf = [&](const Bytes& chain) { return Xor(tail, Ecb(chain), tail.size()); };
  const auto joined = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  const Bytes cbcHead = Reference("DES-EDE3-CBC", kIV, head);
  EXPECT_EQ(Run(TCipherMode::cmCBC, true, data), joined(cbcHead, tailOf(cbcHead)));
  const Bytes cfbHead = Reference("DES-EDE3-CFB", kIV, head);
  EXPECT_EQ(Run(TCipherMode::cmCFBblock, true, data), joined(cfbHead, tailOf(cfbHead)));
  // OFB: the tail uses the next encryption of the previous output block.
  const Bytes ofbHead = Reference("DES-EDE3-OFB", kIV, head);
  // ofbHead XOR head recovers the first keystream block, whose encryption is the next keystream
  // block.
  EXPECT_EQ(Run(TCipherMode::cmOFB, true, data), joined(ofbHead, tailOf(Xor(ofbHead, head, 8))));
  // A message shorter than a block is only a tail.
  const Bytes shortText(plain.begin(), plain.begin() + 5);
  // With no full block the chain is still kIV, so the 5 bytes are XORed with E(kIV).
  EXPECT_EQ(Run(TCipherMode::cmCBC, true, shortText), Xor(shortText, Ecb(kIV), 5));
}

TEST_F(ChainingTest, EveryModeRoundTripsInPlaceAtAwkwardSizes) {
  for (TCipherMode mode :
       {TCipherMode::cmCBC, TCipherMode::cmCFB8bit, TCipherMode::cmCFBblock, TCipherMode::cmOFB, TCipherMode::cmCTR}) {
    // Sizes cover empty, less than a block, exactly one and two blocks, and partial tails after
    // one and two blocks.
    for (std::size_t size : {0, 1, 7, 8, 9, 16, 23, 64}) {
      const Bytes data(plain.begin(), plain.begin() + size);
      cipher.SetCipherMode(mode);
      cipher.Reset();
      Bytes buffer = data;
      cipher.Encrypt(buffer.data(), buffer.data(), buffer.size());
      // Empty input stays empty, so only non-empty buffers must change.
      if (size > 0) {
        EXPECT_NE(buffer, data) << int(mode) << "/" << size;
      }
      // Using the same buffer for input and output must give the same bytes as separate buffers.
      EXPECT_EQ(buffer, Run(mode, true, data)) << "in place differs, mode " << int(mode) << "/" << size;
      // Reset before decrypting, so the chain starts again from kIV.
      cipher.Reset();
      cipher.Decrypt(buffer.data(), buffer.data(), buffer.size());
      EXPECT_EQ(buffer, data) << int(mode) << "/" << size;
    }
  }
}

TEST_F(ChainingTest, ConsecutiveCallsChain) {
  for (TCipherMode mode :
       {TCipherMode::cmCBC, TCipherMode::cmCFB8bit, TCipherMode::cmCFBblock, TCipherMode::cmOFB, TCipherMode::cmCTR}) {
    const Bytes whole = Run(mode, true, plain);
    cipher.Reset();
    Bytes pieces(plain.size());
    // 24 bytes is three whole blocks. The chaining value carried into the second call must make
    // the pieces equal the one-shot run.
    cipher.Encrypt(plain.data(), pieces.data(), 24);
    cipher.Encrypt(plain.data() + 24, pieces.data() + 24, 40);
    EXPECT_EQ(pieces, whole) << int(mode);
  }
}

TEST_F(ChainingTest, InitialVectorDefaultsToTheEncryptedZeroBlockAndGetIVReturnsTheChain) {
  T3DES fresh;
  fresh.Init(kKey.data(), 192, nullptr);
  // Init without an IV sets it to the encryption of an all-zero block under the key.
  EXPECT_EQ(fresh.GetIV(), Ecb(Bytes(8, 0)));
  const Bytes encrypted = Run(TCipherMode::cmCBC, true, Bytes(plain.begin(), plain.begin() + 8));
  // After one CBC block, GetIV returns that ciphertext block, which is the current chain rather
  // than the starting vector.
  EXPECT_EQ(cipher.GetIV(), encrypted);
  cipher.Reset();
  // Reset restores the vector that was given to Init.
  EXPECT_EQ(cipher.GetIV(), kIV);
  // SetIV accepts only a full 8-byte block.
  EXPECT_THROW(cipher.SetIV(Bytes(7)), EBlockCipher);
}

TEST_F(ChainingTest, StringFormsUseCfb8AndBase64) {
  cipher.SetCipherMode(TCipherMode::cmCBC);  // the string forms ignore the mode
  cipher.Reset();
  // EncryptString uses CFB-8 whatever the mode is set to, then encodes the bytes as Base64. It is
  // compared below with libcrypto's Base64 of the raw CFB-8 output.
  const std::string encoded = cipher.EncryptString(std::string_view("Hola, mundo"));
  Bytes raw(11);
  cipher.Reset();
  cipher.EncryptCFB8bit(reinterpret_cast<const std::uint8_t*>("Hola, mundo"), raw.data(), raw.size());
  // 11 bytes encode to 16 Base64 characters, plus the terminating zero that EVP_EncodeBlock
  // writes.
  unsigned char expected[32] = {};
  EVP_EncodeBlock(expected, raw.data(), static_cast<int>(raw.size()));
  EXPECT_EQ(encoded, reinterpret_cast<const char*>(expected));
  cipher.Reset();
  EXPECT_EQ(cipher.DecryptString(std::string_view(encoded)), "Hola, mundo");

  cipher.Reset();
  // The UTF-16 forms round-trip text that lies outside Latin-1.
  const std::u16string wide = cipher.EncryptString(std::u16string_view(u"Se\u00F1or \u20AC"));
  cipher.Reset();
  EXPECT_EQ(cipher.DecryptString(std::u16string_view(wide)), u"Se\u00F1or \u20AC");
  cipher.Reset();
  EXPECT_EQ(cipher.DecryptString(std::string_view("")), "");
  // A bad length, a bad character, or padding alone all throw ECipher.
  for (const char* bad : {"abc", "a$==", "===="}) {
    EXPECT_THROW(cipher.DecryptString(std::string_view(bad)), ECipher) << bad;
  }
}

TEST_F(ChainingTest, StreamsProcessChunksAndReportBytesRead) {
  Bytes big(20000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes expected = Run(TCipherMode::cmCBC, true, big);
  cipher.Reset();
  std::istringstream in(std::string(big.begin(), big.end()));
  std::ostringstream out;
  // The return value is the number of bytes read from the input.
  EXPECT_EQ(cipher.EncryptStream(in, out, big.size()), big.size());
  EXPECT_EQ(out.str(), std::string(expected.begin(), expected.end()));

  cipher.Reset();
  std::istringstream back(out.str());
  std::ostringstream restored;
  EXPECT_EQ(cipher.DecryptStream(back, restored, 30000), big.size());  // asks for more than there is
  EXPECT_EQ(restored.str(), std::string(big.begin(), big.end()));
}

TEST(InitStrTest, KeysWithTheDigestOfTheKeyText) {
  const std::string key = "any key text";
  T3DES fromText;
  // InitStr hashes the key text and keys the cipher with the whole digest. SHA-1 gives 160 bits,
  // so the result matches Init with that digest padded with zeros.
  fromText.InitStr(std::string_view(key), NewHash<TSHA1>);
  T3DES fromDigest;
  const Bytes digest = HashOf<TSHA1>(key);
  fromDigest.Init(digest.data(), 160, nullptr);
  EXPECT_EQ(fromText.GetIV(), fromDigest.GetIV());  // the IV is E(0) under the derived key

  T3DES fromMd5;  // a 128-bit digest keys two-key TDEA
  fromMd5.InitStr(std::string_view(key), NewHash<TMD5>);
  T3DES twoKey;
  const Bytes md5 = HashOf<TMD5>(key);
  twoKey.Init(md5.data(), 128, nullptr);
  EXPECT_EQ(fromMd5.GetIV(), twoKey.GetIV());

  T3DES wide;
  wide.InitStr(std::u16string_view(u"ab"), NewHash<TSHA1>);
  T3DES narrow;
  // A UTF-16 key is hashed as its little-endian bytes, so u"ab" equals the four bytes a, 0, b, 0.
  narrow.InitStr(std::string_view("a\0b\0", 4), NewHash<TSHA1>);
  EXPECT_EQ(wide.GetIV(), narrow.GetIV());
}

TEST(InitStrTest, AnyFailureBecomesTheDigestMessage) {
  T3DES cipher;
  // A factory that throws shows that InitStr turns any failure into one fixed ECipher message.
  const THashClass broken = []() -> std::unique_ptr<THash> { throw std::bad_alloc(); };
  try {
    cipher.InitStr(std::string_view("key"), broken);
    FAIL() << "no error";
  } catch (const ECipher& e) {
    EXPECT_STREQ(e.what(), "Unable to allocate sufficient memory for hash digest");
  }
  // A failed InitStr leaves the cipher uninitialized.
  EXPECT_FALSE(cipher.Initialized());
}

// ---- TCryptoServices -----------------------------------------------------------------------

const char* const kTestKeyHex = "00112233445566778899AABBCCDDEEFF";

class CryptoServicesTest : public ::testing::Test {
 protected:
  TCryptoServices services{DeploymentKey::FromHex(kTestKeyHex)};
  // A second key, used to show that decrypting with the wrong key yields garbage.
  TCryptoServices otherKey{DeploymentKey::FromHex("FFEEDDCCBBAA99887766554433221100")};
};

TEST_F(CryptoServicesTest, TextFormIsSaltedCfb8UnderTheSha1DerivedKey) {
  const std::string hex = services.TripleDES_Encrypt("secreto");
  // Hex of 4 salt bytes plus the 7 text bytes makes 22 digits.
  ASSERT_EQ(hex.size(), 2 * (4 + 7u));
  // Decipher with libcrypto alone: K = SHA-1(key) padded to 24 bytes, IV = E_K(0), CFB-8.
  const Bytes digest = HashOf<TSHA1>(services.GetKey());
  Bytes key = digest;
  key.resize(24, 0);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  Bytes iv(8, 0);
  int n = 0;
  EVP_EncryptInit_ex2(ctx.get(), EVP_des_ede3_ecb(), key.data(), nullptr, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EVP_EncryptUpdate(ctx.get(), iv.data(), &n, iv.data(), 8);
  // The same context is reinitialized for CFB-8 decryption, using E_K(0) from the line above as
  // the IV.
  EVP_DecryptInit_ex2(ctx.get(), EVP_des_ede3_cfb8(), key.data(), iv.data(), nullptr);
  const Bytes cipherText = Hex(hex);
  Bytes plain(cipherText.size());
  EVP_DecryptUpdate(ctx.get(), plain.data(), &n, cipherText.data(), static_cast<int>(cipherText.size()));
  for (int i = 0; i < 4; ++i) EXPECT_LT(plain[i], 255) << "salt byte " << i;
  EXPECT_EQ(std::string(plain.begin() + 4, plain.end()), "secreto");
}

TEST_F(CryptoServicesTest, SaltMakesEachEncryptionDifferent) {
  const std::string first = services.Encrypt("clave");
  const std::string second = services.Encrypt("clave");
  // The salt makes equal texts encrypt differently, while both still decrypt.
  EXPECT_NE(first, second);
  EXPECT_EQ(services.Decrypt(first), "clave");
  EXPECT_EQ(services.Decrypt(second), "clave");
  // Output consists of upper-case hex digits only.
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST_F(CryptoServicesTest, EdgeTexts) {
  const std::string empty = services.Encrypt("");
  // Even an empty text carries the 4-byte salt, giving 8 hex digits.
  EXPECT_EQ(empty.size(), 8u);
  EXPECT_EQ(services.Decrypt(empty), "");
  // Fewer than 8 hex digits cannot hold the salt, so they decrypt to empty instead of failing.
  for (const char* shortText : {"", "A", "0123456"}) EXPECT_EQ(services.Decrypt(shortText), "") << shortText;

  std::string lower = services.Encrypt("MiClave");
  // Lower-case hex is accepted as input.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(services.Decrypt(lower), "MiClave");

  const std::string withZero("ab\0cd", 5);
  // The text forms stop at a zero byte, so only the part before it comes back. The raw forms below
  // keep all 5 bytes.
  EXPECT_EQ(services.Decrypt(services.TripleDES_Encrypt(withZero)), "ab");
  const Bytes raw = BytesOf(withZero);
  const Bytes rawCipher = services.RawEncrypt(raw);
  // Raw output is the input plus the 4 salt bytes.
  EXPECT_EQ(rawCipher.size(), raw.size() + 4);
  EXPECT_EQ(services.RawDecrypt(rawCipher), raw);
  // Raw input shorter than the salt gives empty bytes.
  EXPECT_EQ(services.RawDecrypt(Bytes{1, 2, 3}), Bytes{});
}

TEST_F(CryptoServicesTest, TextsGoThroughTheAnsiCodePage) {
  const std::string text =
      "Contrase\xC3\xB1"
      "a \xE2\x82\xAC";  // 12 characters, 15 UTF-8 bytes
  const std::string hex = services.Encrypt(text);
  // The length counts 12 code-page bytes, not 15 UTF-8 bytes, so the text is converted before
  // encryption.
  EXPECT_EQ(hex.size(), 2 * (4 + 12u));
  EXPECT_EQ(services.Decrypt(hex), text);
  // TripleDES_Decrypt returns the code-page bytes without converting them back to UTF-8.
  EXPECT_EQ(services.TripleDES_Decrypt(hex),
            "Contrase\xF1"
            "a \x80");
  // A character outside the code page fails with the code page's conversion error.
  EXPECT_THROW(services.Encrypt("\xE6\x97\xA5"), EConvertError);
}

TEST_F(CryptoServicesTest, AnotherKeyGivesGarbageNeverAnError) {
  int recovered = 0;
  for (int i = 0; i < 50; ++i) {
    const std::string text = "password-" + std::to_string(i);
    const std::string decrypted = otherKey.Decrypt(services.Encrypt(text));
    if (decrypted == text) ++recovered;
  }
  EXPECT_EQ(recovered, 0);
  // Non-hex digits, an odd length and multi-byte text all decrypt to something without throwing.
  for (const char* junk : {"ZZZZZZZZZZ", "0123456789ABCDEF0", "12345678zz", "\xC3\xB1\xC3\xB1\xC3\xB1\xC3\xB1"}) {
    EXPECT_NO_THROW(services.Decrypt(junk)) << junk;
  }
}

TEST_F(CryptoServicesTest, HexDigestsOfTheAnsiBytes) {
  EXPECT_EQ(services.Hash_MD5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(services.Hash_SHA1("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(services.Hash_SHA256("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  // Hash with no algorithm named computes SHA-256.
  EXPECT_EQ(services.Hash("abc"), services.Hash_SHA256("abc"));
  EXPECT_EQ(services.Hash_MD5("\xC3\xA9"), BytesToHex(HashOf<TMD5>("\xE9")));  // é is one byte
}

TEST_F(CryptoServicesTest, ConcurrentCallsAreIndependent) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Eight threads share one services object. Every round trip must still return its own text, so
  // calls cannot interfere through shared cipher state.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string text = std::to_string(t * 1000 + i) + " texto";
        if (services.Decrypt(services.Encrypt(text)) != text) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

TEST(HexTest, HexToBytesReadsLeadingPairs) {
  const struct {
    std::string hex;
    Bytes bytes;
  } cases[] = {
      {"", {}},
      {"0", {}},
      {"0aFf", {0x0A, 0xFF}},
      {"0aF", {0x0A}},           // odd last digit ignored
      {"12zz34", {0x12, 0, 0}},  // stops at the first bad pair
      {"zz12", {0, 0}},
      {"1g", {0}},
      {" 12", {0}},  // a space is not a digit
      {"\xC3\xB1"
       "1",
       {0}},                              // two characters: one byte, not a digit
      {"AB\xF0\x9F\x98\x80", {0xAB, 0}},  // the emoji counts as two UTF-16 units
  };
  // HexToBytes reads two characters per byte and emits zero for any pair that is not hex,
  // including every pair after the first bad one. A single trailing character adds nothing.
  for (const auto& c : cases) EXPECT_EQ(TCryptoServices::HexToBytes(c.hex), c.bytes) << c.hex;
  EXPECT_EQ(TCryptoServices::BytesToHex({}), "");
  // Two upper-case digits per byte, with leading zeros kept.
  EXPECT_EQ(TCryptoServices::BytesToHex({0x00, 0x0F, 0xAB, 0xFF}), "000FABFF");
}

TEST(DeploymentServicesTest, InstalledOnceAndReadable) {
  const TCryptoServices first{DeploymentKey::FromHex(kTestKeyHex)};
  // InstallDeployment sets the process-wide services object.
  TCryptoServices::InstallDeployment(first);
  EXPECT_EQ(TCryptoServices::Deployment().GetKey(), first.GetKey());
  EXPECT_NO_THROW(TCryptoServices::InstallDeployment(first));  // the same again is harmless
  // Installing a different key afterwards throws and leaves the first key in place.
  EXPECT_THROW(TCryptoServices::InstallDeployment(TCryptoServices{DeploymentKey::Generate()}), ECryptoError);
  EXPECT_EQ(TCryptoServices::Deployment().GetKey(), first.GetKey());
}

TEST(DeploymentServicesDeathTest, NotLoadedBeforeInstall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing installed yet
  // The child prints the ECryptoError message and exits with 3, so both the code and the text can
  // be matched.
  EXPECT_EXIT(
      {
        try {
          TCryptoServices::Deployment();
        } catch (const ECryptoError& e) {
          std::fputs(e.what(), stderr);
          std::exit(3);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "The deployment key is not loaded");
}

// ---- Deployment key file -------------------------------------------------------------------

class DeploymentKeyFileTest : public ::testing::Test {
 protected:
  std::filesystem::path KeyPath() const { return folder / kDeploymentKeyFileName; }
  void WriteKeyFile(const std::string& text) const { test::WriteFile(KeyPath(), text); }
  std::string ReadKeyFile() const { return test::ReadFile(KeyPath()); }

  // A fresh temporary folder per test, so every test starts without a key file.
  test::TempFolder temp{"zant-key"};
  // temp is declared first, so the folder exists when this reference binds to its path.
  const std::filesystem::path& folder = temp.Path();
};

TEST_F(DeploymentKeyFileTest, MissingFileIsGeneratedPrivateAndThenReused) {
  const DeploymentKeyFile created = LoadOrCreateDeploymentKey(folder);
  EXPECT_TRUE(created.generated);
  EXPECT_EQ(created.path, KeyPath());
  struct stat info {};
  ASSERT_EQ(::stat(KeyPath().c_str(), &info), 0);
  // Permission bits 0600 mean read and write for the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // The file holds the key in hex followed by one newline.
  EXPECT_EQ(ReadKeyFile(), created.key.ToHex() + "\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "temporary file left";

  const DeploymentKeyFile loaded = LoadOrCreateDeploymentKey(folder);
  EXPECT_FALSE(loaded.generated);
  EXPECT_TRUE(loaded.key == created.key);
  // A newly generated key differs from the stored one.
  EXPECT_FALSE(DeploymentKey::Generate() == created.key);
}

TEST_F(DeploymentKeyFileTest, ConcurrentStartsAgreeOnOneKey) {
  std::vector<std::optional<DeploymentKeyFile>> results(8);
  std::vector<std::thread> threads;
  // Eight threads race to create the file. Exactly one must generate the key, and all must end up
  // with the same one.
  for (auto& result : results) threads.emplace_back([&] { result = LoadOrCreateDeploymentKey(folder); });
  for (auto& thread : threads) thread.join();
  int generated = 0;
  for (const auto& result : results) {
    ASSERT_TRUE(result);
    generated += result->generated;
    EXPECT_TRUE(result->key == results[0]->key);
  }
  EXPECT_EQ(generated, 1);
}

TEST_F(DeploymentKeyFileTest, AcceptsEitherCaseAndSurroundingWhiteSpace) {
  // Lower-case hex with leading spaces and a CRLF is accepted, and ToHex writes it back in upper
  // case.
  WriteKeyFile("  00112233445566778899aabbccddeeff\r\n");
  const DeploymentKeyFile loaded = LoadOrCreateDeploymentKey(folder);
  EXPECT_FALSE(loaded.generated);
  EXPECT_EQ(loaded.key.ToHex(), kTestKeyHex);
  // GetKey yields the 16 raw bytes that the hex encodes.
  EXPECT_EQ(TCryptoServices(loaded.key).GetKey(),
            std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16));
}

TEST_F(DeploymentKeyFileTest, MalformedFileIsAnErrorAndIsKept) {
  // Empty, too short, 33 digits, an inner space, a non-hex digit and a very long text are all
  // refused.
  for (const std::string& text : {std::string(""), std::string("0011"), std::string(kTestKeyHex) + "0",
                                  std::string("0011223344556677 8899AABBCCDDEEFF"),
                                  std::string("G0112233445566778899AABBCCDDEEFF"), std::string(5000, '0')}) {
    WriteKeyFile(text);
    try {
      LoadOrCreateDeploymentKey(folder);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConfigError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(KeyPath().string()), std::string::npos) << message;
      EXPECT_NE(message.find("32 hexadecimal digits"), std::string::npos) << message;
    }
    // A malformed file is left untouched rather than replaced by a new key.
    EXPECT_EQ(ReadKeyFile(), text);
  }
}

TEST_F(DeploymentKeyFileTest, MissingFolderIsAnInOutError) {
  // A missing folder is an input/output error, not a configuration error.
  EXPECT_THROW(LoadOrCreateDeploymentKey(folder / "no" / "such"), EInOutError);
}

}  // namespace
}  // namespace zant
