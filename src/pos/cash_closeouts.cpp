// Register close-outs and their cancellation, the close-out's ERP send status, the daily
// close-out of a workstation and the time clock close-out.

#include "common/business_rule_exception.h"
#include "common/date_time.h"
#include "common/util.h"
#include "pos/cash.h"
#include "pos/cash_support.h"
#include "pos/sales.h"
#include "service/write_pattern.h"

namespace zant {

using namespace cash;

namespace {

// Store option: when it is "1", a close-out is refused while sales on hold remain on the register.
constexpr int kNoCloseOutWithSalesOnHoldOption = 310;     // store
// Store option: when it is "1", cancelling a close-out sets Closed to 2 instead of 0.
constexpr int kReopenAsCancelledCloseOutOption = 311;     // store
// Global option: when it is "1", a close-out is refused while active sales have no CFDi document.
constexpr int kNoCloseOutWithoutFiscalDocOption = 22914;  // global
constexpr int kFolioSize = 100;
// Activity comments that match this marker have their whole comment replaced by "Folio: " plus the
// close-out's folio.
const char* const kFolioMarker = "<#Folio>";

// Values: the register, 1 (operations of sales), 3 and 7 (the statuses of an operation
// still on hold).
// clang-format off
const std::vector<std::string> kSalesOnHoldSQL = {
    "SELECT COUNT(*) FROM OperationOnHold WHERE",
    "  RegisterUUID={0:s} AND",
    "  [Type]={1} AND",
    "  DocumentStatusID IN ({2},{3})",
};
// clang-format on

// Values: the register, 1 (active).
// clang-format off
const std::vector<std::string> kSalesWithoutFiscalDocSQL = {
    "SELECT COUNT(*) FROM SaleDocument WHERE",
    "  SaleDocument.RegisterUUID={0:s} AND SaleDocument.DocumentStatusID IN ({1}) AND",
    "  COALESCE(SaleDocument.CFDiDocumentUUID, '') = '' ",
};
// clang-format on

// Values: the register, 1 (active document), 1 (active record).
// clang-format off
const std::vector<std::string> kActiveSalesCountSQL = {
    "SELECT COUNT(*) FROM SaleDocument WHERE RegisterUUID={0:s} AND DocumentStatusID={1} AND RecordStatusID={2}",
};
// clang-format on

// Values: "Folio: <folio>", the close-out, the marker as a LIKE pattern. The activities
// were queued when they were inserted in the same transaction.
// clang-format off
const std::vector<std::string> kFolioIntoCommentsSQL = {
    "UPDATE RegisterActivity SET Comment={0:s} WHERE RegisterCloseOutUUID={1:s} AND Comment LIKE {2:lk}",
};
// clang-format on

// Values: the register's tag, its UUID, 0 and 2 (the Closed values of an active opening).
// clang-format off
const std::vector<std::string> kOtherActiveOpeningsSQL = {
    "SELECT COUNT(*) FROM Register WHERE Tag={0:s} AND Closed IN ({2},{3}) AND UUID<>{1:s}",
};
// Reads every detail of a close-out, so each detail's withdrawal can be undone.
const std::vector<std::string> kCloseOutDetailsSQL = {
    "SELECT * FROM RegisterCloseOutDetail WHERE RegisterCloseOutUUID={0:s}",
};
// Reads the activities tied to one withdrawal, so their link to it can be cleared.
const std::vector<std::string> kWithdrawnActivitiesSQL = {
    "SELECT * FROM RegisterActivity WHERE WithdrawalUUID={0:s}",
};
// clang-format on

// Values: the row's UUID, store, workstation, the first and the last moment of today.
// clang-format off
const std::vector<std::string> kDailyCloseOutTodaySQL = {
    "SELECT COUNT(*) FROM DailyCloseOut",
    "WHERE StoreID={1}",
    "AND Workstation={2:s}",
    "AND UUID<>{0:s}",
    "AND CreationDate BETWEEN {3:s} AND {4:s}",
};
// Every sale of the store and workstation that has no daily close-out yet is assigned to this one,
// whatever its date.
const std::vector<std::string> kCoverSalesSQL = {
    "UPDATE SaleDocument SET DailyCloseOutUUID={0:s} WHERE StoreID={1} AND Workstation={2:s} AND "
    "COALESCE(DailyCloseOutUUID,'')=''",
};
// Values: now, the daily close-out.
const std::vector<std::string> kQueueCoveredSalesSQL = {
    "INSERT INTO [Sync]([UUID], [LastUpdate], [TableName], [Deleted])",
    "SELECT [UUID], {0:dt}, 'SALEDOCUMENT', 'F' FROM [SaleDocument] WHERE [DailyCloseOutUUID]={1:s}",
};
// Tells an earlier save of the same daily close-out from a new one.
const std::vector<std::string> kDailyCloseOutExistsSQL = {
    "SELECT COUNT(*) FROM DailyCloseOut WHERE UUID={0:s}",
};
// clang-format on

int Count(TDataBaseConnection& connection, const std::vector<std::string>& sql, const VariantArray& values) {
  // Runs a COUNT(*) query and returns the scalar as an int.
  return TUtil::VarToInt(connection.ExecuteScalar(sql, values));
}

int DocumentType(const DataSet& row) {
  return TUtil::VarToInt(row.Value("DocumentTypeID"));
}

}  // namespace

// ---- close-out ---------------------------------------------------------------------------------

void TPOSCash::SaveCloseOut(const Variant& ARegisterCloseOutData, const Variant& ARegisterCloseOutDetailData,
                            const Variant& ARegisterCloseOutDetailDenominationData,
                            const Variant& ARegisterActivityData, const Variant& ARegisterActivityDenominationData) {
  DataSet closeOut = OneRow(ARegisterCloseOutData, "SaveCloseOut");
  DataSet details = FromPacket(ARegisterCloseOutDetailData);
  DataSet detailDenominations = FromPacket(ARegisterCloseOutDetailDenominationData);
  DataSet activities = FromPacket(ARegisterActivityData);
  DataSet activityDenominations = FromPacket(ARegisterActivityDenominationData);

  // The checks and the save under one lock: no other write comes between them.
  TWriteLock lock(Connection());
  // Validation runs under the lock but before the transaction. A rejected close-out writes
  // nothing, including the activities in the same request.
  ValidateCloseOut(closeOut);
  WriteInTransaction([&] {
    // The activities are inserted first, in the same transaction, so the folio UPDATE below can
    // find their rows by RegisterCloseOutUUID.
    InternalSaveRegisterActivities(activities, activityDenominations);

    const int documentType = DocumentType(closeOut);
    // The close-out's folio and document concept both come from its document type, and they are
    // set before the insert.
    SetCell(closeOut, "Folio", Connection().GetFolio(StoreID(), Machine(), documentType), FieldKind::String,
            kFolioSize);
    SetCell(closeOut, "DocumentConceptID", Connection().GetDocumentConceptID(documentType), FieldKind::Integer);
    closeOut.Post();
    InsertQueued("RegisterCloseout", closeOut);
    // A keep-open close-out is saved but leaves its register open.
    if (documentType != kKeepOpenCloseOut) CloseRegister(closeOut);

    for (details.First(); !details.Eof(); details.Next()) InsertQueued("RegisterCloseoutDetail", details);
    for (detailDenominations.First(); !detailDenominations.Eof(); detailDenominations.Next())
      InsertQueued("RegisterCloseoutDetailDenomination", detailDenominations);

    // This must follow the folio assignment above. It rewrites the matching activity comments
    // inside the same transaction; the rows are not queued again here.
    Connection().Execute(kFolioIntoCommentsSQL,
                         {"Folio: " + Text(closeOut, "Folio"), Text(closeOut, "UUID"), kFolioMarker});
    InternalGenerateWithdrawal(Text(closeOut, "RegisterUUID"));
  });
}

void TPOSCash::ValidateCloseOut(const DataSet& closeOut) {
  // The save-date check applies to every close-out, including keep-open ones. The checks on held
  // sales and fiscal documents below are skipped for keep-open close-outs.
  TPOSSales(GetRID(), CentralLinkPtr()).ValidateSaveDate(closeOut);
  if (DocumentType(closeOut) == kKeepOpenCloseOut) return;
  const std::string registerUUID = Text(closeOut, "RegisterUUID");
  // The option must equal "1" exactly. Operations of type 1 with status 3 or 7 still on this
  // register reject the close-out with 1056.
  if (GetStoreOption(kNoCloseOutWithSalesOnHoldOption) == "1" &&
      Count(Connection(), kSalesOnHoldSQL, {registerUUID, 1, 3, 7}) > 0)
    throw EBusinessRuleException(1056);
  // Active sales with an empty CFDiDocumentUUID reject the close-out with 1075 while the global
  // option is "1".
  if (GetGlobalOption(kNoCloseOutWithoutFiscalDocOption) == "1" &&
      Count(Connection(), kSalesWithoutFiscalDocSQL, {registerUUID, kActiveStatus}) > 0)
    throw EBusinessRuleException(1075);
}

void TPOSCash::CloseRegister(const DataSet& closeOut) {
  const std::string registerUUID = Text(closeOut, "RegisterUUID");
  DataSet openingRow = RowByUUID(Connection(), "Register", registerUUID);
  if (openingRow.IsEmpty()) return;  // not known here: nothing to close
  Stamp(openingRow);
  openingRow.SetValue("ClosedUserID", closeOut.Value("CreationUserID"));
  // Closed becomes 1. The balance queries treat only 0 and 2 as open, so this register drops out
  // of them.
  openingRow.SetValue("Closed", 1);
  openingRow.SetValue("ClosedDate", Variant::FromDateTime(Now()));
  // SalesCount records how many active sales the register holds at this moment (document status 1,
  // record status 1).
  openingRow.SetValue("SalesCount", Count(Connection(), kActiveSalesCountSQL, {registerUUID, 1, 1}));
  openingRow.Post();
  UpdateQueued("Register", openingRow);
}

// ---- cancellation ------------------------------------------------------------------------------

void TPOSCash::CancelRegisterCloseOut(const std::string& ARegisterCloseOutUUID, const std::string& AComments) {
  WriteInTransaction([&] { InternalCancelRegisterCloseOut(ARegisterCloseOutUUID, AComments); });
}

void TPOSCash::InternalCancelRegisterCloseOut(const std::string& uuid, const std::string& comments) {
  DataSet closeOut = RowByUUID(Connection(), "RegisterCloseOut", uuid);
  // The checks run in this order: the close-out must exist (1032), must not be keep-open (1068),
  // and must not be cancelled already (1036); its opening must exist and be closed (1033).
  if (closeOut.IsEmpty()) throw EBusinessRuleException(1032);
  if (DocumentType(closeOut) == kKeepOpenCloseOut) throw EBusinessRuleException(1068);
  if (TUtil::VarToInt(closeOut.Value("DocumentStatusID")) == kCancelledStatus) throw EBusinessRuleException(1036);
  DataSet openingRow = RowByUUID(Connection(), "Register", Text(closeOut, "RegisterUUID"));
  // Any nonzero Closed value counts as closed here, so an opening left at 2 by an earlier
  // cancellation also passes.
  if (openingRow.IsEmpty() || TUtil::VarToInt(openingRow.Value("Closed")) == 0) throw EBusinessRuleException(1033);
  // Any other active opening of the same physical register forbids reopening this one.
  if (Count(Connection(), kOtherActiveOpeningsSQL, {openingRow.Value("Tag"), openingRow.Value("UUID"), 0, 2}) > 0)
    throw EBusinessRuleException(1034);

  // Both 0 and 2 count as open in the balance and other-openings queries. The store option only
  // picks which of the two values is stored.
  openingRow.SetValue("Closed", GetStoreOption(kReopenAsCancelledCloseOutOption) == "1" ? 2 : 0);
  openingRow.SetValue("ClosedUserID", Variant::Null());
  openingRow.Post();
  UpdateQueued("Register", openingRow);

  Stamp(closeOut);
  closeOut.SetValue("DocumentStatusID", kCancelledStatus);
  // The caller's comments replace the close-out's Comment.
  closeOut.SetValue("Comment", comments);
  closeOut.Post();
  UpdateQueued("RegisterCloseOut", closeOut);

  // Withdrawals are undone last, after the register and the close-out rows have been updated.
  CancelCloseOutWithdrawals(uuid);
}

void TPOSCash::CancelCloseOutWithdrawals(const std::string& closeOutUUID) {
  DataSet details = Connection().SelectDataSet(kCloseOutDetailsSQL, {closeOutUUID});
  for (details.First(); !details.Eof(); details.Next()) {
    const std::string withdrawalUUID = Text(details, "WithdrawalUUID");
    // Details without a withdrawal are left untouched.
    if (withdrawalUUID.empty()) continue;
    DataSet withdrawal = RowByUUID(Connection(), "Withdrawal", withdrawalUUID);
    // When the withdrawal row is missing, its activities are still released and the detail's
    // withdrawal fields are still cleared.
    if (!withdrawal.IsEmpty()) {
      Stamp(withdrawal);
      withdrawal.SetValue("DocumentStatusID", kCancelledStatus);
      withdrawal.Post();
      UpdateQueued("Withdrawal", withdrawal);
    }
    // The cash of the withdrawal is pending again.
    DataSet activities = Connection().SelectDataSet(kWithdrawnActivitiesSQL, {withdrawalUUID});
    for (activities.First(); !activities.Eof(); activities.Next()) {
      activities.SetValue("WithdrawalUUID", Variant::Null());
      Stamp(activities);
      activities.Post();
      UpdateQueued("RegisterActivity", activities);
    }
    // Clearing both the withdrawal's ID and its UUID leaves the detail as if no withdrawal had
    // been made.
    details.SetValue("WithdrawalID", Variant::Null());
    details.SetValue("WithdrawalUUID", Variant::Null());
    Stamp(details);
    details.Post();
    UpdateQueued("RegisterCloseOutDetail", details);
  }
}

// ---- ERP send status ---------------------------------------------------------------------------

void TPOSCash::UpdateCloseOutErpSendStatusID(const std::string& ARegisterCloseOutUUID, int AErpSendStatusID) {
  WriteInTransaction([&] {
    DataSet closeOut = RowByUUID(Connection(), "RegisterCloseOut", ARegisterCloseOutUUID);
    // An unknown close-out fails with 1032, the same error used when cancelling one.
    if (closeOut.IsEmpty()) throw EBusinessRuleException(1032);
    Stamp(closeOut);
    // The status value is stored as given; nothing here checks its range.
    closeOut.SetValue("ErpSendStatusID", AErpSendStatusID);
    closeOut.Post();
    UpdateQueued("RegisterCloseOut", closeOut);
  });
}

// ---- daily close-out ---------------------------------------------------------------------------

void TPOSCash::SaveDailyCloseOut(const Variant& ADailyCloseOutData) {
  DataSet dailyCloseOut = OneRow(ADailyCloseOutData, "SaveDailyCloseOut");
  const std::string uuid = Text(dailyCloseOut, "UUID");
  const int storeID = TUtil::VarToInt(dailyCloseOut.Value("StoreID"));
  const std::string workstation = Text(dailyCloseOut, "Workstation");
  WriteInTransaction([&] {
    TDataBaseConnection& connection = Connection();
    // Today runs from the formatted date up to 23:59:59.999. Another close-out of this store and
    // workstation in that range fails with 1003; this close-out's own UUID is left out, so it can
    // be saved again on the same day.
    const std::string today = FormatDate(Now());
    if (Count(connection, kDailyCloseOutTodaySQL, {uuid, storeID, workstation, today, today + " 23:59:59.999"}) > 0)
      throw EBusinessRuleException(1003);
    // Sales are assigned before they are queued, because the queue INSERT selects them by
    // DailyCloseOutUUID. It therefore also re-queues sales assigned by an earlier save of this
    // close-out.
    connection.Execute(kCoverSalesSQL, {uuid, storeID, workstation});
    connection.Execute(kQueueCoveredSalesSQL, {Variant::FromDateTime(Now()), uuid});
    // Saving an existing close-out again updates it instead of inserting a duplicate.
    if (Count(connection, kDailyCloseOutExistsSQL, {uuid}) > 0)
      UpdateQueued("DailyCloseOut", dailyCloseOut);
    else
      InsertQueued("DailyCloseOut", dailyCloseOut);
  });
}

// ---- time clock close-out ----------------------------------------------------------------------

void TPOSCash::SaveTimeClockCloseOut(const Variant& ATimeClockCloseOutData, const Variant& ATimeClockData) {
  DataSet closeOut = OneRow(ATimeClockCloseOutData, "SaveTimeClockCloseOut");
  DataSet clocks = FromPacket(ATimeClockData);
  WriteInTransaction([&] {
    // The folio comes from the time clock close-out's own document type, and it is set before the
    // insert.
    SetCell(closeOut, "Folio", Connection().GetFolio(StoreID(), Machine(), DocumentType(closeOut)), FieldKind::String,
            kFolioSize);
    closeOut.Post();
    InsertQueued("TimeClockCloseOut", closeOut);
    // Time clock rows are only updated and queued here; none are inserted.
    for (clocks.First(); !clocks.Eof(); clocks.Next()) UpdateQueued("TimeClock", clocks);
  });
}

}  // namespace zant
