#include "app/gl_methods.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/central_call.h"
#include "central/remote_connection.h"
#include "common/exception.h"
#include "common/text.h"
#include "common/util.h"
#include "pos/pos.h"
#include "server/method_registry.h"
#include "service/process_context.h"
#include "service/program_folder.h"
#include "service/request_context.h"
#include "service/write_pattern.h"

namespace zant {

namespace {

const ParamSpec kRID{"RID", ParamType::RID};

// ---- keyword refusal ------------------------------------------------------------------------

//! Letters, digits, "_" and the bytes of multi-byte characters continue a word.
bool IsWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || u >= 0x80;
}

bool ContainsWholeWord(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (!SameText(text.substr(i, word.size()), word)) continue;
    const bool startBounded = i == 0 || !IsWordByte(text[i - 1]);
    const std::size_t end = i + word.size();
    const bool endBounded = end == text.size() || !IsWordByte(text[end]);
    if (startBounded && endBounded) return true;
  }
  return false;
}

// ---- table schema ---------------------------------------------------------------------------

//! The table name as one quoted identifier: a closing quote inside the name is doubled, so
//! the name cannot end the identifier early.
std::string QuotedTableName(const TDataBaseConnection& connection, const std::string& tableName) {
  const std::string close = connection.Sufix();
  std::string quoted = connection.Prefix();
  for (char c : tableName) {
    quoted += c;
    if (close.size() == 1 && c == close[0]) quoted += c;
  }
  return quoted + close;
}

Variant GetTableSchema(const std::string& tableName) {
  TDataBaseConnection& connection = GetRequestConnection();
  TReadScope read(connection);
  return connection.Select("select * from " + QuotedTableName(connection, tableName) + " where 1<>1");
}

// ---- generic query --------------------------------------------------------------------------

//! Clears the connection's data type map when the query is over, also when it failed.
class TDataTypeMapReset {
 public:
  explicit TDataTypeMapReset(TDataBaseConnection& connection) : connection_(connection) {}
  ~TDataTypeMapReset() { connection_.DataTypeMap().clear(); }
  TDataTypeMapReset(const TDataTypeMapReset&) = delete;
  TDataTypeMapReset& operator=(const TDataTypeMapReset&) = delete;

 private:
  TDataBaseConnection& connection_;
};

Variant OpenQueryLocal(const std::string& statement, const std::string& jsonDataTypeMaps) {
  TDataBaseConnection& connection = GetRequestConnection();
  TReadScope read(connection);
  TDataTypeMapReset reset(connection);
  connection.AddDataTypeMapFromJSon(jsonDataTypeMaps);
  return connection.SelectReadOnly(statement);
}

Variant OpenQuery2(const std::string& ASql, bool ARemoteData, const std::string& AJSONDataTypeMaps) {
  const std::string statement = " " + ASql;
  CheckNoWriteKeywords(statement);
  if (ARemoteData)
    return CallCentralServer(
        [&](TZantServerMethodsClient& server) { return server.GL_OpenQuery2(statement, AJSONDataTypeMaps); });
  return OpenQueryLocal(statement, AJSONDataTypeMaps);
}

// ---- updater files --------------------------------------------------------------------------

Variant GetExeFileUpdated(const std::string& fileName) {
  const std::string path = UpdaterFilePath(fileName);
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return Variant::Null();
  return Variant(TUtil::GetBytesFromFile(path));
}

std::string GetFileVersionUpdated(const std::string& fileName) {
  const std::string path = UpdaterFilePath(fileName);
  return path.empty() ? std::string() : TUtil::GetVersionFromFile(path);
}

// ---- registration ---------------------------------------------------------------------------

void RegisterCentralClock(MethodRegistry& registry) {
  registry.Add("GL_GetServerDateTime", {}, [](const CallArgs&) {
    return Variant::FromDateTime(
        CallCentralServer([](TZantServerMethodsClient& server) { return server.GL_GetDateTime(); }));
  });
  registry.Add("GL_GetServerDateTimeAsDouble", {}, [](const CallArgs&) {
    return Variant(CallCentralServer([](TZantServerMethodsClient& server) { return server.GL_GetDateTimeAsDouble(); }));
  });
  registry.Add("GL_IsThereRemoteConnection", {}, [](const CallArgs&) { return Variant(TestRemoteConnection()); });
}

void RegisterStoreLookups(MethodRegistry& registry) {
  registry.Add("GL_GetStoreID", {},
               [](const CallArgs&) { return Variant(TProcessContext::Current().Config().LocalSettingsStoreID()); });
  registry.Add("GL_GetPrefix", {}, [](const CallArgs&) {
    TPOS pos(GetServiceRID());
    return pos.GetPrefix();
  });
  registry.Add("GL_GetDriverConnection", {kRID, {"ARemote", ParamType::Boolean}}, [](const CallArgs& args) {
    if (args.Bool(1))
      return Variant(
          CallCentralServer([&](TZantServerMethodsClient& server) { return server.GL_GetDriverConnection(args[0]); }));
    TPOS pos(args[0]);
    return Variant(pos.GetDriverConnection());
  });
}

void RegisterUpdaterFiles(MethodRegistry& registry) {
  registry.Add("GL_GetFileVersionUpdated", {kRID, {"fileName", ParamType::String}},
               [](const CallArgs& args) { return Variant(GetFileVersionUpdated(args.Str(1))); });
  registry.Add("GL_GetExeFileUpdated", {kRID, {"fileName", ParamType::String}},
               [](const CallArgs& args) { return GetExeFileUpdated(args.Str(1)); });
}

void RegisterQueries(MethodRegistry& registry) {
  registry.Add("GL_GetTableSchema", {kRID, {"tableName", ParamType::String}},
               [](const CallArgs& args) { return GetTableSchema(args.Str(1)); });
  registry.Add("GL_OpenQuery", {kRID, {"ASql", ParamType::String}, {"ARemoteData", ParamType::Boolean}},
               [](const CallArgs& args) { return OpenQuery2(args.Str(1), args.Bool(2), ""); });
  registry.Add("GL_OpenQuery2",
               {kRID,
                {"ASql", ParamType::String},
                {"ARemoteData", ParamType::Boolean},
                {"AJSONDataTypeMaps", ParamType::String}},
               [](const CallArgs& args) { return OpenQuery2(args.Str(1), args.Bool(2), args.Str(3)); });
}

}  // namespace

void CheckNoWriteKeywords(std::string_view sql) {
  static const std::vector<std::pair<std::string_view, const char*>> kRefused = {
      {"insert", "The statement cannot include INSERT clause"},
      {"update", "The statement cannot include UPDATE clause"},
      {"delete", "The statement cannot include DELETE clause"},
  };
  for (const auto& [word, message] : kRefused)
    if (ContainsWholeWord(sql, word)) throw Exception(message);
}

std::string UpdaterFilePath(std::string_view fileName) {
  if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string_view::npos ||
      fileName.find('\0') != std::string_view::npos)
    return {};
  return (std::filesystem::path(ProgramFolder()) / "Updater" / std::string(fileName)).string();
}

void RegisterGeneralMethods(MethodRegistry& registry) {
  RegisterStoreLookups(registry);
  RegisterCentralClock(registry);
  RegisterUpdaterFiles(registry);
  RegisterQueries(registry);
}

}  // namespace zant
