// DDL in the connection's dialect, table and index upkeep, dump scripts, script files and
// the data type map.

#include <algorithm>
#include <boost/json.hpp>
#include <fstream>
#include <iterator>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/text.h"
#include "common/util.h"
#include "data/database_connection.h"
#include "data/dump_file_stream.h"
#include "data/sql_literal.h"
#include "data/transaction_guard.h"

namespace zant {

namespace {

// Non-SQLite dumps group up to this many records into one multi-row INSERT.
constexpr int kDumpRecordsPerInsert = 350;
// Generated index names are cut to this length.
constexpr std::size_t kMaxIndexNameLength = 64;
// The UTF-8 byte order mark: written at the start of each dump and stripped from script files
// before they run.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The type name two columns are compared by; empty for kinds without one.
std::string_view GenericTypeName(FieldKind kind) {
  // Groups kinds into families, so that for example a SmallInt and an Integer column compare equal
  // and do not force a rebuild.
  switch (kind) {
    case FieldKind::String:
    case FieldKind::FixedChar:
    case FieldKind::WideString:
    case FieldKind::FixedWideChar:
      return "varchar";
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::Word:
    case FieldKind::Boolean:
    case FieldKind::ShortInt:
    case FieldKind::Byte:
      return "int";
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::BCD:
    case FieldKind::AutoInc:
    case FieldKind::FMTBcd:
    case FieldKind::Extended:
    case FieldKind::Single:
      return "decimal";
    case FieldKind::Date:
      return "date";
    case FieldKind::Time:
      return "time";
    case FieldKind::DateTime:
    case FieldKind::TimeStamp:
      return "datetime";
    case FieldKind::Bytes:
    case FieldKind::VarBytes:
    case FieldKind::Blob:
    case FieldKind::Graphic:
      return "blob";
    case FieldKind::Memo:
    case FieldKind::WideMemo:
      return "text";
    case FieldKind::LargeInt:
    case FieldKind::LongWord:
      return "longint";
    default:
      return "";
  }
}

// True when the table must be rebuilt: nullability differs (checked only with checkNotNull, never
// for ID), the families differ, or two varchar columns differ in size. Kinds without a family both
// give empty names and so compare equal.
bool ColumnsDiffer(const FieldDef& current, const FieldDef& target, bool checkNotNull) {
  if (checkNotNull && current.Required != target.Required && !SameText(target.Name, "ID")) return true;
  const std::string_view generic = GenericTypeName(target.Kind);
  if (!SameText(GenericTypeName(current.Kind), generic)) return true;
  return generic == "varchar" && current.Size != target.Size;
}

// Precision and scale are raised to at least 20 and 6. E.g. Precision 10 and Scale 2 give
// DECIMAL(20,6); Precision 30 gives DECIMAL(30,6).
std::string DecimalType(const FieldDef& field) {
  return "DECIMAL(" + std::to_string(std::max(field.Precision, 20)) + "," + std::to_string(std::max(field.Scale, 6)) +
         ")";
}

// Column SQL type per driver; empty for kinds without one.
std::string ColumnType(const FieldDef& field, TDriverOption driver) {
  // Drivers other than these three, such as Interbase, take the remaining branches: INTEGER,
  // DECIMAL, TIME, DATETIME, LONGBLOB, TEXT.
  const bool mysql = driver == TDriverOption::drMySQL;
  const bool mssql = driver == TDriverOption::drMSSQL;
  const bool sqlite = driver == TDriverOption::drSQLite;
  switch (field.Kind) {
    case FieldKind::String:
    case FieldKind::FixedChar:
    case FieldKind::WideString:
    case FieldKind::FixedWideChar:
      return "VARCHAR(" + std::to_string(field.Size) + ")";
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::Word:
    case FieldKind::AutoInc:
    case FieldKind::ShortInt:
    case FieldKind::Byte:
      return mysql || mssql ? "INT" : "INTEGER";
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::Extended:
      // Floats are DOUBLE on MySQL and NUMERIC on SQLite; other drivers get a fixed DECIMAL.
      return mysql ? "DOUBLE" : sqlite ? "NUMERIC" : DecimalType(field);
    case FieldKind::BCD:
    case FieldKind::FMTBcd:
      return sqlite ? "NUMERIC" : DecimalType(field);
    case FieldKind::Date:
      return "DATE";
    case FieldKind::Time:
      return mysql ? "TIME(3)" : mssql ? "TIME(7)" : "TIME";
    case FieldKind::DateTime:
    case FieldKind::TimeStamp:
      return mysql ? "DATETIME(3)" : "DATETIME";
    case FieldKind::VarBytes:
    case FieldKind::Blob:
    case FieldKind::Graphic:
    case FieldKind::TypedBinary:
    case FieldKind::Variant:
      // Each dialect gets its unbounded binary type.
      return mssql ? "VARBINARY(MAX)" : sqlite ? "BLOB" : "LONGBLOB";
    case FieldKind::Memo:
    case FieldKind::WideMemo:
      return mssql ? "VARCHAR(MAX)" : "TEXT";
    case FieldKind::LargeInt:
    case FieldKind::LongWord:
      return "BIGINT";
    default:
      return "";
  }
}

// The sync tables get no UUID primary key, so one UUID may appear in several of their rows.
bool IsSyncTable(const std::string& tableName) {
  const std::string upper = UpperCase(tableName);
  return upper == "SYNC" || upper == "SYNCSTANDBY" || upper == "SYNC_TMP" || upper == "SYNCSTANDBY_TMP";
}

const FieldDef* FindField(const std::vector<FieldDef>& fields, std::string_view name) {
  auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldDef& f) { return SameText(f.Name, name); });
  return it == fields.end() ? nullptr : &*it;
}

