// Cash pending withdrawal and the withdrawal documents that take it: cash taken out of an
// open register (activities of type 8) and the counted cash of close-outs stay pending
// until a withdrawal per tender type links them.

#include <vector>

#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/util.h"
#include "data/data_type_rules_scope.h"
#include "pos/cash.h"
#include "pos/cash_support.h"

namespace zant {

using namespace cash;

namespace {

// The pending rows, as the derived table RA of the two queries below. Values: {0} the
// register, {1} 8 (cash taken out), {2} 2 (cancelled). Cash taken out is negative on its
// activity and counts positive here; close-outs count only their cash-like tenders.
// clang-format off
const std::vector<std::string> kPendingRowsSQL = {
    "  SELECT",
    "    RA.UUID                    AS [RegisterActivity.UUID],",
    "    ''                         AS [RegisterCloseOutDetail.UUID],",
    "    RA.CreationDate            AS CreationDate,",
    "    RA.RegisterUUID            AS RegisterUUID,",
    "    RA.Folio                   AS Folio,",
    "    RA.TenderTypeID            AS TenderTypeID,",
    "    RA.Amount * -1             AS Amount,",
    "    RA.ActualAmount * -1       AS ActualAmount,",
    "    RA.ExchangeRate            AS ExchangeRate,",
    "    RA.StoreExchangeRate       AS StoreExchangeRate",
    "  FROM RegisterActivity RA",
    "  WHERE",
    "    RA.RegisterUUID={0:s} AND",
    "    RA.DocumentTypeID={1} AND",
    "    COALESCE(RA.DocumentStatusID, 0)<>{2} AND",
    "    COALESCE(RA.WithdrawalUUID, '')=''",
    "  UNION ALL",
    "  SELECT",
    "    '',",
    "    RCOD.UUID,",
    "    RCO.CreationDate,",
    "    RCO.RegisterUUID,",
    "    RCO.Folio,",
    "    RCOD.TenderTypeID,",
    "    RCOD.Amount,",
    "    RCOD.ActualAmount,",
    "    RCOD.ExchangeRate,",
    "    RCOD.StoreExchangeRate",
    "  FROM RegisterCloseOutDetail RCOD",
    "  INNER JOIN RegisterCloseOut RCO ON RCO.UUID=RCOD.RegisterCloseOutUUID",
    "  INNER JOIN TenderType TT ON TT.ID=RCOD.TenderTypeID",
    "  WHERE",
    "    RCO.RegisterUUID={0:s} AND",
    "    COALESCE(RCO.DocumentStatusID, 0)<>{2} AND",
    "    COALESCE(RCOD.WithdrawalUUID, '')='' AND",
    "    TT.GiveChange=1",
};

// One row per tender type. Every non-aggregated column is grouped, as every dialect requires.
const std::vector<std::string> kPendingMasterHead = {
    "SELECT",
    "  RA.TenderTypeID,",
    "  C.ID                                AS [Currency.ID],",
    "  TT.Name                             AS [TenderType.Name],",
    "  C.Name                              AS [Currency.Name],",
    "  ROUND(SUM(RA.Amount), 6)            AS [Amount],",
    "  ROUND(SUM(RA.ActualAmount), 6)      AS [ActualAmount],",
    "  AVG(RA.ExchangeRate)                AS [ExchangeRate],",
    "  AVG(RA.StoreExchangeRate)           AS [StoreExchangeRate]",
    "FROM (",
};
// The joins are INNER here, so a pending activity whose tender type or currency is missing is left
// out of the master, while the detail, with only LEFT joins, still lists it. GenerateWithdrawal
// links only detail rows whose tender type appears in the master, so such a row stays pending. AVG
// gives one rate per tender type when the rows' rates differ.
const std::vector<std::string> kPendingMasterTail = {
    ") RA",
    "INNER JOIN TenderType TT ON TT.ID=RA.TenderTypeID",
    "INNER JOIN Currency C ON C.ID=TT.CurrencyID",
    "GROUP BY",
    "  RA.TenderTypeID,",
    "  C.ID,",
    "  TT.Name,",
    "  C.Name",
    "ORDER BY",
    "  RA.TenderTypeID",
};

// One row per pending row, with the name of the register's cashier.
const std::vector<std::string> kPendingDetailHead = {
    "SELECT",
    "  RA.[RegisterActivity.UUID]         AS [RegisterActivity.UUID],",
    "  RA.[RegisterCloseOutDetail.UUID]   AS [RegisterCloseOutDetail.UUID],",
    "  RA.CreationDate,",
    "  P.Name                             AS [Name],",
    "  RA.RegisterUUID,",
    "  RA.Folio,",
    "  RA.TenderTypeID,",
    "  RA.Amount,",
    "  RA.ActualAmount",
    "FROM (",
};
// The LEFT joins keep every pending row even when the register, its cashier or the cashier's
// person is missing, with Name then null.
const std::vector<std::string> kPendingDetailTail = {
    ") RA",
    "LEFT JOIN Register R ON R.UUID=RA.RegisterUUID",
    "LEFT JOIN [User] U ON U.ID=R.CashierUserID",
    "LEFT JOIN Person P ON P.ID=U.PersonID",
    "ORDER BY",
    "  RA.TenderTypeID",
};

// Values: the withdrawal, the pending row.
const std::vector<std::string> kLinkActivitySQL = {
    "UPDATE RegisterActivity SET WithdrawalUUID={0:s} WHERE UUID={1:s}",
};
// Both links set WithdrawalUUID, which is what takes a row out of the pending queries: those keep
// only rows whose WithdrawalUUID is null or ''.
const std::vector<std::string> kLinkCloseOutDetailSQL = {
    "UPDATE RegisterCloseOutDetail SET WithdrawalUUID={0:s} WHERE UUID={1:s}",
};
// clang-format on

//! The pending UUIDs are texts in every dialect (an empty literal in half of the rows), and
//! the money columns floats whatever a dialect makes of a sum.
const DataTypeRule kPendingRules[] = {
    {"RegisterCloseOutDetail.UUID", FieldKind::String, 36},
    {"RegisterActivity.UUID", FieldKind::String, 36},
    {"Amount", FieldKind::Float, 0},
    {"ActualAmount", FieldKind::Float, 0},
    {"ExchangeRate", FieldKind::Float, 0},
    {"StoreExchangeRate", FieldKind::Float, 0},
};

// Builds one statement by placing kPendingRowsSQL between a head ending in "FROM (" and a tail
// starting with ") RA". The master and detail queries therefore read the same pending rows and
// take the same three values.
std::vector<std::string> Around(const std::vector<std::string>& head, const std::vector<std::string>& tail) {
  std::vector<std::string> lines = head;
  lines.insert(lines.end(), kPendingRowsSQL.begin(), kPendingRowsSQL.end());
  lines.insert(lines.end(), tail.begin(), tail.end());
  return lines;
}

const std::vector<std::string>& PendingMasterSQL() {
  // A function-local static, built on first use and kept for the life of the program; C++ makes
  // its initialisation thread-safe, so the returned reference stays valid.
  static const std::vector<std::string> lines = Around(kPendingMasterHead, kPendingMasterTail);
  return lines;
}

const std::vector<std::string>& PendingDetailSQL() {
  static const std::vector<std::string> lines = Around(kPendingDetailHead, kPendingDetailTail);
  return lines;
}

}  // namespace

void TPOSCash::InternalGetPendingWithdrawal(const std::string& registerUUID, DataSet& master, DataSet& detail) {
  // The type rules are held for both selects. This gives the UUID columns, which hold an empty
  // literal in one branch of the union, and the money columns the same types in master and detail.
  TDataTypeRulesScope typed(Connection(), kPendingRules);
  // One value list serves both statements, since both embed the same derived table with {0}, {1}
  // and {2}.
  const VariantArray values{registerUUID, kCashOutActivity, kCancelledStatus};
  master = Connection().SelectDataSet(PendingMasterSQL(), values);
  detail = Connection().SelectDataSet(PendingDetailSQL(), values);
}

void TPOSCash::GetPendingWithdrawalByRegister(const std::string& ARegisterUUID, Variant& AMasterData,
                                              Variant& ADetailData) {
  // Both selects and the conversion to packets run inside ReadLocked; the lambda ignores the
  // connection it is handed and uses Connection().
  ReadLocked([&](TDataBaseConnection&) {
    DataSet master, detail;
    InternalGetPendingWithdrawal(ARegisterUUID, master, detail);
    AMasterData = ToPacket(master);
    ADetailData = ToPacket(detail);
  });
}

void TPOSCash::GenerateWithdrawal(const std::string& ARegisterUUID) {
  // Reading the pending rows, creating the withdrawals and linking the rows all happen in one
  // WriteInTransaction call, so the rows linked are the ones this same call read.
  WriteInTransaction([&] { InternalGenerateWithdrawal(ARegisterUUID); });
}

void TPOSCash::InternalGenerateWithdrawal(const std::string& registerUUID) {
  DataSet master, detail;
  InternalGetPendingWithdrawal(registerUUID, master, detail);
  // WHERE 1=0 returns no row but every Withdrawal column, giving an empty dataset to append to.
  DataSet withdrawal = Connection().SelectDataSet("SELECT * FROM Withdrawal WHERE 1=0");
  // One withdrawal per master row, that is, per tender type. Trace: cash taken out as an activity
  // of -100 and a close-out detail of 250, both of tender type 1, give one withdrawal with Amount
  // 350 and link both rows to it.
  for (master.First(); !master.Eof(); master.Next()) {
    const int tenderType = TUtil::VarToInt(master.Value("TenderTypeID"));
    withdrawal.Append();
    InitDataSetValues(withdrawal);
    withdrawal.SetValue("CreationUserID", UserID());
    withdrawal.SetValue("LastUpdateUserID", UserID());
    withdrawal.SetValue("RegisterUUID", registerUUID);
    withdrawal.SetValue("DocumentTypeID", kWithdrawalDocument);
    // Each withdrawal gets its own folio, asked for inside the loop.
    withdrawal.SetValue("Folio", Connection().GetFolio(StoreID(), Machine(), kWithdrawalDocument));
    withdrawal.SetValue("DocumentConceptID", Connection().GetDocumentConceptID(kWithdrawalDocument));
    withdrawal.SetValue("DocumentStatusID", kActiveStatus);
    withdrawal.SetValue("TenderTypeID", tenderType);
    withdrawal.SetValue("CurrencyID", master.Value("Currency.ID"));
    withdrawal.SetValue("ExchangeRate", master.Value("ExchangeRate"));
    withdrawal.SetValue("StoreExchangeRate", master.Value("StoreExchangeRate"));
    // Money rounds again to 6 decimals after the sum passes through a double, matching the ROUND
    // in the master query.
    withdrawal.SetValue("Amount", Money(TUtil::VarToExtended(master.Value("Amount"))));
    withdrawal.SetValue("ActualAmount", Money(TUtil::VarToExtended(master.Value("ActualAmount"))));
    withdrawal.SetValue("Comment", Variant::Null());
    withdrawal.SetValue("ErpSendStatusID", kToBeSentErpStatus);
    withdrawal.SetValue("ErpSendDate", Variant::Null());
    withdrawal.SetValue("ErpDocumentID", Variant::Null());
    withdrawal.Post();
    InsertQueued("Withdrawal", withdrawal);

    // The UUID is read back after Post and InsertQueued; none of the values set above is UUID.
    const std::string withdrawalUUID = Text(withdrawal, "UUID");
    // The detail is scanned from its start for each tender type, and rows of other tender types
    // are skipped.
    for (detail.First(); !detail.Eof(); detail.Next()) {
      if (TUtil::VarToInt(detail.Value("TenderTypeID")) != tenderType) continue;
      const std::string activity = Text(detail, "RegisterActivity.UUID");
      const std::string closeOutDetail = Text(detail, "RegisterCloseOutDetail.UUID");
      // Each pending row comes from one branch of the union, which sets the other UUID to '', so
      // one of these two tests picks the table to update; Text also reads a null as "".
      if (!activity.empty()) {
        Connection().Execute(kLinkActivitySQL, {withdrawalUUID, activity});
        // Each link is also queued with AddToSync under its table name, right after its update.
        Connection().AddToSync("RegisterActivity", activity);
      } else if (!closeOutDetail.empty()) {
        Connection().Execute(kLinkCloseOutDetailSQL, {withdrawalUUID, closeOutDetail});
        Connection().AddToSync("RegisterCloseOutDetail", closeOutDetail);
      }
    }
  }
}

}  // namespace zant
