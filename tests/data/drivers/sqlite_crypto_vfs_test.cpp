/*
 * Tests the encrypted SQLite file layer reached through OpenSqliteDatabase. Each test creates
 * databases with or without a password, then inspects the raw bytes of the database, the WAL and
 * the rollback journal. The checks are that the secret text never appears in clear, that page one
 * carries a salt per database, and that wrong keys, flipped bytes and copied pages produce named
 * errors. Statement helpers throw std::runtime_error so they can run inside forked children, and
 * RunAndKill kills such a child by SIGKILL to leave the side files as a crash would. Byte-offset
 * helpers assume 4096-byte pages and SQLite's WAL layout of a 32-byte file header and 24-byte
 * frame headers.
 */
#include "data/drivers/sqlite_crypto_vfs.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/exception.h"
#include "support/temp_folder.h"

namespace zant {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempFolder;
using ::testing::HasSubstr;

constexpr const char* kPassword = "caja-7 clave";
constexpr const char* kSecretText = "Ledger of store 0042: customer ACME-7781-ZX-Q9 owes 1234.56 on layaway";
// The header test expects this size at offsets 16-17 of page one, stored big-endian as 0x10 0x00
// (4096).
constexpr int kPageSize = 4096;

// Statement helpers that throw, so that they also work in a forked child.
void Exec(const SqliteHandle& db, const std::string& sql) {
  // sqlite3_exec runs every statement in sql in turn and stops at the first failure, so a
  // multi-statement string is one call.
  if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(db.ErrorMessage());
  }
}

// Returns only the first column of the first row, or an empty string when there is no row or the
// value is NULL; SQLITE_DONE counts as success.
std::string QueryText(const SqliteHandle& db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error(db.ErrorMessage());
  }
  std::string result;
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
    result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  // The statement is finalized before the result code is checked, so the throw below does not
  // leave it prepared.
  sqlite3_finalize(statement);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(db.ErrorMessage());
  return result;
}

std::int64_t QueryInt(const SqliteHandle& db, const std::string& sql) {
  // An empty result (no row or NULL) makes std::stoll throw std::invalid_argument, which fails the
  // test instead of reading as 0.
  return std::stoll(QueryText(db, sql));
}

// All rows go in one transaction, with ids from first to first+count-1: first 100 and count 200
// give ids 100..299. The text is spliced between single quotes, so callers pass text without
// quotes.
void InsertRows(const SqliteHandle& db, int first, int count, const std::string& text) {
  Exec(db, "BEGIN");
  for (int id = first; id < first + count; ++id) {
    Exec(db, "INSERT INTO t(id, v) VALUES(" + std::to_string(id) + ", '" + text + " #" + std::to_string(id) + "')");
  }
  Exec(db, "COMMIT");
}

void CreateTable(const std::string& path, const std::string& password, int rows) {
  // The handle goes out of scope on return, so the table and rows are complete on disk before the
  // caller reads the file.
  SqliteHandle db = OpenSqliteDatabase(path, password);
  Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
  InsertRows(db, 0, rows, kSecretText);
}

// Looks for any 16-character window of text, so a partial leak still counts. A text shorter than
// run yields no window and never matches.
bool ContainsRunOf(const std::string& bytes, const std::string& text, std::size_t run = 16) {
  for (std::size_t i = 0; i + run <= text.size(); ++i) {
    if (bytes.find(text.substr(i, run)) != std::string::npos) return true;
  }
  return false;
}

// Flipping only the lowest bit is enough to break authentication of the page or frame that holds
// the byte.
void FlipByte(const std::string& path, std::int64_t offset) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekg(offset);
  const char byte = static_cast<char>(file.get() ^ 0x01);
  file.seekp(offset);
  file.put(byte);
  ASSERT_TRUE(file.good()) << "cannot flip byte " << offset << " of " << path;
}

