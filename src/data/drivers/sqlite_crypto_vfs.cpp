// Page encryption for SQLite: a VFS shim over the default VFS, AES-128-GCM from OpenSSL.
//
// On-disk format (P = page size, pages keep their size and offsets):
//   Key      PBKDF2-HMAC-SHA256(password, salt, 310000 iterations) -> 16-byte AES-128 key
//            (derived once per process and salt; later opens reuse it).
//            The 16-byte salt is random per database and kept in page 1.
//   Trailer  The database is created with 28 reserved bytes per page (header byte 20). Every
//            encrypted page image ends with its trailer: a random 12-byte nonce, then the
//            16-byte GCM tag. SQLite is always handed zeros in those 28 bytes.
//   Database page 1: bytes 0..15 the salt (in place of "SQLite format 3\0", so a plain opener
//            sees no database), bytes 16..23 the SQLite header fields in clear (page size,
//            versions, reserved bytes...), bytes 24..P-29 ciphertext, P-28..P-1 trailer.
//            Other pages: bytes 0..P-29 ciphertext, then the trailer.
//   Rollback journal: header, page-number and checksum fields in clear; every page image
//            encrypted whole (bytes 0..P-29) with its trailer.
//   WAL:     file header and frame headers in clear; every frame's page image encrypted whole
//            with its trailer.
//   Authenticated data: one byte for the file ('D' database, 'J' journal, 'W' WAL) and the page
//            number (4 bytes, big-endian); page 1 of the database adds its 24 clear bytes, a
//            journal or WAL image adds its offset in the file (8 bytes, big-endian), so a page
//            image moved to another page, file or place fails authentication. (Not the WAL
//            salts: SQLite writes frame headers with zero salts and fixes them at commit.)
//
// Reading: a page that fails authentication is SQLITE_CORRUPT, and the connection remembers
// which page (SqliteErrorMessage). One exception: WAL recovery reads whole frames to find the end
// of the log; a failing frame there that the log does not go on past (no authentic frame after
// a commit at or after it) is a torn tail, handed back as random bytes for SQLite's checksum to
// reject, as SQLite drops a torn frame of a plain log.
// Partial reads of the database (its header) decrypt the covering page; partial page writes are
// refused, never stored in clear. Temporary files are refused (temp_store=MEMORY keeps SQLite
// from needing them), and io_methods version 2 keeps SQLite from memory-mapping the file.

#include "data/drivers/sqlite_crypto_vfs.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/exception.h"

namespace zant {
namespace {

using Bytes = std::span<const unsigned char>;

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kKeySize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kTrailerSize = kNonceSize + kTagSize;
constexpr std::size_t kClearHeaderSize = 24;  // salt + header bytes 16..23 of page 1
constexpr int kKdfIterations = 310000;
constexpr std::array<unsigned char, 16> kSqliteMagic = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
constexpr const char* kKeyUriParameter = "zantkey";
constexpr sqlite3_int64 kWalHeaderSize = 32;
constexpr sqlite3_int64 kWalFrameHeaderSize = 24;

constexpr const char* kWrongPassword = "SQLite database: wrong password or not an encrypted database";
constexpr const char* kNeedsPassword = "SQLite database: file is encrypted or is not a database";
constexpr const char* kDamagedFirstPage =
    "SQLite database: the password is right, but page 1 of the database failed authentication: the file is damaged";

std::uint32_t Get32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

bool IsPageSize(sqlite3_int64 n) {
  return n >= 512 && n <= 65536 && (n & (n - 1)) == 0;
}

//! The page size stored big-endian in header bytes 16..17 (1 stands for 65536); 0 when invalid.
std::uint32_t DecodePageSize(const unsigned char* field) {
  const std::uint32_t size = (std::uint32_t{field[0]} << 8) | field[1];
  const std::uint32_t decoded = size == 1 ? 65536 : size;
  return IsPageSize(decoded) ? decoded : 0;
}

// ---------------------------------------------------------------------------------------------
// Derived keys of this process, so that opening the same database again (the column cache's
// separate links, per-thread connections) does not pay the slow KDF each time. Entries are
// found by a SHA-256 of salt and password: the password itself is never kept.
class DerivedKeyCache {
 public:
  static DerivedKeyCache& Instance() {
    static DerivedKeyCache cache;
    return cache;
  }

  bool Derive(const std::string& password, const std::array<unsigned char, kSaltSize>& salt,
              std::array<unsigned char, kKeySize>& key) {
    std::array<unsigned char, 32> id{};
    if (!Identify(password, salt, id)) return false;
    {
      std::lock_guard lock(mutex_);
      if (auto it = keys_.find(id); it != keys_.end()) {
        key = it->second;
        return true;
      }
    }
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), kKdfIterations, EVP_sha256(), static_cast<int>(key.size()),
                          key.data()) != 1)
      return false;
    std::lock_guard lock(mutex_);
    keys_[id] = key;
    return true;
  }

 private:
  static bool Identify(const std::string& password, const std::array<unsigned char, kSaltSize>& salt,
                       std::array<unsigned char, 32>& id) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned int len = 0;
    return ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1 &&
           EVP_DigestUpdate(ctx.get(), salt.data(), salt.size()) == 1 &&
           EVP_DigestUpdate(ctx.get(), password.data(), password.size()) == 1 &&
           EVP_DigestFinal_ex(ctx.get(), id.data(), &len) == 1;
  }

  std::mutex mutex_;
  std::map<std::array<unsigned char, 32>, std::array<unsigned char, kKeySize>> keys_;  // protected by mutex_
};

