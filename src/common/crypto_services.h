#pragma once
// TCryptoServices: the reversible enciphered text form of short secrets (passwords, user,
// server and database names in the configuration), hex digests, and bytes <-> hexadecimal
// text. The formats are shared with the other components of the ERP.
//
// An instance holds the deployment key and the 8-bit ("ANSI") code page; it is immutable and
// safe to use from any thread. Every call creates, uses and burns its own hash and cipher
// objects, so nothing survives between calls.

#include <string>
#include <string_view>

#include "common/code_page.h"
#include "common/deployment_key.h"
#include "common/variant.h"

namespace zant {

class TCryptoServices {
 public:
  explicit TCryptoServices(DeploymentKey key, CodePage ansiCodePage = CodePage());

  //! The process-wide services used by code that has no instance at hand. Installed once at
  //! start-up; installing again with the same key and code page is a no-op, with a different
  //! one throws ECryptoError. Thread-safe.
  static void InstallDeployment(const TCryptoServices& services);
  //! Throws ECryptoError "The deployment key is not loaded" before InstallDeployment.
  static const TCryptoServices& Deployment();

  //! The 16-byte key as an 8-bit string.
  std::string GetKey() const;
  const CodePage& AnsiCodePage() const { return fAnsiCodePage; }

  //! Two upper-case hexadecimal digits per byte, no separators; empty for no bytes.
  static std::string BytesToHex(const Bytes& bytes);
  //! Lenient: length(hex)/2 bytes, filled from leading pairs of hexadecimal digits (either
  //! case) up to the first pair that is not; the rest stay zero; an odd last digit is ignored.
  static Bytes HexToBytes(std::string_view hex);

  // Digests of the 8-bit form of the UTF-8 text `value`, as upper-case hexadecimal.
  // Throw EConvertError when `value` has a character outside the code page.
  std::string Hash_SHA256(std::string_view value) const;  //!< 64 digits
  std::string Hash_SHA1(std::string_view value) const;    //!< 40 digits
  std::string Hash_MD5(std::string_view value) const;     //!< 32 digits
  std::string Hash(std::string_view value) const;         //!< same as Hash_SHA256

  //! Salted Triple DES (CFB-8) of the bytes of `value`: 2 * (4 + size) upper-case hex digits.
  std::string TripleDES_Encrypt(std::string_view value) const;
  //! Inverse of TripleDES_Encrypt; the result is cut before its first zero byte. Text not
  //! made with this key yields meaningless bytes, never an error.
  std::string TripleDES_Decrypt(std::string_view value) const;

  //! UTF-8 text -> code page -> TripleDES_Encrypt. Throws EConvertError when `value` has a
  //! character outside the code page.
  std::string Encrypt(std::string_view value) const;
  //! TripleDES_Decrypt -> UTF-8 text. Never throws on content.
  std::string Decrypt(std::string_view value) const;

  //! Salted Triple DES over bytes: 4 + size bytes, no hexadecimal step.
  Bytes RawEncrypt(const Bytes& value) const;
  //! Inverse of RawEncrypt; keeps zero bytes. Input shorter than the salt gives no bytes.
  Bytes RawDecrypt(const Bytes& value) const;

 private:
  enum class Direction { Encipher, Decipher };
  //! CFB-8 under the key derived from the deployment key, in place.
  void TripleDesCfb8(Bytes& data, Direction direction) const;
  Bytes Salted(std::string_view plain) const;
  Bytes Unsalted(Bytes data) const;

  DeploymentKey fKey;
  CodePage fAnsiCodePage;
};

}  // namespace zant