// Written as their decimal text in dumps (small integers and words included).
bool IsPlainNumberKind(FieldKind kind) {
  // Boolean joins the integer kinds so that dumps write it as 1 or 0.
  return IsIntegerKind(kind) || kind == FieldKind::Boolean;
}

// A Double or Currency variant in an integer column keeps its own text instead of going through
// AsInt64.
std::string PlainNumberText(const Variant& value, FieldKind kind) {
  if (kind == FieldKind::Boolean) return TUtil::VarToBoolean(value) ? "1" : "0";
  if (value.Kind() == VarKind::Double || value.Kind() == VarKind::Currency) return value.AsString();
  return std::to_string(value.AsInt64());
}

// Whether the current record of a dump holds a non-empty binary value (which ends its
// INSERT statement, to keep statements of large blobs short).
bool HasNonEmptyBinary(const DataSet& cds) {
  // Empty and zero-length binary values do not count, since GetSqlFieldValue writes both as NULL.
  for (int i = 0; i < cds.FieldCount(); ++i) {
    if (!IsBinaryKind(cds.Fields()[i].Kind)) continue;
    const Variant& value = cds.Value(i);
    if (!value.IsEmpty() && !BinaryValueBytes(value).empty()) return true;
  }
  return false;
}

std::string ReadWholeFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EInOutError("Cannot open file \"" + fileName + "\"");
  // Reads the bytes in binary mode, so the BOM check and the script see the file exactly as
  // stored.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() marks a read error; reaching the end of the file is not one.
  if (in.bad()) throw EInOutError("Cannot read file \"" + fileName + "\"");
  return text;
}

// Accepts the member as a JSON integer, a double (truncated toward zero) or a numeric string.
// Anything else, null or a boolean included, throws EConvertError naming the member.
int JsonInt(const boost::json::value& v, const char* member) {
  if (v.is_int64()) return static_cast<int>(v.as_int64());
  if (v.is_uint64()) return static_cast<int>(v.as_uint64());
  if (v.is_double()) return static_cast<int>(v.as_double());
  if (v.is_string()) return static_cast<int>(StrToInt64(std::string(v.as_string())));
  throw EConvertError(std::string("Data type map: \"") + member + "\" is not a number");
}

}  // namespace