// ---------------------------------------------------------------------------------------------
// The key of one connection: the password until the database file is opened, then the salt and
// the derived key. Shared by the connection's database, journal and WAL files.
class DatabaseKey {
 public:
  explicit DatabaseKey(std::string password) : password_(std::move(password)) {}
  DatabaseKey(const DatabaseKey&) = delete;
  DatabaseKey& operator=(const DatabaseKey&) = delete;
  ~DatabaseKey() {
    OPENSSL_cleanse(password_.data(), password_.size());
    OPENSSL_cleanse(key_.data(), key_.size());
  }

  bool Ready() const { return ready_; }
  //! Whether a page image has passed authentication with this key: the key is right.
  bool Verified() const { return verified_; }
  void MarkVerified() { verified_ = true; }
  const std::array<unsigned char, kSaltSize>& Salt() const { return salt_; }
  const unsigned char* Key() const { return key_.data(); }

  //! Derives the key from the password and the salt read from the file; forgets the password.
  bool Derive(Bytes salt) {
    std::copy(salt.begin(), salt.end(), salt_.begin());
    ready_ = DerivedKeyCache::Instance().Derive(password_, salt_, key_);
    OPENSSL_cleanse(password_.data(), password_.size());
    password_.clear();
    return ready_;
  }

  //! Derives the key with a new random salt, for a database file that is still empty.
  bool DeriveWithNewSalt() {
    std::array<unsigned char, kSaltSize> salt{};
    do {
      if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return false;
    } while (salt == kSqliteMagic);
    return Derive(salt);
  }

  //! Remembers why a page was refused; wrongKey marks page 1 of the database or a plain file.
  void RecordFailure(std::string text, bool wrongKey) {
    std::lock_guard lock(failureMutex_);
    failure_ = std::move(text);
    wrongKey_ = wrongKey;
  }
  void ClearFailure() { RecordFailure({}, false); }
  std::string Failure() const {
    std::lock_guard lock(failureMutex_);
    return failure_;
  }
  bool WrongKey() const {
    std::lock_guard lock(failureMutex_);
    return wrongKey_;
  }

 private:
  std::string password_;
  std::array<unsigned char, kSaltSize> salt_{};
  std::array<unsigned char, kKeySize> key_{};
  bool ready_ = false;
  std::atomic<bool> verified_{false};

  mutable std::mutex failureMutex_;
  std::string failure_;    // protected by failureMutex_
  bool wrongKey_ = false;  // protected by failureMutex_
};

// Keys of the open encrypted connections, found by the number in the "zantkey" URI parameter
// that SQLite hands to xOpen of the database, its journal and its WAL. Process-wide because the
// VFS registration is.
class KeyRegistry {
 public:
  static KeyRegistry& Instance() {
    static KeyRegistry registry;
    return registry;
  }

  std::uint64_t Add(std::shared_ptr<DatabaseKey> key) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++lastId_;
    keys_.emplace(id, std::move(key));
    return id;
  }
  std::shared_ptr<DatabaseKey> Find(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    const auto it = keys_.find(id);
    return it == keys_.end() ? nullptr : it->second;
  }
  void Remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    keys_.erase(id);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<DatabaseKey>> keys_;  // protected by mutex_
  std::uint64_t lastId_ = 0;                                    // protected by mutex_
};

std::shared_ptr<DatabaseKey> FindKey(sqlite3_filename name) {
  const char* text = sqlite3_uri_parameter(name, kKeyUriParameter);
  if (text == nullptr) return nullptr;
  std::uint64_t id = 0;
  const auto end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, id);
  if (ec != std::errc() || ptr != end) return nullptr;
  return KeyRegistry::Instance().Find(id);
}

// ---------------------------------------------------------------------------------------------
// Authenticated data of one page image.
class Aad {
 public:
  Aad(char file, std::uint32_t pgno, Bytes extra = {}) {
    bytes_[0] = static_cast<unsigned char>(file);
    for (int i = 0; i < 4; ++i) bytes_[1 + i] = static_cast<unsigned char>(pgno >> (24 - 8 * i));
    std::copy(extra.begin(), extra.end(), bytes_.begin() + 5);
    size_ = 5 + extra.size();
  }
  Aad(char file, std::uint32_t pgno, sqlite3_int64 offset) {
    std::array<unsigned char, 8> position{};
    for (int i = 0; i < 8; ++i) {
      position[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(offset) >> (56 - 8 * i));
    }
    *this = Aad(file, pgno, position);
  }
  Bytes View() const { return {bytes_.data(), size_}; }

 private:
  std::array<unsigned char, 5 + kClearHeaderSize> bytes_{};
  std::size_t size_ = 0;
};

// AES-128-GCM over one page image, with the nonce and tag in a trailer. Not thread-safe: one
// per open file, which SQLite uses from one thread at a time.
class PageCipher {
 public:
  PageCipher() : cipher_(EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr)), ctx_(EVP_CIPHER_CTX_new()) {
    if (!cipher_ || !ctx_) throw ECryptoError("AES-128-GCM is not available");
  }

  //! Encrypts plain into out (same length) with a fresh random nonce; fills trailer.
  bool Seal(const unsigned char* key, const Aad& aad, Bytes plain, unsigned char* out, unsigned char* trailer) {
    int length = 0;
    return RAND_bytes(trailer, kNonceSize) == 1 &&
           EVP_EncryptInit_ex2(ctx_.get(), cipher_.get(), key, trailer, nullptr) == 1 &&
           EVP_EncryptUpdate(ctx_.get(), nullptr, &length, aad.View().data(), static_cast<int>(aad.View().size())) ==
               1 &&
           EVP_EncryptUpdate(ctx_.get(), out, &length, plain.data(), static_cast<int>(plain.size())) == 1 &&
           EVP_EncryptFinal_ex(ctx_.get(), out + length, &length) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, trailer + kNonceSize) == 1;
  }

  //! Decrypts data in place; false when it fails authentication (data is then garbage).
  bool Open(const unsigned char* key, const Aad& aad, std::span<unsigned char> data, const unsigned char* trailer) {
    std::array<unsigned char, kTagSize> tag{};
    std::copy_n(trailer + kNonceSize, kTagSize, tag.begin());
    int length = 0;
    return EVP_DecryptInit_ex2(ctx_.get(), cipher_.get(), key, trailer, nullptr) == 1 &&
           EVP_DecryptUpdate(ctx_.get(), nullptr, &length, aad.View().data(), static_cast<int>(aad.View().size())) ==
               1 &&
           EVP_DecryptUpdate(ctx_.get(), data.data(), &length, data.data(), static_cast<int>(data.size())) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
           EVP_DecryptFinal_ex(ctx_.get(), data.data() + length, &length) > 0;
  }

 private:
  struct CipherFree {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
  };
  struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  std::unique_ptr<EVP_CIPHER, CipherFree> cipher_;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx_;
};

