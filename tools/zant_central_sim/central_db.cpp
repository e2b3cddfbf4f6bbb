/*
 * Owns the simulator's SQLite file. The constructor installs the baseline schema and the Sim*
 * tables on a writer connection, takes a snapshot of the table names, and opens a second
 * connection set to query_only for statements sent by callers. Write, ReadOnlyQuery,
 * CanonicalTableName and IsEmpty all take the same mutex, so the two connections never work at
 * once. IsReadOnlyStatementText first screens out any caller statement that is not a single SELECT
 * or WITH.
 */
#include "central_db.h"

#include <cctype>

#include "common/exception.h"
#include "common/text.h"
#include "data/baseline_install.h"
#include "data/drivers/driver_factory.h"

namespace zant::sim {

namespace {

// Every statement uses IF NOT EXISTS and runs on each construction, so reopening an existing file
// keeps its data.
const char* const kSimTables[] = {
    "CREATE TABLE IF NOT EXISTS SimStore (StoreID INTEGER PRIMARY KEY, Salt TEXT NOT NULL, TokenHash TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS SimPacket (ID INTEGER PRIMARY KEY AUTOINCREMENT, StoreID INTEGER NOT NULL, "
    "FileName VARCHAR(255) NOT NULL, TableName VARCHAR(100), Content TEXT NOT NULL, Damaged INTEGER NOT NULL DEFAULT "
    "0, "
    "CreationDate DATETIME)",
    "CREATE UNIQUE INDEX IF NOT EXISTS IX_SIMPACKET_NAME ON SimPacket (StoreID, FileName)",
    "CREATE TABLE IF NOT EXISTS SimUpload (ID INTEGER PRIMARY KEY AUTOINCREMENT, StoreID INTEGER NOT NULL, "
    "TableName VARCHAR(100) NOT NULL, UUID VARCHAR(36), ReceivedAt DATETIME)",
    "CREATE TABLE IF NOT EXISTS SimUpdateFile (DownloadFile VARCHAR(255) PRIMARY KEY, Product VARCHAR(100) NOT NULL, "
    "File VARCHAR(255) NOT NULL, Version VARCHAR(50) NOT NULL, Content BLOB)",
    "CREATE TABLE IF NOT EXISTS SimVersion (ID INTEGER PRIMARY KEY AUTOINCREMENT, StoreID INTEGER NOT NULL, "
    "Machine VARCHAR(30), Version VARCHAR(50), Addresses VARCHAR(1000), ReportedAt DATETIME)",
    "CREATE TABLE IF NOT EXISTS SimMail (ID INTEGER PRIMARY KEY AUTOINCREMENT, StoreID INTEGER NOT NULL, "
    "ToAddress VARCHAR(255), Subject VARCHAR(255), PdfFileName VARCHAR(255), PdfSize INTEGER, SentAt DATETIME)",
    "CREATE TABLE IF NOT EXISTS SimRemoteCode (Code VARCHAR(100) PRIMARY KEY, PermissionDefinitionID INTEGER NOT NULL, "
    "Used INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS SimSetting (Name VARCHAR(100) PRIMARY KEY, Content BLOB)",
    "CREATE TABLE IF NOT EXISTS SimCall (ID INTEGER PRIMARY KEY AUTOINCREMENT, Method VARCHAR(100) NOT NULL, "
    "CalledAt DATETIME, StoreID INTEGER, Machine VARCHAR(30), Params TEXT, Error TEXT, Note TEXT)",
    "CREATE TABLE IF NOT EXISTS SimWalletOperation (UUID VARCHAR(36) PRIMARY KEY, StoreID INTEGER NOT NULL, "
    "VirtualWalletID INTEGER NOT NULL, CreatedAt DATETIME, ConfirmedAt DATETIME)",
};

std::unique_ptr<TDataBaseConnection> OpenConnection(const std::string& name, const std::string& fileName) {
  ConnectionSettings settings;
  settings.Name = name;
  settings.Driver = "SQLite";
  settings.Database = fileName;
  auto cnn = CreateDataBaseConnection(settings);
  cnn->ParseQueryBeforeRun = true;
  cnn->Open();
  return cnn;
}

//! The statement without leading white space and comments.
std::string_view SkipLeadingNoise(std::string_view sql) {
  for (;;) {
    while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.front()))) sql.remove_prefix(1);
    if (sql.starts_with("--")) {
      const auto end = sql.find('\n');
      sql = end == std::string_view::npos ? std::string_view() : sql.substr(end + 1);
    } else if (sql.starts_with("/*")) {
      const auto end = sql.find("*/");
      sql = end == std::string_view::npos ? std::string_view() : sql.substr(end + 2);
    } else {
      return sql;
    }
  }
}

