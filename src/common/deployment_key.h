#pragma once
// The 16-byte deployment key that enciphers the configuration's secrets. It is shared with
// the other components of the ERP installed at the same site, so it lives in a file of the
// program's folder, never in code.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zant {

inline constexpr const char* kDeploymentKeyFileName = "Kelm.Zant.ERP.key";

class DeploymentKey {
 public:
  static constexpr std::size_t kSize = 16;
  using Raw = std::array<std::uint8_t, kSize>;

  explicit DeploymentKey(const Raw& bytes) : fBytes(bytes) {}
  DeploymentKey(const DeploymentKey&) = default;
  DeploymentKey& operator=(const DeploymentKey&) = default;
  ~DeploymentKey();

  //! Parses exactly 32 hexadecimal digits (either case). Throws EConfigError otherwise; the
  //! message never repeats the text.
  static DeploymentKey FromHex(std::string_view hex);
  //! A new key from the operating system's secure random generator. Throws ECryptoError.
  static DeploymentKey Generate();

  const Raw& Data() const { return fBytes; }
  //! The key as an 8-bit string of 16 characters.
  std::string AsAnsiString() const;
  //! 32 upper-case hexadecimal digits.
  std::string ToHex() const;

  bool operator==(const DeploymentKey& other) const;

 private:
  Raw fBytes;
};

struct DeploymentKeyFile {
  DeploymentKey key;
  std::filesystem::path path;
  bool generated;  //!< true when the file was missing and a new key was written: warn about it
};

//! Loads `folder`/Kelm.Zant.ERP.key: 32 hexadecimal digits, surrounding white space ignored.
//! When the file is missing, generates a key and writes it there readable by the owner only
//! (mode 0600), published atomically so that concurrent starts agree on one key; the result
//! then says `generated` and the caller should log a warning.
//! Throws EConfigError when the file is malformed, EInOutError when it cannot be read or written.
DeploymentKeyFile LoadOrCreateDeploymentKey(const std::filesystem::path& folder);

}  // namespace zant