// ---- DDL texts ---------------------------------------------------------------------------

std::string TDataBaseConnection::GetFieldDefStatement(const FieldDef& field) const {
  // Prefix and Sufix quote the column name. E.g. with [ and ], a required String column Code of
  // Size 30 gives "[Code] VARCHAR(30) NOT NULL".
  return Prefix() + field.Name + Sufix() + " " + ColumnType(field, Driver()) + " " +
         (field.Required ? "NOT NULL" : "NULL");
}

std::string TDataBaseConnection::GetSqlCreateTableStatement(const std::string& tableName,
                                                            const std::vector<FieldDef>& fields) const {
  std::string columns;
  // Each column ends with ",\r\n", and the last comma is then removed, keeping its line break.
  for (const auto& field : fields) columns += GetFieldDefStatement(field) + ",\r\n";
  if (auto comma = columns.rfind(','); comma != std::string::npos) columns.erase(comma, 1);
  // The constraint follows the last column's line break and brings its own leading comma.
  if (FindField(fields, "UUID") != nullptr && !IsSyncTable(tableName)) columns += ", PRIMARY KEY (UUID)";
  const std::string options = Driver() == TDriverOption::drMySQL ? " ENGINE=InnoDB" : "";
  return "CREATE TABLE " + Prefix() + tableName + Sufix() + " (\r\n" + columns + ")" + options;
}

std::string TDataBaseConnection::GetSqlAlterTableAddColumnStatement(const std::string& tableName,
                                                                    const FieldDef& field) const {
  // Existing rows get no value for an added column, which is why it must accept null.
  FieldDef nullable = field;  // added columns always allow null
  nullable.Required = false;
  const std::string table = Prefix() + tableName + Sufix();
  switch (Driver()) {
    case TDriverOption::drInterbase:
    case TDriverOption::drMSSQL:
      return "ALTER TABLE " + table + " ADD " + GetFieldDefStatement(nullable);
    case TDriverOption::drMySQL:
    case TDriverOption::drSQLite:
      return "ALTER TABLE " + table + " ADD COLUMN " + GetFieldDefStatement(nullable);
    // Other drivers get an empty text.
    default:
      return "";
  }
}

std::string TDataBaseConnection::GetSqlAlterTableDropColumnStatement(const std::string& tableName,
                                                                     const std::string& fieldName) const {
  // Arguments 0 and 1 are the quotes, 2 the table and 3 the column. Interbase omits the COLUMN
  // keyword.
  const char* fmt = Driver() == TDriverOption::drInterbase ? "ALTER TABLE {0}{2}{1} DROP {0}{3}{1}"
                                                           : "ALTER TABLE {0}{2}{1} DROP COLUMN {0}{3}{1}";
  return FormatSQL(fmt, {Prefix(), Sufix(), tableName, fieldName});
}

std::string TDataBaseConnection::GetSqlCreateIndexStatement(const std::string& tableName, const std::string& indexName,
                                                            const std::string& fieldName, bool unique, bool asc) {
  const bool mssql = Driver() == TDriverOption::drMSSQL;
  // The version is read only for SQL Server. Below major version 10 the index is written without
  // UNIQUE, so uniqueness is not enforced there.
  const int major = mssql ? TUtil::GetMayorFromVersion(ServerVersion()) : 0;
  const bool writeUnique = unique && !(mssql && major < 10);
  std::string sql = FormatSQL(
      "CREATE {5} INDEX {0}{2}{1} on {0}{3}{1}( {0}{4}{1} {6} )",
      {Prefix(), Sufix(), indexName, tableName, fieldName, writeUnique ? "UNIQUE" : "", asc ? "ASC" : "DESC"});
  // Filtered unique index: several rows may hold a null key.
  if (mssql && major >= 10 && unique) sql += FormatSQL(" WHERE {0}{2}{1} IS NOT NULL", {Prefix(), Sufix(), fieldName});
  return sql;
}