// ---------------------------------------------------------------------------------------------
enum class FileKind { kDatabase, kJournal, kWal };

// One open database, journal or WAL file of an encrypted connection, over the real file of the
// default VFS. Every method returns an SQLite result code.
class PageFile {
 public:
  PageFile(FileKind kind, sqlite3_file* real, std::shared_ptr<DatabaseKey> key)
      : kind_(kind), real_(real), key_(std::move(key)) {}

  sqlite3_file* Real() const { return real_; }
  DatabaseKey& Key() const { return *key_; }

  //! For the database file: derives the key from the salt in the file (a new salt when the file
  //! is empty) and checks it on page 1, unless a journal may still have to restore that page.
  int AttachKey(sqlite3_vfs* base, sqlite3_filename name) {
    sqlite3_int64 size = 0;
    if (const int rc = real_->pMethods->xFileSize(real_, &size); rc != SQLITE_OK) return rc;
    if (size == 0) return key_->DeriveWithNewSalt() ? SQLITE_OK : SQLITE_IOERR;
    std::array<unsigned char, kClearHeaderSize> header{};
    if (size < static_cast<sqlite3_int64>(header.size()) || RawRead(header.data(), header.size(), 0) != SQLITE_OK) {
      return WrongKey("the file is too short for a database");
    }
    if (std::equal(kSqliteMagic.begin(), kSqliteMagic.end(), header.begin())) {
      return WrongKey("the file is a plain SQLite database");
    }
    if (!key_->Derive(Bytes(header).first(kSaltSize))) return SQLITE_IOERR;
    const std::uint32_t pageSize = DecodePageSize(&header[16]);
    if (pageSize == 0) return WrongKey("the file has no valid page size");
    if (size < pageSize) return SQLITE_OK;
    std::vector<unsigned char> page(pageSize);
    if (ReadDatabasePage(1, pageSize, page.data()) == SQLITE_OK) return SQLITE_OK;
    int journalExists = 0;
    base->xAccess(base, sqlite3_filename_journal(name), SQLITE_ACCESS_EXISTS, &journalExists);
    if (journalExists) return SQLITE_OK;
    if (!AnotherPageAuthenticates(pageSize, size, page))
      return WrongKey("page 1 of the database failed authentication");
    key_->RecordFailure("page 1 of the database failed authentication", false);
    return SQLITE_CORRUPT;
  }

  // The key check when page 1 fails: a later page that passes authentication proves the key
  // right, so page 1 is damaged. Looks at a few pages only; a database of one page (or whose
  // salt is damaged) cannot tell a damaged page 1 from a wrong key.
  bool AnotherPageAuthenticates(std::uint32_t pageSize, sqlite3_int64 fileSize, std::vector<unsigned char>& page) {
    constexpr std::uint32_t kPagesTried = 8;
    const auto pages = static_cast<std::uint32_t>(std::min<sqlite3_int64>(fileSize / pageSize, kPagesTried + 1));
    for (std::uint32_t pgno = 2; pgno <= pages; ++pgno)
      if (ReadDatabasePage(pgno, pageSize, page.data()) == SQLITE_OK) return true;
    return false;
  }

  int Read(unsigned char* buffer, int amount, sqlite3_int64 offset) {
    switch (kind_) {
      case FileKind::kDatabase:
        return ReadDatabase(buffer, amount, offset);
      case FileKind::kJournal:
        return ReadJournal(buffer, amount, offset);
      case FileKind::kWal:
        return ReadWal(buffer, amount, offset);
    }
    return SQLITE_IOERR_READ;
  }

  int Write(const unsigned char* buffer, int amount, sqlite3_int64 offset) {
    switch (kind_) {
      case FileKind::kDatabase:
        return WriteDatabase(buffer, amount, offset);
      case FileKind::kJournal:
        return WriteJournal(buffer, amount, offset);
      case FileKind::kWal:
        return WriteWal(buffer, amount, offset);
    }
    return SQLITE_IOERR_WRITE;
  }

 private:
  // --- database file ---------------------------------------------------------------------

  int ReadDatabase(unsigned char* buffer, int amount, sqlite3_int64 offset) {
    if (IsPageSize(amount) && offset % amount == 0) {
      return ReadDatabasePage(PageNumber(offset, amount), amount, buffer);
    }
    return ReadDatabasePart(buffer, amount, offset);
  }