// Page numbers are 1-based as in SQLite, so page n starts at (n-1)*4096; page 3, for example,
// starts at 8192.
void CopyPage(const std::string& path, int fromPgno, int toPgno) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<char> page(kPageSize);
  file.seekg(static_cast<std::int64_t>(fromPgno - 1) * kPageSize);
  file.read(page.data(), page.size());
  file.seekp(static_cast<std::int64_t>(toPgno - 1) * kPageSize);
  file.write(page.data(), page.size());
  ASSERT_TRUE(file.good());
}

std::int64_t PageCount(const std::string& path) {
  // Integer division drops any partial page at the end of the file.
  return static_cast<std::int64_t>(fs::file_size(path)) / kPageSize;
}

// Reads four bytes as a big-endian integer, the way SQLite stores header fields: bytes 00 00 10 00
// give 4096.
std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Runs body in a child process that then dies by SIGKILL with the connection body returns
// still open, leaving the files as a crash would.
void RunAndKill(const std::function<SqliteHandle()>& body) {
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    try {
      // The handle must still be alive at raise, so no close, checkpoint or journal cleanup runs
      // before the kill.
      const SqliteHandle open = body();
      raise(SIGKILL);
    } catch (...) {
      // Exit codes 3 (body threw) and 4 (raise returned) both fail the parent's check, which
      // accepts only death by SIGKILL.
      _exit(3);
    }
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
}

