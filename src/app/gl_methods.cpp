/*
 * Registers the GL_ methods, each bound to a lambda that either answers from the local service or
 * relays one call through the central link. Generic queries pass through CheckNoWriteKeywords
 * first. They then run either on the central server or read-only on the request's connection, with
 * ad hoc limits and data type maps taken from JSON. A table schema is an empty result from a
 * select whose condition is always false. The keyword check matches whole words only, and the
 * bytes of multi-byte characters count as part of a word.
 */
#include "app/gl_methods.h"

#include <cctype>
#include <string>
#include <vector>

#include "app/caller.h"
#include "app/updater_files.h"
#include "central/server_methods_client.h"
#include "common/exception.h"
#include "common/text.h"
#include "data/data_type_rules_scope.h"
#include "data/statement_time_limit.h"
#include "pos/pos.h"
#include "rpc/method_binder.h"
#include "service/process_context.h"
#include "service/request_context.h"
#include "service/write_pattern.h"

namespace zant {

namespace {

// ---- keyword refusal ------------------------------------------------------------------------

//! Letters, digits, "_" and the bytes of multi-byte characters continue a word.
bool IsWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  // A byte of 0x80 or more counts as a word byte, so a keyword directly followed by a non-ASCII
  // letter is not a separate word.
  return std::isalnum(u) || c == '_' || u >= 0x80;
}

bool ContainsWholeWord(std::string_view text, std::string_view word) {
  // The bound is written as an addition so it cannot underflow: a word longer than the text, or an
  // empty text, skips the loop and returns false.
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (!SameText(text.substr(i, word.size()), word)) continue;
    // A candidate counts only when both neighbours are non-word bytes or the text's edges. For
    // example, "x_update" is rejected at index 2 because '_' precedes it, while "(update)" is
    // accepted.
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
  // The doubling below applies only to a one-character closing quote; a longer suffix is appended
  // without any escaping inside the name.
  const std::string close = connection.Sufix();
  std::string quoted = connection.Prefix();
  for (char c : tableName) {
    quoted += c;
    // With `"` as prefix and suffix, the name a"b becomes "a""b".
    if (close.size() == 1 && c == close[0]) quoted += c;
  }
  return quoted + close;
}

Variant GetTableSchema(const std::string& tableName) {
  TDataBaseConnection& connection = GetRequestConnection();
  TReadScope read(connection);
  // The false condition returns no rows, only the column structure of the table.
  return connection.Select("select * from " + QuotedTableName(connection, tableName) + " where 1<>1");
}

// ---- generic query --------------------------------------------------------------------------

Variant OpenQueryLocal(const std::string& statement, const std::string& jsonDataTypeMaps) {
  TDataBaseConnection& connection = GetRequestConnection();
  TReadScope read(connection);
  // Both scopes stay alive until SelectReadOnly returns; they are released in reverse order of
  // declaration.
  TAdHocQueryScope limited;
  TDataTypeRulesScope typed(connection);
  // The data type maps are added while TDataTypeRulesScope is alive, so they apply to this select.
  connection.AddDataTypeMapFromJSon(jsonDataTypeMaps);
  return connection.SelectReadOnly(statement);
}

Variant OpenQuery2(const ICentralLink& central, const std::string& ASql, bool ARemoteData,
                   const std::string& AJSONDataTypeMaps) {
  // The check below runs on the same spaced text that is then executed, remotely or locally, so
  // what is checked is what is run.
  const std::string statement = " " + ASql;
  CheckNoWriteKeywords(statement);
  // The refusal happens before the remote or local path is chosen, so both paths refuse write
  // keywords.
  if (ARemoteData)
    return central.Run(
        [&](TZantServerMethodsClient& server) { return server.GL_OpenQuery2(statement, AJSONDataTypeMaps); });
  return OpenQueryLocal(statement, AJSONDataTypeMaps);
}

// ---- the central server's clock and link ----------------------------------------------------

Variant GetServerDateTime(const ICentralLink& central) {
  // The central server's raw date-time is wrapped as a Variant date-time;
  // GL_GetServerDateTimeAsDouble returns the raw value instead.
  return Variant::FromDateTime(central.Run([](TZantServerMethodsClient& server) { return server.GL_GetDateTime(); }));
}

int GetDriverConnection(const ICentralLink& central, const Variant& rid, bool ARemote) {
  if (ARemote) return central.Run([&](TZantServerMethodsClient& server) { return server.GL_GetDriverConnection(rid); });
  // The local answer comes from a TPOS built from the caller's RID.
  return TPOS(rid).GetDriverConnection();
}

}  // namespace

void CheckNoWriteKeywords(std::string_view sql) {
  // The order of the list fixes which message is reported: a statement holding both "insert" and
  // "delete" gets the INSERT message.
  static const std::vector<std::pair<std::string_view, const char*>> kRefused = {
      {"insert", "The statement cannot include INSERT clause"},
      {"update", "The statement cannot include UPDATE clause"},
      {"delete", "The statement cannot include DELETE clause"},
  };
  // The first refused word found throws; the rest are not checked.
  for (const auto& [word, message] : kRefused)
    if (ContainsWholeWord(sql, word)) throw Exception(message);
}

void RegisterGeneralMethods(MethodRegistry& registry, TCentralLinkPtr central) {
  // Each relay lambda holds its own copy of `central`. The name list gives the parameters that
  // follow TCaller, whose RID identifies the calling workstation.
  registry.Add({
      Bind("GL_GetStoreID", [] { return TProcessContext::Current().Config().LocalSettingsStoreID(); }, {}),
      Bind("GL_GetPrefix", [] { return TPOS(GetServiceRID()).GetPrefix(); }, {}),
      Bind<TCaller>(
          "GL_GetDriverConnection",
          [central](const TCaller& caller, bool ARemote) { return GetDriverConnection(*central, caller.RID, ARemote); },
          {"ARemote"}),
      Bind("GL_GetServerDateTime", [central] { return GetServerDateTime(*central); }, {}),
      Bind("GL_GetServerDateTimeAsDouble",
           [central] {
             // The central server's value is passed through unchanged.
             return central->Run([](TZantServerMethodsClient& server) { return server.GL_GetDateTimeAsDouble(); });
           },
           {}),
      Bind("GL_IsThereRemoteConnection", [central] { return central->Test(); }, {}),
      Bind<TCaller>("GL_GetFileVersionUpdated",
                    [](const TCaller&, const std::string& fileName) { return GetFileVersionUpdated(fileName); },
                    {"fileName"}),
      Bind<TCaller>("GL_GetExeFileUpdated",
                    [](const TCaller&, const std::string& fileName) { return GetExeFileUpdated(fileName); },
                    {"fileName"}),
      Bind<TCaller>("GL_GetTableSchema",
                    [](const TCaller&, const std::string& tableName) { return GetTableSchema(tableName); },
                    {"tableName"}),
      Bind<TCaller>("GL_OpenQuery",
                    [central](const TCaller&, const std::string& ASql, bool ARemoteData) {
                      // GL_OpenQuery is GL_OpenQuery2 with an empty data type map text.
                      return OpenQuery2(*central, ASql, ARemoteData, "");
                    },
                    {"ASql", "ARemoteData"}),
      Bind<TCaller>(
          "GL_OpenQuery2",
          [central](const TCaller&, const std::string& ASql, bool ARemoteData, const std::string& AJSONDataTypeMaps) {
            return OpenQuery2(*central, ASql, ARemoteData, AJSONDataTypeMaps);
          },
          {"ASql", "ARemoteData", "AJSONDataTypeMaps"}),
  });
}

}  // namespace zant