  // A read inside pages (the header, on open and per read transaction): decrypts the pages
  // that cover it.
  int ReadDatabasePart(unsigned char* buffer, int amount, sqlite3_int64 offset) {
    std::array<unsigned char, 2> field{};
    const int rc = RawRead(field.data(), field.size(), 16);
    if (rc == SQLITE_IOERR_SHORT_READ) return RawRead(buffer, amount, offset);  // still empty
    if (rc != SQLITE_OK) return rc;
    const std::uint32_t pageSize = DecodePageSize(field.data());
    if (pageSize == 0) return Refuse("the database header has no valid page size", SQLITE_CORRUPT);
    scratch_.resize(pageSize);
    int result = SQLITE_OK;
    for (sqlite3_int64 position = offset; position < offset + amount;) {
      const sqlite3_int64 pageStart = position / pageSize * pageSize;
      const int pageRc = ReadDatabasePage(PageNumber(pageStart, pageSize), pageSize, scratch_.data());
      if (pageRc != SQLITE_OK && pageRc != SQLITE_IOERR_SHORT_READ) return pageRc;
      if (pageRc != SQLITE_OK) result = pageRc;
      const sqlite3_int64 from = position - pageStart;
      const sqlite3_int64 count = std::min<sqlite3_int64>(pageSize - from, offset + amount - position);
      std::memcpy(buffer + (position - offset), scratch_.data() + from, count);
      position += count;
    }
    return result;
  }

  int ReadDatabasePage(std::uint32_t pgno, std::uint32_t pageSize, unsigned char* page) {
    const sqlite3_int64 offset = static_cast<sqlite3_int64>(pgno - 1) * pageSize;
    const int rc = RawRead(page, pageSize, offset);
    if (rc == SQLITE_IOERR_SHORT_READ) {
      std::memset(page, 0, pageSize);
      return BeyondEnd(offset) ? rc : Unauthentic(pgno, "database");
    }
    if (rc != SQLITE_OK) return rc;
    const std::size_t start = pgno == 1 ? kClearHeaderSize : 0;
    const Aad aad('D', pgno, pgno == 1 ? Bytes(page, kClearHeaderSize) : Bytes());
    if (!OpenImage(aad, page + start, pageSize - start)) return Unauthentic(pgno, "database");
    if (pgno == 1) std::copy(kSqliteMagic.begin(), kSqliteMagic.end(), page);
    return SQLITE_OK;
  }

  int WriteDatabase(const unsigned char* page, int pageSize, sqlite3_int64 offset) {
    if (!IsPageSize(pageSize) || offset % pageSize != 0) {
      return Refuse("a partial page write to the database was refused", SQLITE_IOERR_WRITE);
    }
    const std::uint32_t pgno = PageNumber(offset, pageSize);
    scratch_.resize(pageSize);
    std::size_t start = 0;
    if (pgno == 1) {
      if (page[20] < kTrailerSize) {
        return Refuse("the database has too few reserved bytes per page for encryption", SQLITE_IOERR_WRITE);
      }
      std::copy(key_->Salt().begin(), key_->Salt().end(), scratch_.begin());
      std::copy(page + kSaltSize, page + kClearHeaderSize, scratch_.begin() + kSaltSize);
      start = kClearHeaderSize;
    }
    const Aad aad('D', pgno, pgno == 1 ? Bytes(scratch_.data(), kClearHeaderSize) : Bytes());
    if (!SealImage(aad, page + start, pageSize - start, scratch_.data() + start)) {
      return SQLITE_IOERR_WRITE;
    }
    return RawWrite(scratch_.data(), pageSize, offset);
  }

  // --- rollback journal ------------------------------------------------------------------
  // Records are a 4-byte page number, the page image and a 4-byte checksum, after headers
  // that start on sector boundaries; so page images, and only they, are page-sized and sit
  // 4 bytes past a multiple of 8.

  static bool IsJournalImage(int amount, sqlite3_int64 offset) { return IsPageSize(amount) && offset % 8 == 4; }

  int ReadJournal(unsigned char* buffer, int amount, sqlite3_int64 offset) {
    const int rc = RawRead(buffer, amount, offset);
    if (rc != SQLITE_OK || !IsJournalImage(amount, offset)) return rc;
    std::uint32_t pgno = 0;
    if (const int pgnoRc = ReadPageNumber(offset - 4, &pgno); pgnoRc != SQLITE_OK) return pgnoRc;
    if (!OpenImage(Aad('J', pgno, offset), buffer, amount)) return Unauthentic(pgno, "rollback journal");
    return SQLITE_OK;
  }

  int WriteJournal(const unsigned char* buffer, int amount, sqlite3_int64 offset) {
    if (!IsJournalImage(amount, offset)) return RawWrite(buffer, amount, offset);
    std::uint32_t pgno = 0;
    if (const int rc = ReadPageNumber(offset - 4, &pgno); rc != SQLITE_OK) return rc;
    scratch_.resize(amount);
    if (!SealImage(Aad('J', pgno, offset), buffer, amount, scratch_.data())) return SQLITE_IOERR_WRITE;
    return RawWrite(scratch_.data(), amount, offset);
  }

  int ReadPageNumber(sqlite3_int64 offset, std::uint32_t* pgno) {
    std::array<unsigned char, 4> field{};
    const int rc = RawRead(field.data(), field.size(), offset);
    *pgno = Get32(field.data());
    return rc;
  }

  // --- WAL -------------------------------------------------------------------------------
  // A 32-byte header, then frames of a 24-byte frame header and a page image.

  struct FramePosition {
    sqlite3_int64 start = 0;    // offset of the frame header
    sqlite3_int64 inFrame = 0;  // offset of the I/O inside the frame
  };

  FramePosition LocateFrame(sqlite3_int64 offset, std::uint32_t pageSize) const {
    const sqlite3_int64 frameSize = pageSize + kWalFrameHeaderSize;
    const sqlite3_int64 inFrame = (offset - kWalHeaderSize) % frameSize;
    return {offset - inFrame, inFrame};
  }