// Returns the exception text, or "opened" when the open succeeds; the handle from a successful
// open is dropped at once, and exception types other than EDatabaseError propagate.
std::string OpenError(const std::string& path, const std::string& password) {
  try {
    OpenSqliteDatabase(path, password);
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "opened";
}

// Returns the message QueryText throws, or "no error" when the query succeeds.
std::string QueryError(const SqliteHandle& db, const std::string& sql) {
  try {
    QueryText(db, sql);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

// Summing the lengths makes every row's text be read, so every page of t is touched.
constexpr const char* kReadAll = "SELECT count(*), sum(length(v)) FROM t";

// --- confidentiality ------------------------------------------------------------------------

struct FilesCase {
  const char* name;
  const char* password;
  const char* journalMode;
};

// gtest prints each parameter through this overload, so failures show the case name instead of raw
// bytes.
void PrintTo(const FilesCase& c, std::ostream* os) {
  *os << c.name;
}

class SqliteCryptoFiles : public ::testing::TestWithParam<FilesCase> {};

// The files are captured while they hold the text: in the WAL before any checkpoint, in the
// rollback journal while a transaction overwriting it is open. The plain cases show that the
// capture does see the text when nothing is encrypted.
TEST_P(SqliteCryptoFiles, TextNeverReachesTheFilesInClear) {
  const FilesCase& c = GetParam();
  // An empty password opens a plain, unencrypted database.
  const bool encrypted = *c.password != '\0';
  TempFolder dir;
  const std::string path = dir.File("store.db");
  std::string captured;
  {
    SqliteHandle db = OpenSqliteDatabase(path, c.password);
    Exec(db, std::string("PRAGMA journal_mode=") + c.journalMode);
    // With automatic checkpoints off, the committed rows stay in the WAL, where the capture reads
    // them.
    Exec(db, "PRAGMA wal_autocheckpoint=0");
    Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
    InsertRows(db, 0, 300, kSecretText);
    if (std::string(c.journalMode) == "WAL") {
      captured = ReadFile(path + "-wal");
    } else {
      // While this transaction is open, the journal holds the original pages that contain the
      // text.
      Exec(db, "BEGIN");
      Exec(db, "UPDATE t SET v = 'gone'");
      captured = ReadFile(path + "-journal");
      Exec(db, "ROLLBACK");  // plays the encrypted journal back
    }
    ASSERT_FALSE(captured.empty());
    // The main file is appended, so both files are searched as one capture.
    captured += ReadFile(path);
  }
  // In the plain cases the text must be found, which shows the capture can see it when nothing is
  // encrypted.
  EXPECT_EQ(ContainsRunOf(captured, kSecretText), !encrypted);
  EXPECT_EQ(ContainsRunOf(ReadFile(path), kSecretText), !encrypted);

  SqliteHandle reopened = OpenSqliteDatabase(path, c.password);
  EXPECT_EQ(QueryInt(reopened, "SELECT count(*) FROM t"), 300);
  EXPECT_EQ(QueryText(reopened, "SELECT v FROM t WHERE id = 42"), std::string(kSecretText) + " #42");
  EXPECT_EQ(QueryText(reopened, "PRAGMA integrity_check"), "ok");
  // Every case expects "wal" here, the DELETE cases included, so reopening through
  // OpenSqliteDatabase is expected to report WAL mode.
  EXPECT_EQ(QueryText(reopened, "PRAGMA journal_mode"), "wal");
}

INSTANTIATE_TEST_SUITE_P(Modes, SqliteCryptoFiles,
                         ::testing::Values(FilesCase{"EncryptedWal", kPassword, "WAL"},
                                           FilesCase{"EncryptedRollbackJournal", kPassword, "DELETE"},
                                           FilesCase{"PlainWal", "", "WAL"},
                                           FilesCase{"PlainRollbackJournal", "", "DELETE"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SqliteCrypto, PageOneHoldsASaltPerDatabaseAndEncryptsTheRestOfTheHeader) {
  TempFolder dir;
  const std::string first = dir.File("a.db");
  const std::string second = dir.File("b.db");
  CreateTable(first, kPassword, 10);
  CreateTable(second, kPassword, 10);
  const std::string a = ReadFile(first);
  const std::string b = ReadFile(second);
  // The first 16 bytes, where plain SQLite keeps its magic string, must differ from that string.
  EXPECT_NE(a.substr(0, 16), std::string("SQLite format 3\0", 16)) << "no plain magic";
  EXPECT_NE(a.substr(0, 16), b.substr(0, 16)) << "each database has its own salt";
  EXPECT_EQ(a.substr(16, 2), std::string("\x10\x00", 2)) << "page size stays readable";
  // Offset 20 is SQLite's reserved-bytes-per-page field, kept readable like the page size.
  EXPECT_EQ(static_cast<unsigned char>(a[20]), 28) << "reserved bytes for nonce and tag";
  // Bytes 24..99 are the remainder of SQLite's 100-byte header.
  EXPECT_NE(a.substr(24, 76), b.substr(24, 76)) << "the rest of the header is encrypted";
}

TEST(SqliteCrypto, PathIsTakenLiterallyNotAsUri) {
  TempFolder dir;
  for (const char* password : {"", kPassword}) {
    // The name contains ?, &, # and %20, which a URI parser would interpret; the exists check
    // proves the file was created under exactly this name, once for a plain and once for an
    // encrypted database.
    const std::string path = dir.File(std::string("odd name?vfs=unix&mode=ro#x%20") + (*password ? "e" : "p") + ".db");
    CreateTable(path, password, 1);
    EXPECT_TRUE(fs::exists(path)) << path;
  }
}

TEST(SqliteCrypto, ConnectionsShareTheEncryptedLog) {
  TempFolder dir;
  const std::string path = dir.File("store.db");
  CreateTable(path, kPassword, 5);
  SqliteHandle writer = OpenSqliteDatabase(path, kPassword);
  SqliteHandle reader = OpenSqliteDatabase(path, kPassword);
  Exec(writer, "PRAGMA wal_autocheckpoint=0");
  // The writer adds ids 100..299, so the reader must see 5 + 200 = 205 rows through the shared
  // log.
  InsertRows(writer, 100, 200, kSecretText);
  EXPECT_EQ(QueryInt(reader, "SELECT count(*) FROM t"), 205);
  InsertRows(reader, 1000, 1, "from the reader");
  EXPECT_EQ(QueryText(writer, "SELECT v FROM t WHERE id = 1000"), "from the reader #1000");
  Exec(reader, "PRAGMA wal_checkpoint(TRUNCATE)");
  // 205 rows plus the one inserted by the reader gives 206 after the checkpoint.
  EXPECT_EQ(QueryInt(writer, "SELECT count(*) FROM t"), 206);
  // After the TRUNCATE checkpoint the pages sit in the main file, and they must still not contain
  // the text in clear.
  EXPECT_FALSE(ContainsRunOf(ReadFile(path), kSecretText));
}

// Temporary files are refused for encrypted connections: what would need them must still work.
TEST(SqliteCrypto, SortsIndexesAndVacuumWorkWithoutTemporaryFiles) {
  TempFolder dir;
  const std::string path = dir.File("store.db");
  {
    SqliteHandle db = OpenSqliteDatabase(path, kPassword);
    // A 20-page cache forces the sort, the index build and both VACUUMs, first in WAL mode and
    // then in DELETE mode, past what memory holds.
    Exec(db, "PRAGMA cache_size=20");
    Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
    Exec(db,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
         "INSERT INTO t SELECT i, hex(randomblob(150)) FROM n");
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM (SELECT v FROM t ORDER BY v)"), 5000);
    Exec(db, "CREATE INDEX t_v ON t(v)");
    Exec(db, "DELETE FROM t WHERE id % 2 = 0");
    Exec(db, "VACUUM");
    Exec(db, "PRAGMA journal_mode=DELETE");
    Exec(db, "VACUUM");
  }
  SqliteHandle db = OpenSqliteDatabase(path, kPassword);
  EXPECT_EQ(QueryText(db, "PRAGMA integrity_check"), "ok");
  // 5000 rows minus the 2500 even ids deleted leaves 2500.
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM t"), 2500);
}

// --- opening with the wrong key -------------------------------------------------------------

struct RefusalCase {
  const char* name;
  const char* createdWith;
  const char* openedWith;
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class SqliteCryptoRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SqliteCryptoRefusals, OpenFailsClearlyAndLeavesTheFileIntact) {
  const RefusalCase& c = GetParam();
  TempFolder dir;
  const std::string path = dir.File("store.db");
  CreateTable(path, c.createdWith, 20);
  const std::string before = ReadFile(path);

  // The message is compared exactly, so any wording change in the driver breaks this test.
  EXPECT_EQ(OpenError(path, c.openedWith), c.message);

  // A refused open must not rewrite the file: its bytes stay identical.
  EXPECT_EQ(ReadFile(path), before);
  SqliteHandle db = OpenSqliteDatabase(path, c.createdWith);
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM t"), 20);
}

// The wrong password differs from kPassword only in the case of its last letter.
INSTANTIATE_TEST_SUITE_P(Keys, SqliteCryptoRefusals,
                         ::testing::Values(RefusalCase{"WrongPassword", kPassword, "caja-7 clavE",
                                                       "SQLite database: wrong password or not an encrypted database"},
                                           RefusalCase{"PlainFileWithPassword", "", kPassword,
                                                       "SQLite database: wrong password or not an encrypted database"},
                                           RefusalCase{"EncryptedFileWithoutPassword", kPassword, "",
                                                       "SQLite database: file is encrypted or is not a database"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SqliteCrypto, PlainSqliteSeesNoDatabase) {
  TempFolder dir;
  const std::string path = dir.File("store.db");
  CreateTable(path, kPassword, 3);
  sqlite3* raw = nullptr;
  // The open succeeds because SQLite reads nothing until the first statement runs; the error
  // appears at exec.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const int rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  EXPECT_EQ(rc, SQLITE_NOTADB);
  EXPECT_STREQ(sqlite3_errmsg(raw), "file is not a database");
  sqlite3_close(raw);
}

// Whether another process sees a lock of this one on the byte range SQLite's readers share:
// the lock that keeps a closing connection elsewhere from deleting the write-ahead log.
bool OtherProcessSeesSharedLock(const std::string& path) {
  // The child opens its own descriptor, because F_GETLK reports only locks held by other
  // processes. A failed open in the child counts as not locked.
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000002;  // SQLite's shared-lock bytes
    probe.l_len = 510;
    const bool locked = fd >= 0 && fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    _exit(locked ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Returns true only when the child exits with code 0, meaning it found a conflicting lock.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Opening another connection checks the file's first bytes; that check must not drop the locks
// the open connections hold (closing any descriptor of a file releases all of a process's locks).
TEST(SqliteCrypto, OpeningAnotherConnectionKeepsTheLocksOfTheOpenOnes) {
  TempFolder dir;
  const std::string path = dir.File("store.db");
  const SqliteHandle first = OpenSqliteDatabase(path, "");
  Exec(first, "CREATE TABLE T (A TEXT); INSERT INTO T VALUES ('x')");
  // Confirms the shared lock is held before the second open, so the later check measures only the
  // effect of that open.
  ASSERT_TRUE(OtherProcessSeesSharedLock(path));

  const SqliteHandle second = OpenSqliteDatabase(path, "");
  EXPECT_TRUE(OtherProcessSeesSharedLock(path));
  EXPECT_EQ(QueryText(second, "SELECT A FROM T"), "x");
}

// Committed transactions that only live in the WAL (the writer crashed before a checkpoint)
// survive openings that cannot read them.
TEST(SqliteCrypto, FailedOpeningsKeepAnUncheckpointedLog) {
  TempFolder dir;
  const std::string path = dir.File("store.db");
  CreateTable(path, kPassword, 10);
  // The child commits 50 rows into the WAL only, with checkpoints off, then dies.
  RunAndKill([&] {
    SqliteHandle db = OpenSqliteDatabase(path, kPassword);
    Exec(db, "PRAGMA wal_autocheckpoint=0");
    InsertRows(db, 100, 50, kSecretText);
    return db;
  });
  ASSERT_GT(fs::file_size(path + "-wal"), 0u);

  EXPECT_THAT(OpenError(path, "not the password"), HasSubstr("wrong password"));
  EXPECT_THAT(OpenError(path, ""), HasSubstr("encrypted"));

  SqliteHandle db = OpenSqliteDatabase(path, kPassword);
  // 10 + 50 = 60 rows shows that neither failed opening deleted or truncated the log.
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM t"), 60);
}

// --- tampering ------------------------------------------------------------------------------

constexpr const char* kDamagedPageOne =
    "SQLite database: the password is right, but page 1 of the database failed authentication: the file is damaged";

struct TamperCase {
  const char* name;
  // tamper edits the closed database file in place.
  std::function<void(const std::string& path)> tamper;
  const char* openError;  // page 1 is checked at open (nullptr: opens); other pages when read
};

void PrintTo(const TamperCase& c, std::ostream* os) {
  *os << c.name;
}

class SqliteCryptoTamper : public ::testing::TestWithParam<TamperCase> {};

TEST_P(SqliteCryptoTamper, DamagedPageIsAClearError) {
  TempFolder dir;
  const std::string path = dir.File("store.db");
  CreateTable(path, kPassword, 400);
  // More than 6 pages ensures page 3 and the last two pages are distinct pages past page one.
  ASSERT_GT(PageCount(path), 6);
  GetParam().tamper(path);

  if (GetParam().openError) {
    EXPECT_EQ(OpenError(path, kPassword), GetParam().openError);
    // A wrong password still reads as one.
    EXPECT_EQ(OpenError(path, "not the password"), "SQLite database: wrong password or not an encrypted database");
    return;
  }
  SqliteHandle db = OpenSqliteDatabase(path, kPassword);
  const std::string error = QueryError(db, kReadAll);
  // Both SQLite's corruption message and the driver's own authentication text are expected.
  EXPECT_THAT(error, HasSubstr("database disk image is malformed"));
  EXPECT_THAT(error, HasSubstr("of the database failed authentication"));
}

// Offset 3*4096-5 falls in the last 28 bytes of page 3, its reserved area. Offset 1000 lies past
// page one's 100-byte header. Offset 23 sits before the encrypted span that starts at 24. Offset 3
// lies in the first 16 bytes.
INSTANTIATE_TEST_SUITE_P(
    Pages, SqliteCryptoTamper,
    ::testing::Values(
        TamperCase{"ByteOfLastPage", [](const std::string& p) { FlipByte(p, (PageCount(p) - 1) * kPageSize + 2000); },
                   nullptr},
        TamperCase{"ByteOfPageTrailer", [](const std::string& p) { FlipByte(p, 3 * kPageSize - 5); }, nullptr},
        TamperCase{"PageCopiedOverAnother", [](const std::string& p) { CopyPage(p, PageCount(p) - 1, PageCount(p)); },
                   nullptr},
        // The key passes on the other pages: the damage is named.
        TamperCase{"EncryptedByteOfPageOne", [](const std::string& p) { FlipByte(p, 1000); }, kDamagedPageOne},
        TamperCase{"ClearHeaderByteOfPageOne", [](const std::string& p) { FlipByte(p, 23); }, kDamagedPageOne},
        // The key is made from the salt: nothing passes, as with a wrong password.
        TamperCase{"SaltByte", [](const std::string& p) { FlipByte(p, 3); },
                   "SQLite database: wrong password or not an encrypted database"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- crashes --------------------------------------------------------------------------------

class SqliteCryptoCrash : public ::testing::TestWithParam<const char*> {
 protected:
  // The parameter is the journal_mode value used by the child.
  bool Wal() const { return std::string(GetParam()) == "WAL"; }
  // The side file is the one that holds the killed transaction's pages in each mode.
  std::string SideFile() const { return path_ + (Wal() ? "-wal" : "-journal"); }

  // 1000 rows committed by the parent; in WAL mode 10 more committed by the child and left in
  // the log; then a transaction that rewrites the existing rows and adds many more, spilled to
  // disk by a tiny cache, killed before its commit.
  void CrashInTheMiddleOfATransaction() {
    CreateTable(path_, kPassword, 1000);
    // Recorded before the crash so that, in rollback-journal mode, recovery can be checked to
    // shrink the file back to this size.
    sizeBeforeCrash_ = fs::file_size(path_);
    RunAndKill([&] {
      SqliteHandle db = OpenSqliteDatabase(path_, kPassword);
      Exec(db, std::string("PRAGMA journal_mode=") + GetParam());
      Exec(db, "PRAGMA wal_autocheckpoint=0");
      // A 5-page cache makes the open transaction write its pages out before any commit.
      Exec(db, "PRAGMA cache_size=5");
      if (Wal()) InsertRows(db, 2000, 10, "committed in the log");
      Exec(db, "BEGIN");
      Exec(db, "UPDATE t SET v = upper(v)");
      Exec(db,
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
           "INSERT INTO t SELECT 5000 + i, hex(randomblob(100)) FROM n");
      return db;
    });
    // The side file must exceed 10 pages (40960 bytes), so the killed transaction really reached
    // the disk.
    ASSERT_GT(fs::file_size(SideFile()), 10u * kPageSize) << "the transaction reached the disk";
    if (!Wal()) {
      // In DELETE mode the spilled pages are written into the main file itself, which therefore
      // grew.
      ASSERT_GT(fs::file_size(path_), sizeBeforeCrash_) << "pages were spilled";
    }
  }

  // 1000 rows from the parent, plus in WAL mode the 10 rows the child committed before its open
  // transaction.
  std::int64_t CommittedRows() const { return Wal() ? 1010 : 1000; }

  TempFolder dir_;
  const std::string path_ = dir_.File("store.db");
  std::uintmax_t sizeBeforeCrash_ = 0;
};

TEST_P(SqliteCryptoCrash, KilledWriterReopensConsistent) {
  CrashInTheMiddleOfATransaction();
  SqliteHandle db = OpenSqliteDatabase(path_, kPassword);
  EXPECT_EQ(QueryText(db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM t"), CommittedRows());
  // Ids above 5000 come only from the killed insert, so none may remain.
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM t WHERE id > 5000"), 0);
  // Row 7 keeps its original case, which shows the uncommitted upper() was undone.
  EXPECT_EQ(QueryText(db, "SELECT v FROM t WHERE id = 7"), std::string(kSecretText) + " #7");
  if (!Wal()) {
    // Rolling back the hot journal truncates the main file to its size before the crash.
    EXPECT_EQ(fs::file_size(path_), sizeBeforeCrash_);
  }
}

// A damaged page image that recovery must use is an error, and the side file is kept.
TEST_P(SqliteCryptoCrash, DamagedImageInTheSideFileIsAnError) {
  CrashInTheMiddleOfATransaction();
  const std::string side = SideFile();
  if (Wal()) {
    FlipByte(side, 32 + 24 + 100);  // first frame: committed, the log goes on after it
  } else {
    const std::string header = ReadFile(side).substr(0, 28);
    // Offset 20 of a rollback journal header holds the sector size, which is the length the header
    // occupies. Each page record starts with a 4-byte page number, so +4+100 lands 100 bytes into
    // the first page image.
    FlipByte(side, BigEndian32(header, 20) + 4 + 100);  // first page image after the header
  }
  EXPECT_THAT(OpenError(path_, kPassword),
              HasSubstr(Wal() ? "of the WAL failed authentication" : "of the rollback journal failed authentication"));
  // The failed open must leave the side file in place for a later attempt.
  EXPECT_TRUE(fs::exists(side));
}

// Offset of the first frame after the last commit frame of a WAL file.
std::int64_t FirstUncommittedFrame(const std::string& wal) {
  const std::string bytes = ReadFile(wal);
  const std::int64_t frameSize = kPageSize + 24;
  std::int64_t next = 32;
  for (std::int64_t frame = 32; frame + frameSize <= static_cast<std::int64_t>(bytes.size()); frame += frameSize) {
    if (BigEndian32(bytes, frame + 4) != 0) next = frame + frameSize;
  }
  return next;
}

// A crash (of the machine) can leave the frames of the last transaction half written: recovery
// reads them, they fail authentication, and they are dropped as SQLite drops a torn frame.
TEST(SqliteCrypto, DamagedUncommittedFrameIsDroppedLikeATornWrite) {
  TempFolder dir;
  const std::string path = dir.File("store.db");
  CreateTable(path, kPassword, 100);
  RunAndKill([&] {
    SqliteHandle db = OpenSqliteDatabase(path, kPassword);
    Exec(db, "PRAGMA wal_autocheckpoint=0");
    InsertRows(db, 1000, 10, "committed in the log");
    // The tiny cache is set after the committed rows, so only the 3000-row insert spills
    // uncommitted frames into the log.
    Exec(db, "PRAGMA cache_size=5");
    Exec(db, "BEGIN");
    Exec(db,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
         "INSERT INTO t SELECT 5000 + i, hex(randomblob(100)) FROM n");
    return db;
  });
  const std::string wal = path + "-wal";
  const std::int64_t frame = FirstUncommittedFrame(wal);
  // More than 32 means at least one commit frame exists; less than the file size means an
  // uncommitted frame follows it.
  ASSERT_GT(frame, 32);
  ASSERT_LT(frame, static_cast<std::int64_t>(fs::file_size(wal)));
  FlipByte(wal, frame + 24 + 100);

  SqliteHandle db = OpenSqliteDatabase(path, kPassword);
  EXPECT_EQ(QueryText(db, "PRAGMA integrity_check"), "ok");
  // The 100 rows from CreateTable plus the 10 committed in the log give 110, so the damaged
  // uncommitted frames were dropped.
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM t"), 110);
}

// Each crash test runs once in WAL mode and once in DELETE mode, named by the mode string.
INSTANTIATE_TEST_SUITE_P(Modes, SqliteCryptoCrash, ::testing::Values("WAL", "DELETE"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace zant