std::string TDataBaseConnection::GetSqlStatementLimit(const std::set<TDriverOption>& drivers, int limit) const {
  // A limit of 0 or less, or a connection driver outside `drivers`, gives empty text. The form
  // follows the set's members, e.g. {drMySQL, drSQLite} with limit 10 gives "LIMIT 10".
  if (limit <= 0 || !drivers.contains(Driver())) return "";
  if (drivers.contains(TDriverOption::drMSSQL)) return "TOP " + std::to_string(limit);
  if (drivers.contains(TDriverOption::drMySQL) || drivers.contains(TDriverOption::drSQLite))
    return "LIMIT " + std::to_string(limit);
  return "";
}

// ---- tables and indexes --------------------------------------------------------------------

void TDataBaseConnection::CreateTable(const std::string& tableName, const std::vector<FieldDef>& fields) {
  Execute(GetSqlCreateTableStatement(tableName, fields));
}

void TDataBaseConnection::UpdateTable(const std::string& tableName, const std::vector<FieldDef>& target,
                                      bool checkNotNull) {
  // Names are compared in upper case, so a table differing only in letter case counts as existing.
  const std::string upperName = UpperCase(tableName);
  std::vector<std::string> tables = GetTableNames();
  std::string tableList;
  bool exists = false;
  for (auto& name : tables) {
    name = UpperCase(name);
    tableList += name + "\r\n";
    exists = exists || name == upperName;
  }
  // A missing table is created from the target definition, and nothing more is done.
  if (!exists) {
    LogText("Table not found: \"" + upperName + "\" in:\r\n" + tableList, TLogLevel::llNormal);
    CreateTable(tableName, target);
    return;
  }

  // WHERE 1=0 fetches no rows, only the current column definitions.
  const DataSet currentSet = SelectDataSet("SELECT * FROM {0}{1}{2} WHERE 1=0", {Prefix(), tableName, Sufix()});
  const std::vector<FieldDef>& current = currentSet.Fields();
  // Equal counts, plus every target column found with the same family (and size, for varchar),
  // mean the table has no extra columns either.
  const bool upToDate =
      current.size() == target.size() && std::all_of(target.begin(), target.end(), [&](const FieldDef& t) {
        const FieldDef* c = FindField(current, t.Name);
        return c != nullptr && !ColumnsDiffer(*c, t, checkNotNull);
      });
  if (upToDate) return;

  // currentColumns copies the whole old table into the temporary one. keptColumns lists only the
  // target columns that already exist, and those are copied back.
  std::string currentColumns;
  for (const auto& field : current)
    currentColumns += (currentColumns.empty() ? "" : ", ") + Prefix() + field.Name + Sufix();
  std::string keptColumns;
  for (const auto& field : target)
    if (FindField(current, field.Name) != nullptr)
      keptColumns += (keptColumns.empty() ? "" : ", ") + Prefix() + field.Name + Sufix();

  LogText("Update schema: " + tableName, TLogLevel::llNormal);
  const VariantArray names{Prefix(), tableName, Sufix()};
  auto run = [this](const std::string& sql) {
    Execute(sql);
    LogText(sql, TLogLevel::llNormal);
  };
  // All rebuild steps share one transaction; if any step throws, Commit is never reached.
  TTransactionGuard transaction(*this);
  // The temporary copy uses the current definitions, so every old value fits before the table is
  // recreated with the target ones.
  run(GetSqlCreateTableStatement(tableName + "_tmp", current));
  run(FormatSQL("INSERT INTO {0}{1}_tmp{2}({3:nfq})\r\nSELECT {3:nfq} FROM {0}{1}{2}",
                {Prefix(), tableName, Sufix(), currentColumns}));
  run(FormatSQL("DROP TABLE {0}{1}{2};", names));
  run(GetSqlCreateTableStatement(tableName, target));
  // Without a column in common there is nothing to copy (and no valid column list).
  if (!keptColumns.empty())
    run(FormatSQL(std::vector<std::string>{"INSERT INTO {0}{1}{2}({3:nfq})", "SELECT {3:nfq} FROM {0}{1}_tmp{2}"},
                  {Prefix(), tableName, Sufix(), keptColumns}));
  run(FormatSQL("DROP TABLE {0}{1}_tmp{2};", names));
  transaction.Commit();
}