  int ReadWal(unsigned char* buffer, int amount, sqlite3_int64 offset) {
    const int rc = RawRead(buffer, amount, offset);
    if (rc != SQLITE_OK || offset < kWalHeaderSize) return rc;
    const std::uint32_t pageSize = WalPageSize();
    if (pageSize == 0) return rc;
    const FramePosition frame = LocateFrame(offset, pageSize);
    if (frame.inFrame + amount <= kWalFrameHeaderSize) return SQLITE_OK;
    if (frame.inFrame == kWalFrameHeaderSize && amount == static_cast<int>(pageSize)) {
      return ReadWalImage(buffer, frame.start, pageSize);
    }
    if (frame.inFrame == 0 && amount == static_cast<int>(pageSize + kWalFrameHeaderSize)) {
      return ReadWalFrame(buffer, frame.start, pageSize);
    }
    return Refuse("an unexpected read inside a WAL frame was refused", SQLITE_IOERR_READ);
  }

  // The image of a frame SQLite knows to be valid (reads and checkpoints).
  int ReadWalImage(unsigned char* image, sqlite3_int64 frameStart, std::uint32_t pageSize) {
    std::array<unsigned char, kWalFrameHeaderSize> header{};
    if (const int rc = RawRead(header.data(), header.size(), frameStart); rc != SQLITE_OK) {
      return rc;
    }
    if (!OpenImage(WalAad(header.data(), frameStart), image, pageSize)) {
      return Unauthentic(Get32(header.data()), "WAL");
    }
    return SQLITE_OK;
  }

  // A whole frame, read while recovering the log or rewriting its checksums.
  int ReadWalFrame(unsigned char* frame, sqlite3_int64 frameStart, std::uint32_t pageSize) {
    unsigned char* image = frame + kWalFrameHeaderSize;
    if (OpenImage(WalAad(frame, frameStart), image, pageSize)) return SQLITE_OK;
    const std::uint32_t pgno = Get32(frame);
    if (WrittenPastACommit(frame, frameStart + kWalFrameHeaderSize + pageSize, pageSize)) {
      return Unauthentic(pgno, "WAL");
    }
    sqlite3_log(SQLITE_NOTICE, "page %u of a WAL frame failed authentication: torn tail ignored", pgno);
    return RAND_bytes(image, static_cast<int>(pageSize)) == 1 ? SQLITE_OK : SQLITE_IOERR_READ;
  }

  // Whether the log goes on with an authentic frame of the current generation after a commit at
  // or past the failing frame. A transaction's frames are only written once the previous commit
  // is synced, so a frame that failed there is damage, not a write cut short by a crash.
  bool WrittenPastACommit(const unsigned char* failing, sqlite3_int64 offset, std::uint32_t pageSize) {
    std::array<unsigned char, 8> salts{};
    if (RawRead(salts.data(), salts.size(), 16) != SQLITE_OK) return false;
    bool pastCommit = Get32(failing + 4) != 0;
    std::vector<unsigned char> frame(pageSize + kWalFrameHeaderSize);
    for (; RawRead(frame.data(), frame.size(), offset) == SQLITE_OK; offset += frame.size()) {
      if (!std::equal(salts.begin(), salts.end(), frame.begin() + 8)) continue;
      pastCommit = pastCommit || Get32(frame.data() + 4) != 0;
      if (pastCommit && OpenImage(WalAad(frame.data(), offset), frame.data() + kWalFrameHeaderSize, pageSize)) {
        return true;
      }
    }
    return false;
  }

  int WriteWal(const unsigned char* buffer, int amount, sqlite3_int64 offset) {
    if (offset == 0 && amount >= 12) walPageSize_ = IsPageSize(Get32(buffer + 8)) ? Get32(buffer + 8) : 0;
    if (offset < kWalHeaderSize) return RawWrite(buffer, amount, offset);
    const std::uint32_t pageSize = WalPageSize();
    if (pageSize == 0) return Refuse("a WAL frame before the WAL header was refused", SQLITE_IOERR_WRITE);
    const FramePosition frame = LocateFrame(offset, pageSize);
    if (frame.inFrame + amount <= kWalFrameHeaderSize) return RawWrite(buffer, amount, offset);
    std::array<unsigned char, kWalFrameHeaderSize> header{};
    const unsigned char* image = buffer;
    if (frame.inFrame == 0 && amount == static_cast<int>(pageSize + kWalFrameHeaderSize)) {
      std::copy_n(buffer, header.size(), header.begin());
      image = buffer + kWalFrameHeaderSize;
    } else if (frame.inFrame == kWalFrameHeaderSize && amount == static_cast<int>(pageSize)) {
      if (const int rc = RawRead(header.data(), header.size(), frame.start); rc != SQLITE_OK) return rc;
    } else {
      return Refuse("a partial write of a WAL page was refused", SQLITE_IOERR_WRITE);
    }
    // The frame checksum covers the trailer bytes, which SQLite must get back as written.
    if (std::any_of(image + pageSize - kTrailerSize, image + pageSize, [](unsigned char b) { return b != 0; })) {
      return Refuse("a WAL page with data in its reserved bytes was refused", SQLITE_IOERR_WRITE);
    }
    scratch_.assign(buffer, buffer + amount);
    unsigned char* sealed = scratch_.data() + (image - buffer);
    if (!SealImage(WalAad(header.data(), frame.start), image, pageSize, sealed)) {
      return SQLITE_IOERR_WRITE;
    }
    return RawWrite(scratch_.data(), amount, offset);
  }

  static Aad WalAad(const unsigned char* frameHeader, sqlite3_int64 frameStart) {
    return Aad('W', Get32(frameHeader), frameStart);
  }

  std::uint32_t WalPageSize() {
    if (walPageSize_ == 0) {
      std::array<unsigned char, 4> field{};
      if (RawRead(field.data(), field.size(), 8) == SQLITE_OK && IsPageSize(Get32(field.data()))) {
        walPageSize_ = Get32(field.data());
      }
    }
    return walPageSize_;
  }

  // --- shared ----------------------------------------------------------------------------

  static std::uint32_t PageNumber(sqlite3_int64 offset, sqlite3_int64 pageSize) {
    return static_cast<std::uint32_t>(offset / pageSize + 1);
  }