bool StartsWithWord(std::string_view sql, std::string_view word) {
  // The match ignores case and needs a whole word: "select *" matches, but "SELECTED" does not,
  // because the next character is alphanumeric.
  if (sql.size() < word.size() || !SameText(std::string(sql.substr(0, word.size())), std::string(word))) return false;
  return sql.size() == word.size() || !std::isalnum(static_cast<unsigned char>(sql[word.size()]));
}

//! Whether a ';' outside quotes is followed by anything but white space.
bool HasSecondStatement(std::string_view sql) {
  // Quoted text is skipped, so a ';' inside '...', "...", `...` or [...] does not count. Example:
  // "SELECT ';' ;  " returns false, because only spaces follow the last ';'. "SELECT 1; DELETE
  // FROM T" returns true. A trailing comment after ';' counts as nothing.
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '[') {
      quote = ']';
    } else if (c == ';') {
      return !SkipLeadingNoise(sql.substr(i + 1)).empty();
    }
  }
  return false;
}

}  // namespace

bool IsReadOnlyStatementText(const std::string& sql) {
  const std::string_view text = SkipLeadingNoise(sql);
  return (StartsWithWord(text, "SELECT") || StartsWithWord(text, "WITH")) && !HasSecondStatement(text);
}

TCentralDatabase::TCentralDatabase(const std::string& fileName) {
  writer_ = OpenConnection("central-sim", fileName);
  // A simulator's writes need not outlive a power failure: commits do not wait for the disk.
  writer_->Execute("PRAGMA synchronous = NORMAL");
  // The order matters. The baseline schema and the Sim* tables are created before tables_ is
  // filled, so the snapshot includes them. tables_ is not refreshed afterwards, so tables created
  // later are not in it.
  InstallBaselineSchema(*writer_);
  InstallSimTables();
  tables_ = writer_->GetTableNames();
  // The reader opens after the writer has created the schema, on the same file.
  reader_ = OpenConnection("central-sim-reader", fileName);
  // Statements from callers can never change the database, whatever they hide.
  reader_->Execute("PRAGMA query_only = 1");
}

TCentralDatabase::~TCentralDatabase() = default;

void TCentralDatabase::InstallSimTables() {
  for (const char* statement : kSimTables) writer_->Execute(statement);
}

DataSet TCentralDatabase::ReadOnlyQuery(const std::string& sql, const std::string& dataTypeMaps) {
  if (!IsReadOnlyStatementText(sql)) throw Exception("Only a single SELECT statement is accepted");
  // This is the same mutex Write takes, so a caller's query never overlaps a write.
  const std::lock_guard lock(mutex_);
  // The reset runs on every exit, including a throw, so one call's type maps never shape the next
  // call's result.
  struct TMapReset {
    TDataBaseConnection& cnn;
    ~TMapReset() { cnn.DataTypeMap().clear(); }
  } reset{*reader_};
  if (!dataTypeMaps.empty()) reader_->AddDataTypeMapFromJSon(dataTypeMaps);
  return reader_->SelectDataSet(sql);
}

std::string TCentralDatabase::CanonicalTableName(const std::string& name) {
  const std::lock_guard lock(mutex_);
  // The first table whose name matches, ignoring case, is returned in the database's own spelling.
  for (const std::string& table : tables_)
    if (SameText(table, name)) return table;
  return {};
}

bool TCentralDatabase::IsEmpty() {
  const std::lock_guard lock(mutex_);
  // This counts rows of Store, a baseline table, not of the Sim* tables.
  return writer_->ExecuteScalar("SELECT COUNT(*) FROM Store").AsInt64() == 0;
}

}  // namespace zant::sim