void TDataBaseConnection::UpdateIndexes(const std::string& tableName, DataSet& indexDefs) {
  // Walks indexDefs from its current position, not from First, and leaves it at Eof.
  for (; !indexDefs.Eof(); indexDefs.Next()) {
    const std::string column = indexDefs.Value("Column_name").AsString();
    if (SameText(column, "UUID")) continue;
    // E.g. table Sale and column StoreID give IX_SALE_STOREID.
    std::string indexName = "IX_" + UpperCase(tableName) + "_" + UpperCase(column);
    if (indexName.size() > kMaxIndexNameLength) indexName.resize(kMaxIndexNameLength);
    // An index already present under this name is left as it is. New indexes are non-unique and
    // ascending.
    if (!SelectDataSet(GetSQLStatementCheckIndex(tableName, indexName)).IsEmpty()) continue;
    Execute(GetSqlCreateIndexStatement(tableName, indexName, column, false, true));
  }
}

// ---- scripts and dumps -----------------------------------------------------------------------

void TDataBaseConnection::ExecuteScriptFile(const std::string& fileName) {
  std::string script = ReadWholeFile(fileName);
  // Dump files start with a byte order mark, which no SQL parser accepts.
  if (script.starts_with(kUtf8Bom)) script.erase(0, kUtf8Bom.size());
  ExecuteScript(script);
}

std::string TDataBaseConnection::GetSqlFieldValue(const DataSet& ds, int fieldIndex) const {
  // at() throws std::out_of_range for an index outside the field list.
  const FieldKind kind = ds.Fields().at(static_cast<std::size_t>(fieldIndex)).Kind;
  const Variant& value = ds.Value(fieldIndex);
  // An empty variant is written as NULL whatever the kind.
  if (value.IsEmpty()) return "NULL";
  if (IsTextKind(kind)) return QuotedLiteral(value.AsString());
  if (IsPlainNumberKind(kind)) return PlainNumberText(value, kind);
  if (IsFloatKind(kind)) return FormatSQL("{0:n6}", {value});
  switch (kind) {
    case FieldKind::Date:
      return QuotedLiteral(FormatDate(value.AsDateTime()));
    case FieldKind::Time:
      return QuotedLiteral(FormatTime(value.AsDateTime()));
    case FieldKind::DateTime:
    case FieldKind::TimeStamp:
      return QuotedLiteral(FormatDateTime(value.AsDateTime()));
    default:
      break;
  }
  if (IsBinaryKind(kind)) {
    const Bytes bytes = BinaryValueBytes(value);
    // A zero-length binary value becomes NULL, matching HasNonEmptyBinary. Any other value takes
    // the driver's binary literal form.
    return bytes.empty() ? "NULL" : BinaryLiteral(bytes, Driver());
  }
  // Any kind with no branch above raises an error naming the platform's number for that type.
  throw Exception("Field data type not supported: \"" + std::to_string(PlatformFieldTypeNumber(kind)) + "\"");
}

