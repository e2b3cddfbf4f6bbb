/*
 * Loads the shared 16-byte deployment key from a hexadecimal text file, or creates one when the
 * file is missing. Reading caps the file size, parsing wipes the text buffer whatever the outcome,
 * and creating writes to a private temporary file in the same folder and then hard-links it into
 * place, so concurrent starts settle on whichever key was linked first. DeploymentKey clears its
 * bytes on destruction and compares keys in constant time. FileDescriptor and TemporaryFile
 * release the descriptor and the temporary name on every exit path, including exceptions.
 */
#include "common/deployment_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "common/crypto_hex.h"
#include "common/crypto_wipe.h"
#include "common/exception.h"
#include "common/io_error.h"
#include "common/text.h"

namespace zant {
namespace {

// The read stops after this many bytes plus one, so an oversized file cannot make the buffer grow
// without bound.
constexpr std::size_t kMaxKeyFileSize = 4096;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fFd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fFd >= 0) ::close(fFd);
  }
  int Get() const { return fFd; }
  bool Valid() const { return fFd >= 0; }
  //! Closes now and reports whether the close succeeded (a failed close can lose written data).
  bool Close() {
    const int fd = fFd;
    fFd = -1;
    return ::close(fd) == 0;
  }

 private:
  int fFd;
};

// The temporary file is removed unless it was published.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : fPath(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // After a successful link() this removes only the temporary name; the published hard link keeps
  // the contents.
  ~TemporaryFile() { ::unlink(fPath.c_str()); }
  const std::filesystem::path& Path() const { return fPath; }

 private:
  std::filesystem::path fPath;
};

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view TrimWhiteSpace(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kWhiteSpace);
  // Empty or all-blank text gives an empty view, which FromHex then rejects.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

// The file's text, or nothing when the file does not exist.
std::optional<std::string> ReadKeyFile(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) {
    // Only a missing file means "create one"; any other open failure, such as denied permission,
    // throws instead.
    if (errno == ENOENT) return std::nullopt;
    ThrowFileError("Cannot open the deployment key file", path, errno);
  }
  std::string text(kMaxKeyFileSize + 1, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t got = ::read(file.Get(), text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowFileError("Cannot read the deployment key file", path, errno);
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  text.resize(size);
  return text;
}

DeploymentKey ParseKeyFile(std::string& text, const std::filesystem::path& path) {
  // Declared before the parse, so the caller's buffer is wiped whether FromHex returns or throws;
  // this is why `text` is taken by non-const reference.
  const ScopedWipe wipe(text);
  try {
    return DeploymentKey::FromHex(TrimWhiteSpace(text));
  } catch (const EConfigError&) {
    // The new message names the path but never the text, so key material does not reach the log.
    throw EConfigError("The deployment key file '" + path.string() + "' must hold 32 hexadecimal digits");
  }
}

void WriteAll(int fd, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    // write() may store fewer bytes than asked, so the loop goes on from where the last call
    // stopped.
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) ThrowFileError("Cannot write the deployment key file", path, errno);
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Writes the key to a private temporary file and links it into place, so that the key file
// appears complete or not at all. Returns false when another process published one first.
bool PublishKeyFile(const DeploymentKey& key, const std::filesystem::path& path) {
  // The temporary file sits next to the target because link() works only within one file system.
  std::string pattern = path.string() + ".new.XXXXXX";
  FileDescriptor file(::mkstemp(pattern.data()));  // created with mode 0600
  if (!file.Valid()) ThrowFileError("Cannot create the deployment key file", path, errno);
  const TemporaryFile temporary(pattern);
  if (::fchmod(file.Get(), S_IRUSR | S_IWUSR) != 0)
    ThrowFileError("Cannot protect the deployment key file", path, errno);
  std::string text = key.ToHex() + "\n";
  const ScopedWipe wipe(text);
  WriteAll(file.Get(), text, path);
  // The data is flushed and the close is checked before linking, so the published name never shows
  // a short or unsynced key.
  if (::fsync(file.Get()) != 0 || !file.Close()) ThrowFileError("Cannot write the deployment key file", path, errno);
  // Unlike rename(), link() fails with EEXIST instead of replacing the target, so the first
  // process to publish wins.
  if (::link(temporary.Path().c_str(), path.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  ThrowFileError("Cannot create the deployment key file", path, errno);
}

}  // namespace

DeploymentKey::~DeploymentKey() {
  OPENSSL_cleanse(fBytes.data(), fBytes.size());
}

DeploymentKey DeploymentKey::FromHex(std::string_view hex) {
  // The length and the characters are checked before decoding, so HexTextToBytes only ever
  // receives 32 valid digits.
  if (hex.size() != 2 * kSize) throw EConfigError("A deployment key must be 32 hexadecimal digits");
  for (char c : hex) {
    if (!IsHexDigit(c)) throw EConfigError("A deployment key must be 32 hexadecimal digits");
  }
  zant::Bytes bytes = HexTextToBytes(hex);
  const ScopedWipe wipe(bytes);
  Raw raw;
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  return DeploymentKey(raw);
}

DeploymentKey DeploymentKey::Generate() {
  Raw raw;
  // RAND_priv_bytes returns 1 only on success; the stack copy is cleansed once the key holds the
  // bytes.
  if (RAND_priv_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    throw ECryptoError("The secure random generator failed");
  }
  DeploymentKey key(raw);
  OPENSSL_cleanse(raw.data(), raw.size());
  return key;
}

std::string DeploymentKey::AsAnsiString() const {
  // Built from the byte range, so zero bytes are kept and the string always has 16 characters.
  return std::string(fBytes.begin(), fBytes.end());
}

std::string DeploymentKey::ToHex() const {
  return BytesToHex(fBytes.data(), fBytes.size());
}

bool DeploymentKey::operator==(const DeploymentKey& other) const {
  // CRYPTO_memcmp takes the same time wherever the keys differ.
  return CRYPTO_memcmp(fBytes.data(), other.fBytes.data(), kSize) == 0;
}

DeploymentKeyFile LoadOrCreateDeploymentKey(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kDeploymentKeyFileName;
  if (std::optional<std::string> text = ReadKeyFile(path)) return {ParseKeyFile(*text, path), path, false};
  const DeploymentKey key = DeploymentKey::Generate();
  if (PublishKeyFile(key, path)) return {key, path, true};
  // Reached when link() reported EEXIST; re-reading gives the key that the other process
  // published.
  std::optional<std::string> text = ReadKeyFile(path);  // another process was first: use its key
  // ENOENT covers the file disappearing between the failed link and this read.
  if (!text) ThrowFileError("Cannot read the deployment key file", path, ENOENT);
  return {ParseKeyFile(*text, path), path, false};
}

}  // namespace zant
