/*
 * Implements the core's shared look-ups and query patterns: item status IDs (two of them cached in
 * Globals), the main warehouse, the sold-quantity sub-select and the local, typed, table and
 * remote selects. Every local read goes through ReadLocked, so the connection's monitor and the
 * ad-hoc time limit cover it. Remote-capable queries first format their text into FSQL, so SQL()
 * reports the last text whichever branch ran. The central link is resolved lazily by CentralLink()
 * and kept in FCentralLink for the rest of the object's life.
 */
#include "pos/pos.h"

#include <functional>
#include <mutex>

#include "central/server_methods_client.h"
#include "common/format_sql.h"
#include "common/util.h"
#include "data/data_type_rules_scope.h"
#include "service/globals.h"

namespace zant {

namespace {

// clang-format off
const std::vector<std::string> kItemStatusIDSQL = {
    "SELECT ID FROM ItemStatus",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// Values: the request's store, the workstation.
// clang-format off
const std::vector<std::string> kMainWarehouseIDSQL = {
    "SELECT",
    "  CASE WHEN COALESCE(WarehouseEnabled.Val,'')='1' THEN WL.MainWarehouseID ELSE S.MainWarehouseID END AS "
    "[MainWarehouseID]",
    "FROM WorkstationLicense WL",
    "INNER JOIN Store S ON S.ID=WL.StoreID",
    "LEFT JOIN ConfigurationGlobalOption WarehouseEnabled ON WarehouseEnabled.ConfigurationOptionDefinitionID=20507",
    "WHERE",
    "  WL.StoreID={0} AND",
    "  WL.Workstation={1:s}",
};
// clang-format on

constexpr int kWarehouseByWorkstationOption = 20507;

// Values: the two document statuses that are not counted. Only combination slots 01 to 05
// count.
// clang-format off
const std::vector<std::string> kSoldQuantityByOptionDetailSQL = {
    "  SELECT",
    "    IC.OptionDetailID,",
    "    SUM(SDD.Quantity) AS [SoldQuantity]",
    "  FROM SaleDocumentDetail SDD",
    "  INNER JOIN SaleDocument SD ON SD.UUID=SDD.SaleDocumentUUID AND SD.DocumentStatusID NOT IN ({0},{1})",
    "  INNER JOIN (",
    "",
    "    SELECT IC1.UUID AS [ItemCombinationUUID], IC1.OptionDetail01ID AS [OptionDetailID]",
    "    FROM ItemCombination IC1",
    "    WHERE IC1.OptionDetail01ID <> 0",
    "    UNION",
    "    SELECT IC2.UUID AS [ItemCombinationUUID], IC2.OptionDetail02ID AS [OptionDetailID]",
    "    FROM ItemCombination IC2",
    "    WHERE IC2.OptionDetail02ID <> 0",
    "    UNION",
    "    SELECT IC3.UUID AS [ItemCombinationUUID], IC3.OptionDetail03ID AS [OptionDetailID]",
    "    FROM ItemCombination IC3",
    "    WHERE IC3.OptionDetail03ID <> 0",
    "    UNION",
    "    SELECT IC4.UUID AS [ItemCombinationUUID], IC4.OptionDetail04ID AS [OptionDetailID]",
    "    FROM ItemCombination IC4",
    "    WHERE IC4.OptionDetail04ID <> 0",
    "    UNION",
    "    SELECT IC5.UUID AS [ItemCombinationUUID], IC5.OptionDetail05ID AS [OptionDetailID]",
    "    FROM ItemCombination IC5",
    "    WHERE IC5.OptionDetail05ID <> 0",
    "",
    "  ) AS IC ON IC.ItemCombinationUUID=SDD.ItemCombinationUUID",
    "",
    "  GROUP BY",
    "    IC.OptionDetailID",
};
// clang-format on

//! A cached status ID: the cache when it is set, else the lookup, stored when found.
int CachedStatusID(int cached, const std::function<int()>& lookup, void (TGlobals::*store)(int)) {
  // A cached value counts only when positive, so a lookup that found nothing (0) is stored but
  // repeated on the next call; e.g. cache 0, lookup gives 7, 7 is stored and later calls return 7
  // with no query.
  if (cached > 0) return cached;
  const int id = lookup();
  (Globals().*store)(id);
  return id;
}

}  // namespace

TPOS::TPOS(const Variant& AReqInfoData, TCentralLinkPtr centralLink)
    : TRequestInfo(AReqInfoData), FCentralLink(std::move(centralLink)) {}

const ICentralLink& TPOS::CentralLink() {
  // The process link is fetched at the first central call and kept, so from then on
  // CentralLinkPtr() returns it rather than null.
  if (!FCentralLink) FCentralLink = ProcessCentralLink();
  return *FCentralLink;
}

std::string TPOS::PrepareFilterStatement(const std::string& filterStatement) {
  // An empty filter stays empty so "WHERE 1=1 {0:nfq}" adds nothing; e.g. "UPPER(Name)='ALTA'"
  // becomes " AND\r\nUPPER(Name)='ALTA'".
  if (filterStatement.empty()) return filterStatement;
  return " AND\r\n" + filterStatement;
}

// ---- item status IDs ----------------------------------------------------------------------

int TPOS::GetItemStatusID(const std::string& filterStatement) {
  return ReadLocked([&](TDataBaseConnection& connection) {
    // The prepared filter fills {0:nfq}; the scalar is turned into an int, so no matching row
    // gives the documented 0.
    return TUtil::VarToInt(connection.ExecuteScalar(kItemStatusIDSQL, {PrepareFilterStatement(filterStatement)}));
  });
}

// Uses the cache in Globals when positive, otherwise queries by name and stores the result through
// SetItemStatusID_Alta.
int TPOS::GetItemStatusID_Alta() {
  return CachedStatusID(
      Globals().ItemStatusID_Alta(), [this] { return GetItemStatusID("UPPER(Name)='ALTA'"); },
      &TGlobals::SetItemStatusID_Alta);
}

int TPOS::GetItemStatusID_Descontinuado() {
  return CachedStatusID(
      Globals().ItemStatusID_Descontinuado(), [this] { return GetItemStatusID("UPPER(Name)='DESCONTINUADO'"); },
      &TGlobals::SetItemStatusID_Descontinuado);
}

// Nothing is read from or written to Globals here, so each call runs the query.
int TPOS::GetItemStatusID_Baja() {
  return GetItemStatusID("UPPER(Name)='BAJA'");
}

// ---- main warehouse ---------------------------------------------------------------------------

bool TPOS::WarehouseByWorkstationEnabled() {
  // The connection argument is unused; GetGlobalOption runs inside the read pattern, and any value
  // other than the exact text "1", empty included, gives false.
  return ReadLocked([this](TDataBaseConnection&) { return GetGlobalOption(kWarehouseByWorkstationOption) == "1"; });
}

int TPOS::GetMainWarehouseID() {
  return ReadLocked([this](TDataBaseConnection& connection) {
    // StoreID() fills {0} and Machine() fills the quoted {1:s}; with no WorkstationLicense row for
    // the pair the scalar is empty and becomes 0.
    return TUtil::VarToInt(connection.ExecuteScalar(kMainWarehouseIDSQL, {StoreID(), Machine()}));
  });
}

// ---- sold quantities --------------------------------------------------------------------------

const std::string& TPOS::SoldQuantityByOptionDetailSQL() {
  static std::once_flag built;
  static std::string sql;
  // call_once formats the text only once even when several threads ask together; 2 and 0 fill the
  // NOT IN list, and the static string stays valid for the process's life.
  std::call_once(built, [] { sql = FormatSQL(kSoldQuantityByOptionDetailSQL, {2, 0}); });
  return sql;
}

// ---- query patterns ---------------------------------------------------------------------------

Variant TPOS::SelectLocal(const std::vector<std::string>& lines, const VariantArray& values,
                          std::span<const DataTypeRule> rules) {
  return ReadLocked([&](TDataBaseConnection& connection) {
    // The rules are added after the monitor is taken and removed when this scope ends, also when
    // Select throws, so they never leak into another query.
    TDataTypeRulesScope typed(connection, rules);
    return connection.Select(lines, values);
  });
}

Variant TPOS::SelectTable(const std::string& table, const std::string& filterStatement) {
  // The table name is pasted into the text as given; e.g. table Store with filter "ID=3" gives
  // "SELECT * FROM Store" then "WHERE 1=1  AND\r\nID=3".
  return SelectLocal({"SELECT * FROM " + table, "WHERE 1=1 {0:nfq}"}, {PrepareFilterStatement(filterStatement)});
}

Variant TPOS::SelectLocalOrRemote(const std::vector<std::string>& lines, const VariantArray& values, bool remoteData,
                                  TRemoteQueryMethod method) {
  // The remote branch returns before any local lock or time limit is taken.
  if (remoteData) return SelectRemote(lines, values, method);
  // FSQL is filled before the read, and the lambda runs that stored text, so SQL() matches what
  // ran.
  FSQL = FormatSQL(lines, values);
  return ReadLocked([&](TDataBaseConnection& connection) { return connection.Select(FSQL); });
}

Variant TPOS::SelectRemote(const std::vector<std::string>& lines, const VariantArray& values,
                           TRemoteQueryMethod method) {
  FSQL = FormatSQL(lines, values);
  return CallCentral([&](TZantServerMethodsClient& server) {
    // OpenQueryLock picks GL_OpenQueryLock; every other value, OpenQuery included, picks
    // GL_OpenQuery.
    return method == TRemoteQueryMethod::OpenQueryLock ? server.GL_OpenQueryLock(FSQL) : server.GL_OpenQuery(FSQL);
  });
}

}  // namespace zant