  // Encrypts an image of size bytes (its last kTrailerSize bytes become the trailer).
  bool SealImage(const Aad& aad, const unsigned char* plain, std::size_t size, unsigned char* out) {
    return cipher_.Seal(key_->Key(), aad, Bytes(plain, size - kTrailerSize), out, out + size - kTrailerSize);
  }

  // Decrypts an image in place and zeroes its trailer.
  bool OpenImage(const Aad& aad, unsigned char* image, std::size_t size) {
    unsigned char* trailer = image + size - kTrailerSize;
    if (!cipher_.Open(key_->Key(), aad, std::span(image, size - kTrailerSize), trailer)) {
      return false;
    }
    std::fill(trailer, trailer + kTrailerSize, 0);
    key_->MarkVerified();
    return true;
  }

  bool BeyondEnd(sqlite3_int64 offset) const {
    sqlite3_int64 size = 0;
    return real_->pMethods->xFileSize(real_, &size) == SQLITE_OK && offset >= size;
  }

  int Unauthentic(std::uint32_t pgno, const char* file) {
    const bool wrongKey = kind_ == FileKind::kDatabase && pgno == 1 && !key_->Verified();
    const std::string text = "page " + std::to_string(pgno) + " of the " + file + " failed authentication";
    key_->RecordFailure(text, wrongKey);
    sqlite3_log(SQLITE_CORRUPT, "%s", text.c_str());
    return SQLITE_CORRUPT;
  }

  int WrongKey(const char* text) {
    key_->RecordFailure(text, true);
    sqlite3_log(SQLITE_NOTADB, "%s", text);
    return SQLITE_NOTADB;
  }

  int Refuse(const char* text, int rc) {
    key_->RecordFailure(text, false);
    sqlite3_log(rc, "%s", text);
    return rc;
  }

  int RawRead(void* buffer, std::size_t amount, sqlite3_int64 offset) {
    return real_->pMethods->xRead(real_, buffer, static_cast<int>(amount), offset);
  }
  int RawWrite(const void* buffer, std::size_t amount, sqlite3_int64 offset) {
    return real_->pMethods->xWrite(real_, buffer, static_cast<int>(amount), offset);
  }

  const FileKind kind_;
  sqlite3_file* const real_;
  const std::shared_ptr<DatabaseKey> key_;
  PageCipher cipher_;
  std::vector<unsigned char> scratch_;
  std::uint32_t walPageSize_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The sqlite3_file SQLite allocates (szOsFile bytes): ours, then the real file of the base VFS.
struct CryptoFile {
  sqlite3_file base;
  PageFile* impl;  // owned; adopted back and destroyed by xClose
};

constexpr std::size_t kRealFileOffset =
    (sizeof(CryptoFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

sqlite3_file* RealFileOf(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(file) + kRealFileOffset);
}

PageFile& Impl(sqlite3_file* file) {
  return *reinterpret_cast<CryptoFile*>(file)->impl;
}

sqlite3_file* Real(sqlite3_file* file) {
  return Impl(file).Real();
}

// Runs an I/O step without letting an exception cross into SQLite.
template <typename Step>
int Guarded(int failure, Step&& step) noexcept {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (...) {
    return failure;
  }
}

int CryptoClose(sqlite3_file* file) {
  std::unique_ptr<PageFile> impl(reinterpret_cast<CryptoFile*>(file)->impl);
  reinterpret_cast<CryptoFile*>(file)->impl = nullptr;
  sqlite3_file* real = impl->Real();
  return real->pMethods->xClose(real);
}

int CryptoRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return Guarded(SQLITE_IOERR_READ,
                 [&] { return Impl(file).Read(static_cast<unsigned char*>(buffer), amount, offset); });
}

int CryptoWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  return Guarded(SQLITE_IOERR_WRITE,
                 [&] { return Impl(file).Write(static_cast<const unsigned char*>(buffer), amount, offset); });
}

int CryptoFileControl(sqlite3_file* file, int op, void* argument) {
  if (op == SQLITE_FCNTL_MMAP_SIZE) {  // never memory-mapped: pages must pass through Read
    *static_cast<sqlite3_int64*>(argument) = 0;
    return SQLITE_OK;
  }
  return Real(file)->pMethods->xFileControl(Real(file), op, argument);
}

// Version 2: the shared-memory methods WAL needs, no xFetch (no memory mapping).
const sqlite3_io_methods kCryptoMethods = {
    2,
    CryptoClose,
    CryptoRead,
    CryptoWrite,
    [](sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); },
    [](sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); },
    [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
    CryptoFileControl,
    [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
      return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
      return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
    },
    [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
    [](sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); },
    nullptr,
    nullptr,
};

sqlite3_vfs* BaseVfs(sqlite3_vfs* vfs) {
  return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

bool KindOf(int flags, FileKind* kind) {
  if (flags & SQLITE_OPEN_MAIN_DB)
    *kind = FileKind::kDatabase;
  else if (flags & SQLITE_OPEN_MAIN_JOURNAL)
    *kind = FileKind::kJournal;
  else if (flags & SQLITE_OPEN_WAL)
    *kind = FileKind::kWal;
  else
    return false;
  return true;
}

int CryptoOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* cryptoFile = reinterpret_cast<CryptoFile*>(file);
  cryptoFile->base.pMethods = nullptr;
  cryptoFile->impl = nullptr;
  FileKind kind{};
  if (!KindOf(flags, &kind)) {
    sqlite3_log(SQLITE_CANTOPEN, "encrypted connections use no temporary files (temp_store=MEMORY)");
    return SQLITE_CANTOPEN;
  }
  std::shared_ptr<DatabaseKey> key = FindKey(name);
  if (!key) {
    sqlite3_log(SQLITE_CANTOPEN, "no key for a file of an encrypted database");
    return SQLITE_CANTOPEN;
  }
  sqlite3_vfs* base = BaseVfs(vfs);
  sqlite3_file* real = RealFileOf(file);
  if (const int rc = base->xOpen(base, name, real, flags, outFlags); rc != SQLITE_OK) return rc;
  const int rc = Guarded(SQLITE_IOERR, [&] {
    auto impl = std::make_unique<PageFile>(kind, real, key);
    if (kind == FileKind::kDatabase) {
      if (const int attachRc = impl->AttachKey(base, name); attachRc != SQLITE_OK) return attachRc;
    } else if (!key->Ready()) {
      return SQLITE_CANTOPEN;
    }
    cryptoFile->impl = impl.release();
    return SQLITE_OK;
  });
  if (rc != SQLITE_OK) {
    real->pMethods->xClose(real);
    return rc;
  }
  cryptoFile->base.pMethods = &kCryptoMethods;
  return SQLITE_OK;
}

