// Register, close-out, withdrawal and tender type queries. Filter statements are trusted
// SQL from the workstation, appended to "WHERE 1=1" (PrepareFilterStatement).

#include <vector>

#include "pos/cash.h"

namespace zant {

namespace {

// Unless said otherwise, the one value is the prepared filter.

// clang-format off
const std::vector<std::string> kRegistersSQL = {
    "SELECT Register.*",
    "FROM Register",
    "WHERE 1=1 {0:nfq}",
};
const std::vector<std::string> kRegistersExSQL = {
    "SELECT",
    "  Register.*,",
    "  Store.Number AS [Store.Number],",
    "  [User].Login AS [Cashier.User.Login]",
    "FROM Register",
    "LEFT JOIN Store ON Store.ID=Register.StoreID",
    "LEFT JOIN [User] ON [User].ID=Register.CashierUserID",
    "WHERE 1=1 {0:nfq}",
};
// No condition on document status here: cancelled activities come back too unless the filter
// leaves them out, unlike the activity half of the Ex close-out details query below.
const std::vector<std::string> kRegisterActivitiesSQL = {
    "SELECT RegisterActivity.*",
    "FROM RegisterActivity",
    "WHERE 1=1 {0:nfq}",
};
const std::vector<std::string> kRegisterCloseOutsSQL = {
    "SELECT RegisterCloseOut.*",
    "FROM RegisterCloseOut",
    "WHERE 1=1 {0:nfq}",
};
// Detail rows are selected by the filter alone; the Ex query further down adds the close-out's
// activities to them.
const std::vector<std::string> kRegisterCloseOutDetailsSQL = {
    "SELECT RegisterCloseOutDetail.*",
    "FROM RegisterCloseOutDetail",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// Values: {0} the close-out, {1} 29 (its activities count only when negative), {2} 37 (left
// out), {3} 2 (cancelled). The activities show with their sign inverted.
// clang-format off
const std::vector<std::string> kRegisterCloseOutDetailsExSQL = {
    "SELECT",
    "  RCOD.RegisterCloseOutUUID,",
    "  RCOD.TenderTypeID,",
    "  RCOD.TenderTypeName,",
    "  RCOD.ExchangeRate,",
    "  RCOD.Amount,",
    "  RCOD.ActualAmount,",
    "  RCOD.Difference,",
    "  RCOD.BankAccount",
    "FROM RegisterCloseOutDetail RCOD",
    "WHERE RCOD.RegisterCloseOutUUID={0:s}",
    "UNION ALL",
    "SELECT",
    "  RA.RegisterCloseOutUUID,",
    "  RA.TenderTypeID,",
    "  TT.Name,",
    "  RA.ExchangeRate,",
    "  -RA.Amount,",
    "  -RA.ActualAmount,",
    "  RA.Difference,",
    "  ''",
    "FROM RegisterActivity RA",
    "LEFT JOIN TenderType TT ON TT.ID=RA.TenderTypeID",
    "WHERE",
    "  RA.RegisterCloseOutUUID={0:s} AND",
    "  RA.DocumentTypeID NOT IN ({2}) AND",
    "  ((RA.DocumentTypeID={1} AND RA.Amount<0) OR (RA.DocumentTypeID<>{1})) AND",
    "  RA.DocumentStatusID NOT IN ({3})",
};
// clang-format on

// clang-format off
const std::vector<std::string> kWithdrawalsSQL = {
    "SELECT * FROM Withdrawal",
    "WHERE 1=1 {0:nfq}",
};
const std::vector<std::string> kDailyCloseOutsSQL = {
    "SELECT DailyCloseOut.* FROM DailyCloseOut WHERE 1=1 {0:nfq}",
};
// Because of the INNER JOIN, a tender type whose CurrencyID matches no Currency row is not
// returned. Both tables contribute all their columns, so names present in both, such as ID and
// Name, come back twice.
const std::vector<std::string> kTenderTypesSQL = {
    "SELECT TenderType.*, Currency.*",
    "FROM TenderType",
    "INNER JOIN Currency ON Currency.ID=TenderType.CurrencyID",
    "WHERE 1=1 {0:nfq}",
};
const std::vector<std::string> kTenderTypeGroupsSQL = {
    "SELECT TenderTypeGroup.*",
    "FROM TenderTypeGroup",
    "WHERE 1=1 {0:nfq}",
};
const std::vector<std::string> kTenderTypeDenominationsSQL = {
    "SELECT TenderTypeDenomination.*",
    "FROM TenderTypeDenomination",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// Value: the card number, compared exactly.
// clang-format off
const std::vector<std::string> kTenderTypesByPrefixCardSQL = {
    "SELECT",
    "  TenderType.ID,",
    "  TenderType.Name,",
    "  TenderType.Code,",
    "  TenderType.RequireReference,",
    "  TenderType.GiveChange,",
    "  CreditCardPrefix.ID AS [CreditCardPrefix.ID],",
    "  CreditCardPrefix.Emitter,",
    "  CreditCardPrefix.Prefix,",
    "  CreditCardPrefix.Category",
    "FROM CreditCardPrefix",
    "INNER JOIN TenderType ON TenderType.ID=CreditCardPrefix.TenderTypeID",
    "WHERE CreditCardPrefix.Prefix={0:s} ",
};
// clang-format on

// Values: {0} the request's store, {1} the workstation, {2} and {3} the connection's
// identifier quotes (Order is a reserved word). The tender types without card prefix; the
// card tender types are chosen by the card number instead.
// clang-format off
const std::vector<std::string> kTenderTypesByWorkstationSQL = {
    "SELECT",
    "  COALESCE(TenderType.{2}Order{3}, 1000) AS [Order],",
    "  1 AS 'Type',",
    "  TenderType.ID,",
    "  TenderType.Name,",
    "  TenderType.Code,",
    "  WorkstationTenderType.Custom01,",
    "  TenderType.RequireReference,",
    "  TenderType.RequiresCardNumber,",
    "  TenderType.RequiresBankName,",
    "  TenderType.RequiresAuthorization,",
    "  TenderType.RequiresCheckNumber,",
    "  TenderType.RequiresTransferNumber,",
    "  TenderType.RequiresPaymentsNumber,",
    "  TenderType.AllowDonation,",
    "  TenderType.GiveChange,",
    "  TenderType.NotRefund,",
    "  TenderType.Surcharge,",
    "  TenderType.CurrencyID,",
    "  COALESCE(TenderType.TenderTypeGroupID, 0) AS [TenderTypeGroupID],",
    "  TenderType.MaxChangeAmount,",
    "  TenderType.RequiresPermission,",
    "  TenderType.RequiresFingerPrint,",
    "  TenderType.IsAmex,",
    "  TenderType.Picture",
    "FROM WorkstationTenderType",
    "INNER JOIN TenderType ON TenderType.ID=WorkstationTenderType.TenderTypeID",
    "INNER JOIN Currency ON Currency.ID=TenderType.CurrencyID",
    "LEFT JOIN CreditCardPrefix ON CreditCardPrefix.TenderTypeID=TenderType.ID",
    "WHERE",
    "  WorkstationTenderType.StoreID={0} AND",
    "  WorkstationTenderType.Machine={1:s} AND",
    "  CreditCardPrefix.TenderTypeID IS NULL",
    "ORDER BY 1, 2",
};

// The groups of the same tender types, with the columns of the query above so that the
// workstation can show both lists as one.
const std::vector<std::string> kTenderTypeGroupsByWorkstationSQL = {
    "SELECT DISTINCT",
    "  COALESCE(TenderTypeGroup.{2}Order{3}, 1000) AS [Order],",
    "  2 AS [Type],",
    "  TenderTypeGroup.ID,",
    "  TenderTypeGroup.Name,",
    "  '' AS Code,",
    "  '' AS Custom01,",
    "  0 AS RequireReference,",
    "  0 AS RequiresCardNumber,",
    "  0 AS RequiresBankName,",
    "  0 AS RequiresAuthorization,",
    "  0 AS RequiresCheckNumber,",
    "  0 AS RequiresTransferNumber,",
    "  0 AS RequiresPaymentsNumber,",
    "  0 AS AllowDonation,",
    "  0 AS GiveChange,",
    "  0 AS NotRefund,",
    "  0 AS Surcharge,",
    "  0 AS CurrencyID,",
    "  0 AS TenderTypeGroupID,",
    "  0 AS MaxChangeAmount,",
    "  0 AS RequiresPermission,",
    "  0 AS RequiresFingerPrint,",
    "  0 AS IsAmex,",
    "  TenderTypeGroup.Picture",
    "FROM WorkstationTenderType",
    "INNER JOIN TenderType ON TenderType.ID=WorkstationTenderType.TenderTypeID",
    "INNER JOIN Currency ON Currency.ID=TenderType.CurrencyID",
    "INNER JOIN TenderTypeGroup ON TenderTypeGroup.ID=TenderType.TenderTypeGroupID",
    "LEFT JOIN CreditCardPrefix ON CreditCardPrefix.TenderTypeID=TenderType.ID",
    "WHERE",
    "  WorkstationTenderType.StoreID={0} AND",
    "  WorkstationTenderType.Machine={1:s} AND",
    "  CreditCardPrefix.TenderTypeID IS NULL",
    "ORDER BY 1, 2",
};
// clang-format on

//! The two workstation lists: numbers as integers (MaxChangeAmount a float), Code and
//! Custom01 as texts of their widths, whatever a constant column makes of them.
const DataTypeRule kByWorkstationRules[] = {
    {"Order", FieldKind::Integer, 0},
    {"Type", FieldKind::Integer, 0},
    {"ID", FieldKind::Integer, 0},
    {"Code", FieldKind::WideString, 100},
    {"Custom01", FieldKind::WideString, 200},
    {"RequireReference", FieldKind::Integer, 0},
    {"RequiresCardNumber", FieldKind::Integer, 0},
    {"RequiresBankName", FieldKind::Integer, 0},
    {"RequiresAuthorization", FieldKind::Integer, 0},
    {"RequiresCheckNumber", FieldKind::Integer, 0},
    {"RequiresTransferNumber", FieldKind::Integer, 0},
    {"RequiresPaymentsNumber", FieldKind::Integer, 0},
    {"AllowDonation", FieldKind::Integer, 0},
    {"GiveChange", FieldKind::Integer, 0},
    {"NotRefund", FieldKind::Integer, 0},
    {"Surcharge", FieldKind::Integer, 0},
    {"CurrencyID", FieldKind::Integer, 0},
    {"TenderTypeGroupID", FieldKind::Integer, 0},
    {"MaxChangeAmount", FieldKind::Float, 0},
    {"RequiresPermission", FieldKind::Integer, 0},
    {"RequiresFingerPrint", FieldKind::Integer, 0},
    {"IsAmex", FieldKind::Integer, 0},
};

}  // namespace

// ---- registers ---------------------------------------------------------------------------------

Variant TPOSCash::GetRegisters(const std::string& filterStatement) {
  // The prepared filter is the only value and fills {0:nfq} after WHERE 1=1; every filter-based
  // query of this file works this way, reading through SelectLocal.
  return SelectLocal(kRegistersSQL, {PrepareFilterStatement(filterStatement)});
}

Variant TPOSCash::GetRegistersEx(const std::string& filterStatement) {
  return SelectLocal(kRegistersExSQL, {PrepareFilterStatement(filterStatement)});
}

Variant TPOSCash::GetRegisterActivities(const std::string& filterStatement) {
  return SelectLocal(kRegisterActivitiesSQL, {PrepareFilterStatement(filterStatement)});
}

// ---- close-outs, withdrawals, daily close-outs -------------------------------------------------

Variant TPOSCash::GetRegisterCloseOuts(const std::string& AFilterStatement, bool ARemoteData) {
  // ARemoteData goes to SelectLocalOrRemote unchanged; the SQL text and the prepared filter are
  // the same whichever database answers.
  return SelectLocalOrRemote(kRegisterCloseOutsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSCash::GetRegisterCloseOutDetails(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kRegisterCloseOutDetailsSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

Variant TPOSCash::GetRegisterCloseOutDetailsEx(const std::string& ARegisterCloseOutUUID, bool ARemoteData) {
  // The four values fill {0} to {3} in order, and the UUID is quoted through {0:s} rather than
  // prepared as a filter. Trace: take a close-out with one stored detail row and four activities:
  // type 29 with Amount -50, type 29 with Amount 50, type 8 with Amount -100, and type 37. The
  // result is the detail row, then 50 and 100; the +50 and type 37 rows drop out. Difference is
  // not negated. An activity whose DocumentStatusID is null also drops out, since NULL NOT IN (2)
  // is not true.
  return SelectLocalOrRemote(kRegisterCloseOutDetailsExSQL, {ARegisterCloseOutUUID, 29, 37, 2}, ARemoteData);
}

Variant TPOSCash::GetWithdrawals(const std::string& filterStatement) {
  return SelectLocal(kWithdrawalsSQL, {PrepareFilterStatement(filterStatement)});
}

Variant TPOSCash::GetDailyCloseOuts(const std::string& filterStatement) {
  return SelectLocal(kDailyCloseOutsSQL, {PrepareFilterStatement(filterStatement)});
}

// ---- tender types ------------------------------------------------------------------------------

Variant TPOSCash::GetTenderTypes(const std::string& filterStatement) {
  // Returns TenderType and Currency columns together, so the filter may name columns of either
  // table.
  return SelectLocal(kTenderTypesSQL, {PrepareFilterStatement(filterStatement)});
}

Variant TPOSCash::GetTenderTypeGroups(const std::string& filterStatement) {
  return SelectLocal(kTenderTypeGroupsSQL, {PrepareFilterStatement(filterStatement)});
}

Variant TPOSCash::GetTenderTypeDenominations(const std::string& filterStatement) {
  return SelectLocal(kTenderTypeDenominationsSQL, {PrepareFilterStatement(filterStatement)});
}

Variant TPOSCash::GetTenderTypesByPrefixCard(const std::string& number) {
  // The card number goes in as it is, not through PrepareFilterStatement. It matches only a
  // CreditCardPrefix row whose Prefix equals the whole text, and several prefix rows with that
  // text give several rows. A prefix row whose tender type is missing gives none, because of the
  // INNER JOIN.
  return SelectLocal(kTenderTypesByPrefixCardSQL, {number});
}

Variant TPOSCash::GetTenderTypesByWorkstation() {
  // The values fill {0} to {3} in order: the store and machine of the request, then the
  // connection's quote characters placed around Order. The LEFT JOIN with
  // CreditCardPrefix.TenderTypeID IS NULL keeps only tender types that have no prefix row at all.
  // Sorting by column 1 and then 2 gives a tender type with no Order the value 1000, so orders 5,
  // null and 20 come back as 5, 20, 1000. kByWorkstationRules fixes the field types of the result.
  return SelectLocal(kTenderTypesByWorkstationSQL, {StoreID(), Machine(), Connection().Prefix(), Connection().Sufix()},
                     kByWorkstationRules);
}

Variant TPOSCash::GetTenderTypeGroupsByWorkstation() {
  // The values and rules are the same as for the tender type list, so both results share column
  // names, types and order. DISTINCT gives one row per group, however many of the workstation's
  // tender types belong to it. The INNER JOIN on TenderTypeGroup leaves out tender types without a
  // group, so a group shows only when it holds at least one of the workstation's tender types
  // without a card prefix. Type 2, against 1 there, tells the rows apart once the lists are
  // merged.
  return SelectLocal(kTenderTypeGroupsByWorkstationSQL,
                     {StoreID(), Machine(), Connection().Prefix(), Connection().Sufix()}, kByWorkstationRules);
}

}  // namespace zant
