#pragma once
// Opening the store's SQLite database, encrypted page by page when a password is given.
//
// With a password the file goes through a VFS layer of our own (AES-128-GCM over every page of
// the database, of the rollback journal and of the WAL; the on-disk format is described at the
// top of sqlite_crypto_vfs.cpp). Without one it is a plain SQLite file on the default VFS.

#include <sqlite3.h>

#include <memory>
#include <string>

namespace zant {

//! Name under which the encrypting VFS is registered (never the default VFS).
inline constexpr const char* kCryptoVfsName = "zant-crypto";

//! Registers the encrypting VFS with SQLite. Idempotent and thread-safe.
//! Throws EDatabaseError when SQLite refuses the registration.
void RegisterCryptoVfs();

class CryptoKeyLease;

//! An open SQLite connection: closes it (sqlite3_close_v2) on destruction. Move-only.
class SqliteHandle {
 public:
  SqliteHandle() noexcept;
  SqliteHandle(SqliteHandle&& other) noexcept;
  SqliteHandle& operator=(SqliteHandle&& other) noexcept;
  SqliteHandle(const SqliteHandle&) = delete;
  SqliteHandle& operator=(const SqliteHandle&) = delete;
  ~SqliteHandle();

  sqlite3* get() const noexcept { return db_; }
  explicit operator bool() const noexcept { return db_ != nullptr; }
  bool Encrypted() const noexcept { return lease_ != nullptr; }

  //! SqliteErrorMessage() of this connection.
  std::string ErrorMessage() const;

 private:
  friend SqliteHandle OpenSqliteDatabase(const std::string&, const std::string&, int, int);
  SqliteHandle(sqlite3* db, std::unique_ptr<CryptoKeyLease> lease) noexcept;
  void Close() noexcept;

  // Declared before db_ so that it outlives the connection's files.
  std::unique_ptr<CryptoKeyLease> lease_;
  sqlite3* db_ = nullptr;
};

//! How long a statement waits for a lock another connection holds before it fails busy.
inline constexpr int kSqliteBusyTimeoutMs = 60000;

//! Opens (with SQLITE_OPEN_CREATE in flags: creates) the database file at path, which is a file
//! path, never a URI. The busy timeout is set before the first statement runs, so opening
//! beside a connection that holds a lock waits for it instead of failing. An empty password opens a plain file with the
//! default VFS; otherwise the file is encrypted with a key derived from the password (the password itself is not kept).
//! The password is checked against page 1 right after opening. The connection is left in WAL
//! journal mode (unless opened read-only); encrypted connections also use temp_store=MEMORY,
//! since temporary files are not encrypted and the layer refuses to create them.
//! Throws EDatabaseError: "SQLite database: wrong password or not an encrypted database" for a
//! wrong password, a plain file opened with a password, or a damaged page 1 that cannot be
//! told from a wrong password; "SQLite database: the password is right, but page 1 of the
//! database failed authentication: the file is damaged" when another page passes with the key; "SQLite database:
//! file is encrypted or is not a database" for an encrypted file opened without a password;
//! "SQLite database: " + the error otherwise.
SqliteHandle OpenSqliteDatabase(const std::string& path, const std::string& password,
                                int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                int busyTimeoutMs = kSqliteBusyTimeoutMs);

//! sqlite3_errmsg(db), followed by the page that failed authentication when the last error of an
//! encrypted connection came from one ("... (page 7 of the database failed authentication)").
std::string SqliteErrorMessage(sqlite3* db);

}  // namespace zant