sqlite3_vfs& CryptoVfs() {
  static sqlite3_vfs vfs = [] {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (base == nullptr) throw EDatabaseError("SQLite database: no default VFS");
    sqlite3_vfs v{};
    v.iVersion = 2;
    v.szOsFile = static_cast<int>(kRealFileOffset) + base->szOsFile;
    v.mxPathname = base->mxPathname;
    v.zName = kCryptoVfsName;
    v.pAppData = base;
    v.xOpen = CryptoOpen;
    v.xDelete = [](sqlite3_vfs* s, const char* n, int sync) { return BaseVfs(s)->xDelete(BaseVfs(s), n, sync); };
    v.xAccess = [](sqlite3_vfs* s, const char* n, int f, int* out) {
      return BaseVfs(s)->xAccess(BaseVfs(s), n, f, out);
    };
    v.xFullPathname = [](sqlite3_vfs* s, const char* n, int size, char* out) {
      return BaseVfs(s)->xFullPathname(BaseVfs(s), n, size, out);
    };
    v.xDlOpen = [](sqlite3_vfs* s, const char* n) { return BaseVfs(s)->xDlOpen(BaseVfs(s), n); };
    v.xDlError = [](sqlite3_vfs* s, int n, char* out) { BaseVfs(s)->xDlError(BaseVfs(s), n, out); };
    v.xDlSym = [](sqlite3_vfs* s, void* h, const char* n) { return BaseVfs(s)->xDlSym(BaseVfs(s), h, n); };
    v.xDlClose = [](sqlite3_vfs* s, void* h) { BaseVfs(s)->xDlClose(BaseVfs(s), h); };
    v.xRandomness = [](sqlite3_vfs* s, int n, char* out) { return BaseVfs(s)->xRandomness(BaseVfs(s), n, out); };
    v.xSleep = [](sqlite3_vfs* s, int micro) { return BaseVfs(s)->xSleep(BaseVfs(s), micro); };
    v.xCurrentTime = [](sqlite3_vfs* s, double* out) { return BaseVfs(s)->xCurrentTime(BaseVfs(s), out); };
    v.xGetLastError = [](sqlite3_vfs* s, int n, char* out) { return BaseVfs(s)->xGetLastError(BaseVfs(s), n, out); };
    v.xCurrentTimeInt64 = [](sqlite3_vfs* s, sqlite3_int64* out) {
      sqlite3_vfs* b = BaseVfs(s);
      if (b->iVersion >= 2 && b->xCurrentTimeInt64) return b->xCurrentTimeInt64(b, out);
      double days = 0;
      const int rc = b->xCurrentTime(b, &days);
      *out = static_cast<sqlite3_int64>(days * 86400000.0);
      return rc;
    };
    return v;
  }();
  return vfs;
}

// ---------------------------------------------------------------------------------------------
// Opening.

const DatabaseKey* KeyOf(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods != &kCryptoMethods) {
    return nullptr;
  }
  return &Impl(file).Key();
}

std::string PercentEncoded(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                            c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A URI naming exactly the file at path, so no character of the path acts as a URI parameter.
std::string FileUri(const std::string& path, std::uint64_t keyId) {
  std::string uri = "file:" + PercentEncoded(path);
  if (keyId != 0) uri += std::string("?") + kKeyUriParameter + "=" + std::to_string(keyId);
  return uri;
}

// The file's first bytes, or nothing when it is missing or shorter. Read through SQLite's own
// VFS: closing a descriptor opened outside SQLite drops every POSIX lock this process holds on
// the file, and another process closing its connection would then take the database for
// unused and delete the write-ahead log under this process's connections ("disk I/O error").
std::optional<std::array<unsigned char, kSqliteMagic.size()>> FileStart(const std::string& path) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  const std::unique_ptr<const char, void (*)(const char*)> name(
      sqlite3_create_filename(path.c_str(), "", "", 0, nullptr),
      [](const char* n) { sqlite3_free_filename(const_cast<char*>(n)); });
  if (vfs == nullptr || name == nullptr) throw std::bad_alloc();
  const auto storage =
      std::make_unique<std::max_align_t[]>((vfs->szOsFile + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
  auto* file = reinterpret_cast<sqlite3_file*>(storage.get());
  int outFlags = 0;
  const int opened = vfs->xOpen(vfs, name.get(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &outFlags);
  std::array<unsigned char, kSqliteMagic.size()> start{};
  const bool read =
      opened == SQLITE_OK && file->pMethods->xRead(file, start.data(), static_cast<int>(start.size()), 0) == SQLITE_OK;
  if (file->pMethods != nullptr) file->pMethods->xClose(file);
  if (!read) return std::nullopt;
  return start;
}

// Refuses a file that exists but does not start like an SQLite database, before SQLite looks at
// it: a plain opener would discard the WAL or hot journal of an encrypted database.
void RejectEncryptedFile(const std::string& path) {
  const auto start = FileStart(path);
  if (!start) return;  // missing, or too short to hold a salt
  if (*start != kSqliteMagic) throw EDatabaseError(kNeedsPassword);
}

//! True when the key was proven right and page 1 failed authentication.
bool DamagedFirstPage(const DatabaseKey* key) {
  return key != nullptr && key->Verified() && key->Failure().starts_with("page 1 of the database ");
}

[[noreturn]] void ThrowSqliteError(sqlite3* db, const DatabaseKey* key) {
  if (key != nullptr && key->WrongKey()) throw EDatabaseError(kWrongPassword);
  if (DamagedFirstPage(key)) throw EDatabaseError(kDamagedFirstPage);
  if (key == nullptr && sqlite3_errcode(db) == SQLITE_NOTADB) throw EDatabaseError(kNeedsPassword);
  throw EDatabaseError("SQLite database: " + SqliteErrorMessage(db));
}

void Exec(sqlite3* db, const DatabaseKey* key, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) ThrowSqliteError(db, key);
}

void SwitchToWal(sqlite3* db, const DatabaseKey* key) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &raw, nullptr) != SQLITE_OK) {
    ThrowSqliteError(db, key);
  }
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  if (sqlite3_step(raw) != SQLITE_ROW) ThrowSqliteError(db, key);
  const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
  if (mode == nullptr || std::string(mode) != "wal") {
    throw EDatabaseError("SQLite database: cannot switch to WAL journal mode");
  }
}