void TDataBaseConnection::CreateDumpFile(const std::string& tableName, bool includeCreateStmt,
                                         const std::string& fileName, DataSet& cds) {
  const bool sqlite = Driver() == TDriverOption::drSQLite;
  const VariantArray names{Prefix(), tableName, Sufix()};
  // Each INSERT statement opens with this header; its values follow on later lines.
  const std::string insertHeader = FormatSQL("INSERT INTO {0}{1}{2} VALUES", names);

  TDumpFileStream file(fileName);
  // The BOM comes first; ExecuteScriptFile strips it again when the dump is run.
  file.WriteStr(kUtf8Bom);
  if (includeCreateStmt) {
    file.WriteStrLn(GetSqlCreateTableStatement(tableName, cds.Fields()) + ";");
    file.WriteStrLn("");
  }
  const bool truncates = Driver() == TDriverOption::drMySQL || Driver() == TDriverOption::drMSSQL;
  // The table is emptied first, so running the dump replaces its contents. MySQL and SQL Server
  // use TRUNCATE; the others use DELETE.
  file.WriteStrLn(FormatSQL(truncates ? "TRUNCATE TABLE {0}{1}{2};" : "DELETE FROM {0}{1}{2};", names));
  // SQLite gets one single-row INSERT per record, all inside one transaction.
  if (sqlite) file.WriteStrLn("BEGIN TRANSACTION;");

  const std::size_t recordCount = cds.RecordCount();
  std::size_t recNo = 0;
  bool statementOpen = false;
  // Starts at First, so the position of cds before the call does not matter; the loop leaves it at
  // Eof.
  for (cds.First(); !cds.Eof(); cds.Next()) {
    ++recNo;
    std::string record = "(";
    for (int i = 0; i < cds.FieldCount(); ++i) {
      if (i > 0) record += ',';
      record += GetSqlFieldValue(cds, i);
    }
    record += ')';
    if (sqlite) {
      file.WriteStrLn(insertHeader + record + ";");
      continue;
    }
    if (!statementOpen) file.WriteStrLn(insertHeader);
    // A statement ends at the last record, after every 350th record, or after a record holding a
    // non-empty binary. E.g. 800 records with no binaries give statements of 350, 350 and 100
    // rows.
    const bool endsStatement = recNo == recordCount || recNo % kDumpRecordsPerInsert == 0 || HasNonEmptyBinary(cds);
    file.WriteStrLn(record + (endsStatement ? ";" : ","));
    // A new header is written only after a record that ended with ';'.
    statementOpen = !endsStatement;
  }
  if (sqlite) file.WriteStrLn("COMMIT;");
  // Closed explicitly, so a failure to flush throws instead of being lost in the destructor.
  file.Close();
}

// ---- data type map ---------------------------------------------------------------------------

// A rule must name a field type the service can produce: an unknown number would make a
// column that every reader of the packet refuses. The whole map is checked before any rule
// is added, so a refused map leaves the connection's map as it was.
void TDataBaseConnection::AddDataTypeMapFromJSon(const std::string& json) {
  boost::system::error_code ec;
  const boost::json::value root = boost::json::parse(json, ec);
  // Text that is not valid JSON, or is not an array, is ignored without error, and the map stays
  // as it was.
  if (ec || !root.is_array()) return;
  std::vector<DataTypeRule> rules;
  for (const auto& element : root.as_array()) {
    const auto* item = element.if_object();
    // Array elements that are not objects are skipped.
    if (item == nullptr) continue;
    const auto* name = item->if_contains("fieldName");
    const auto* type = item->if_contains("fieldType");
    if (name == nullptr || !name->is_string() || type == nullptr)
      throw Exception("Data type map entry needs \"fieldName\" and \"fieldType\": " + boost::json::serialize(element));
    DataTypeRule rule;
    rule.FieldName = std::string(name->as_string());
    const int number = JsonInt(*type, "fieldType");
    // The number is the platform's field type code; FieldKind::Unknown means no kind matches it.
    rule.Kind = FieldKindFromPlatformNumber(number);
    if (rule.Kind == FieldKind::Unknown)
      throw Exception("Data type map entry for \"" + rule.FieldName + "\": unknown field type " +
                      std::to_string(number));
    // fieldLength is optional; when it is absent or null, the rule keeps its default Length.
    if (const auto* length = item->if_contains("fieldLength"); length != nullptr && !length->is_null())
      rule.Length = JsonInt(*length, "fieldLength");
    rules.push_back(std::move(rule));
  }
  // The new rules are added in array order after any rules already in the map.
  for (DataTypeRule& rule : rules) DataTypeMap().push_back(std::move(rule));
}

}  // namespace zant
