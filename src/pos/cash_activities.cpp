// Register openings, cash activities with their denominations, and the cancellation of an
// activity; the row writes every cash operation shares.

#include <algorithm>
#include <array>

#include "common/business_rule_exception.h"
#include "common/date_time.h"
#include "common/util.h"
#include "pos/cash.h"
#include "pos/cash_support.h"

namespace zant {

using namespace cash;

namespace {

//! The activity types that may be cancelled.
constexpr std::array<int, 5> kCancellableActivities = {22, 23, 38, 44, 48};

// Width given to every Folio cell this file creates or sets, whether for an opening or for an
// activity batch.
constexpr int kFolioSize = 100;

//! 1000 when the current activity has no tender type.
void CheckTenderType(const DataSet& activity) {
  // Each activity passes this check before it is written, so a batch with one zero tender type
  // fails with error 1000.
  if (TUtil::VarToInt(activity.Value("TenderTypeID")) == 0) throw EBusinessRuleException(1000);
}

//! The receiving side of a transfer between registers.
bool IsTransferReceipt(const DataSet& activity) {
  // Only a transfer row with a positive Amount is a receipt; the sending side, with a zero or
  // negative amount, gets its own folio like any other activity.
  return TUtil::VarToInt(activity.Value("DocumentTypeID")) == kTransferActivity &&
         TUtil::VarToExtended(activity.Value("Amount")) > 0;
}

}  // namespace

// ---- rows written by every cash operation --------------------------------------------------

void TPOSCash::InsertQueued(const std::string& table, const DataSet& row) {
  // Each insert is followed by a sync entry keyed by the row's UUID, so every row written through
  // here is also queued.
  Connection().Insert(table, row);
  Connection().AddToSync(table, Text(row, "UUID"));
}

// Same pairing as InsertQueued: the update, then a sync entry under the row's UUID.
void TPOSCash::UpdateQueued(const std::string& table, const DataSet& row) {
  Connection().Update(table, row);
  Connection().AddToSync(table, Text(row, "UUID"));
}

// Callers stamp before Post, so the last-update time and user are part of the row that gets
// written and queued.
void TPOSCash::Stamp(DataSet& row) {
  row.SetValue("LastUpdate", Variant::FromDateTime(Now()));
  row.SetValue("LastUpdateUserID", UserID());
}

// ---- opening ---------------------------------------------------------------------------------

void TPOSCash::SaveRegisterActivity(const Variant& registerData, const Variant& registerActivityData) {
  DataSet registerRow = OneRow(registerData, "SaveRegisterActivity");
  DataSet activity = OneRow(registerActivityData, "SaveRegisterActivity");
  // Both checks run before the transaction starts, so a rejected opening writes nothing. A zero
  // exchange rate fails with 1004, and the rejected rate is passed to the exception.
  CheckTenderType(activity);
  if (TUtil::VarToExtended(activity.Value("ExchangeRate")) == 0)
    throw EBusinessRuleException(1004, {activity.Value("ExchangeRate")});

  // The register row is inserted before its opening activity, and both are written inside the same
  // WriteInTransaction call.
  WriteInTransaction([&] {
    InsertQueued("Register", registerRow);
    const int documentType = TUtil::VarToInt(activity.Value("DocumentTypeID"));
    // The folio is drawn from the connection for this store, machine and the activity's document
    // type, then written as a String cell of kFolioSize.
    SetCell(activity, "Folio", Connection().GetFolio(StoreID(), Machine(), documentType), FieldKind::String,
            kFolioSize);
    // Post stores the folio in the row before the row is inserted, so the insert carries the new
    // folio.
    activity.Post();
    InsertQueued("RegisterActivity", activity);
  });
}

// ---- activities ------------------------------------------------------------------------------

void TPOSCash::SaveOperationRegisterActivity(const Variant& ARegisterActivityData,
                                             const Variant& ARegisterActivityDenominationData) {
  DataSet activities = FromPacket(ARegisterActivityData);
  DataSet denominations = FromPacket(ARegisterActivityDenominationData);
  // The whole batch, activities and denominations, is saved inside one WriteInTransaction call.
  WriteInTransaction([&] { InternalSaveRegisterActivities(activities, denominations); });
}

void TPOSCash::InternalSaveRegisterActivities(DataSet& activities, DataSet& denominations) {
  // An empty activity packet returns at once, so its denominations are not inserted either.
  if (activities.IsEmpty()) return;
  // The Folio column is added when the packet lacks it, so the SetValue calls below have a field
  // to write.
  if (activities.FindField("Folio") < 0) CreateField(activities, FieldKind::String, "Folio", kFolioSize);
  std::string previousFolio;
  // Row order matters: a receipt copies the folio of the row just before it. For rows [send −100,
  // receive +100], the send row gets a new folio F and the receive row gets F too.
  for (activities.First(); !activities.Eof(); activities.Next()) {
    CheckTenderType(activities);
    if (IsTransferReceipt(activities)) {
      // Both sides of a transfer carry one folio; the money may only go to an open register.
      activities.SetValue("Folio", previousFolio);
      // Any nonzero closed state of the receiving register rejects the batch with 1066.
      if (RegisterClosedState(Connection(), Text(activities, "RegisterUUID")) != 0) throw EBusinessRuleException(1066);
    }
    // Rows that arrive with a folio keep it. A receipt with no row before it has an empty
    // previousFolio, so it also lands here and gets a new folio.
    if (Text(activities, "Folio").empty()) {
      const int documentType = TUtil::VarToInt(activities.Value("DocumentTypeID"));
      activities.SetValue("Folio", Connection().GetFolio(StoreID(), Machine(), documentType));
    }
    activities.Post();
    // Every row updates previousFolio, not only transfers, so a receipt always pairs with the row
    // directly before it.
    previousFolio = Text(activities, "Folio");
    InsertQueued("RegisterActivity", activities);
  }
  // Denominations are inserted after all the activities, as they come, with no checks of their
  // own.
  for (denominations.First(); !denominations.Eof(); denominations.Next())
    InsertQueued("RegisterActivityDenomination", denominations);
}

// ---- cancellation ----------------------------------------------------------------------------

void TPOSCash::CancelRegisterActivity(const std::string& ARegisterActivityUUID) {
  WriteInTransaction([&] { InternalCancelRegisterActivity(ARegisterActivityUUID); });
}

void TPOSCash::InternalCancelRegisterActivity(const std::string& uuid) {
  // The checks run in this order: the row must exist (1070), its type must be in
  // kCancellableActivities (1071), it must not be cancelled already (1072), and its register must
  // not be closed (1073).
  DataSet activity = RowByUUID(Connection(), "RegisterActivity", uuid);
  if (activity.IsEmpty()) throw EBusinessRuleException(1070);
  const int documentType = TUtil::VarToInt(activity.Value("DocumentTypeID"));
  if (std::find(kCancellableActivities.begin(), kCancellableActivities.end(), documentType) ==
      kCancellableActivities.end())
    throw EBusinessRuleException(1071);
  if (TUtil::VarToInt(activity.Value("DocumentStatusID")) == kCancelledStatus) throw EBusinessRuleException(1072);
  const int closed = RegisterClosedState(Connection(), Text(activity, "RegisterUUID"));
  // Only the closed states 1 and 2 block a cancellation; 0 and any other value let it through.
  if (closed == 1 || closed == 2) throw EBusinessRuleException(1073);

  // The row is stamped, then marked cancelled, then updated and queued; it is never deleted, so
  // balance queries drop it by its status.
  Stamp(activity);
  activity.SetValue("DocumentStatusID", kCancelledStatus);
  activity.Post();
  UpdateQueued("RegisterActivity", activity);
}

}  // namespace zant