// Settings, a read of the whole schema (which authenticates page 1 and the schema pages), then
// WAL mode. Until the read succeeded, closing must not checkpoint: a connection that cannot
// read the log would otherwise empty it.
void PrepareConnection(sqlite3* db, DatabaseKey* key, int flags) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (key != nullptr) {
    int reserve = kTrailerSize;  // only takes effect on a new database
    sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    Exec(db, key, "PRAGMA temp_store=MEMORY");
    Exec(db, key, "PRAGMA mmap_size=0");
  }
  Exec(db, key, "SELECT count(*) FROM sqlite_master");
  if (key != nullptr) key->ClearFailure();
  if ((flags & SQLITE_OPEN_READONLY) == 0) SwitchToWal(db, key);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
}

}  // namespace

// The registration of one connection's key, kept while the connection is open.
class CryptoKeyLease {
 public:
  explicit CryptoKeyLease(const std::string& password)
      : key_(std::make_shared<DatabaseKey>(password)), id_(KeyRegistry::Instance().Add(key_)) {}
  CryptoKeyLease(const CryptoKeyLease&) = delete;
  CryptoKeyLease& operator=(const CryptoKeyLease&) = delete;
  ~CryptoKeyLease() { KeyRegistry::Instance().Remove(id_); }

  std::uint64_t Id() const { return id_; }
  DatabaseKey& Key() const { return *key_; }

 private:
  std::shared_ptr<DatabaseKey> key_;
  std::uint64_t id_;
};

void RegisterCryptoVfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sqlite3_vfs_register(&CryptoVfs(), 0) != SQLITE_OK) {
      throw EDatabaseError("SQLite database: cannot register the encrypting VFS");
    }
  });
}

SqliteHandle::SqliteHandle() noexcept = default;

SqliteHandle::SqliteHandle(sqlite3* db, std::unique_ptr<CryptoKeyLease> lease) noexcept
    : lease_(std::move(lease)), db_(db) {}

SqliteHandle::SqliteHandle(SqliteHandle&& other) noexcept
    : lease_(std::move(other.lease_)), db_(std::exchange(other.db_, nullptr)) {}

SqliteHandle& SqliteHandle::operator=(SqliteHandle&& other) noexcept {
  if (this != &other) {
    Close();
    lease_ = std::move(other.lease_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

SqliteHandle::~SqliteHandle() {
  Close();
}

void SqliteHandle::Close() noexcept {
  if (db_ != nullptr) sqlite3_close_v2(std::exchange(db_, nullptr));
  lease_.reset();
}

std::string SqliteHandle::ErrorMessage() const {
  return SqliteErrorMessage(db_);
}

SqliteHandle OpenSqliteDatabase(const std::string& path, const std::string& password, int flags, int busyTimeoutMs) {
  std::unique_ptr<CryptoKeyLease> lease;
  if (password.empty()) {
    RejectEncryptedFile(path);
  } else {
    RegisterCryptoVfs();
    lease = std::make_unique<CryptoKeyLease>(password);
  }
  DatabaseKey* key = lease ? &lease->Key() : nullptr;
  const std::string uri = FileUri(path, lease ? lease->Id() : 0);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(uri.c_str(), &db, flags | SQLITE_OPEN_URI, lease ? kCryptoVfsName : nullptr);
  SqliteHandle handle(db, std::move(lease));
  if (db == nullptr) throw std::bad_alloc();
  if (rc != SQLITE_OK) {
    if (key != nullptr && key->WrongKey()) throw EDatabaseError(kWrongPassword);
    if (DamagedFirstPage(key)) throw EDatabaseError(kDamagedFirstPage);
    throw EDatabaseError("SQLite database: cannot open \"" + path + "\": " + SqliteErrorMessage(db));
  }
  sqlite3_busy_timeout(db, busyTimeoutMs);
  PrepareConnection(db, key, flags);
  return handle;
}

std::string SqliteErrorMessage(sqlite3* db) {
  std::string message = sqlite3_errmsg(db);
  const int code = sqlite3_errcode(db) & 0xff;
  if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB && code != SQLITE_IOERR) return message;
  if (const DatabaseKey* key = KeyOf(db)) {
    if (const std::string failure = key->Failure(); !failure.empty()) {
      message += " (" + failure + ")";
    }
  }
  return message;
}

}  // namespace zant
