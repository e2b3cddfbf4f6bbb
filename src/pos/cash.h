#pragma once
// TPOSCash: the money of a register opening. A cashier opens a register (a Register row
// and its opening activity), records cash activities on it (fund, withdrawals, transfers
// between registers, other movements, with their counted denominations), cancels some of
// them, and closes it with a close-out that carries the counted amount per tender type.
// Cash taken out (activities of type 8 and the cash tenders of close-outs) stays pending
// until a withdrawal document per tender type takes it. A workstation ends its day with a
// daily close-out that marks the sales it covers. The balance queries give what the
// register holds per tender type before a close-out.
//
// Every written row is queued for upload (AddToSync). Every save runs under the write
// pattern: all or nothing, business-rule errors leave nothing written. Money is summed
// and returned rounded to 6 decimals (the scale of the decimal dialect), so that every
// dialect adds the same cents up the same way.

#include <string>

#include "common/dataset.h"
#include "common/variant.h"
#include "pos/pos.h"

namespace zant {

class TPOSCash : public TPOS {
 public:
  using TPOS::TPOS;

  // ==== register openings and activities (cash_activities.cpp) ===========================

  //! Opens a register: inserts the register row of `registerData` and the activity row of
  //! `registerActivityData` (the current row of each), the activity numbered with the next
  //! folio of its document type whatever it carried. Raises 1000 for tender type 0 and
  //! 1004 for exchange rate 0 before anything is written.
  void SaveRegisterActivity(const Variant& registerData, const Variant& registerActivityData);
  //! Stores cash activities and their denominations (InternalSaveRegisterActivities).
  void SaveOperationRegisterActivity(const Variant& ARegisterActivityData,
                                     const Variant& ARegisterActivityDenominationData);
  //! Marks an activity cancelled. Raises 1070 (unknown), 1071 (a type that cannot be
  //! cancelled), 1072 (already cancelled), 1073 (its register is closed).
  void CancelRegisterActivity(const std::string& ARegisterActivityUUID);
  //! The worker of CancelRegisterActivity, also run by the sale cancellation for the
  //! activities of the sale. REQUIRES: the caller's write transaction; never commits.
  void InternalCancelRegisterActivity(const std::string& uuid);

  // ==== close-outs (cash_closeouts.cpp) ===================================================

  //! Stores a close-out with its per-tender details and denominations and the activities
  //! sent with it, closes its register (except type 47, a close-out that leaves it open)
  //! and turns the register's pending cash into withdrawals, in one transaction. Before it:
  //! the close-out may not precede the register's opening (code 0), nor (options 310 and
  //! 22914, not for type 47) leave sales on hold (1056) or without fiscal document (1075).
  void SaveCloseOut(const Variant& ARegisterCloseOutData, const Variant& ARegisterCloseOutDetailData,
                    const Variant& ARegisterCloseOutDetailDenominationData, const Variant& ARegisterActivityData,
                    const Variant& ARegisterActivityDenominationData);
  //! Cancels a close-out: the register reopens (Closed 0, or 2 with store option 311), the
  //! close-out's withdrawals are cancelled and their cash is pending again. Raises 1032
  //! (unknown), 1068 (type 47), 1036 (already cancelled), 1033 (register not closed), 1034
  //! (another opening of the same register tag is active).
  void CancelRegisterCloseOut(const std::string& ARegisterCloseOutUUID, const std::string& AComments);
  //! Sets the close-out's ErpSendStatusID. Raises 1032 for an unknown close-out.
  void UpdateCloseOutErpSendStatusID(const std::string& ARegisterCloseOutUUID, int AErpSendStatusID);
  //! Stores a workstation's end of day (inserted, or updated when its UUID is known) and
  //! links every sale of the workstation not yet covered to it. Raises 1003 when another
  //! daily close-out of the workstation was made today.
  void SaveDailyCloseOut(const Variant& ADailyCloseOutData);
  //! Inserts the time clock close-out with the next folio of its document type and updates
  //! every time clock row of the second packet.
  void SaveTimeClockCloseOut(const Variant& ATimeClockCloseOutData, const Variant& ATimeClockData);

  // ==== withdrawals (cash_withdrawals.cpp) =================================================

  //! The register's cash pending withdrawal: one master row per tender type (sums) and its
  //! source rows (type-8 activities with their amounts negated, close-out details of cash
  //! tenders). Read pattern.
  void GetPendingWithdrawalByRegister(const std::string& ARegisterUUID, Variant& AMasterData, Variant& ADetailData);
  //! Makes one withdrawal (document type 43) per tender type of the pending cash and links
  //! its source rows to it. Write pattern.
  void GenerateWithdrawal(const std::string& ARegisterUUID);

  // ==== balances (cash_balances.cpp) ========================================================

  //! Per tender type (ID, Name, GiveChange, Amount, ActualAmount) what an open register
  //! holds: its activities not cancelled, its sale payments and store credits used whose
  //! sale is not cancelled, its store credit payments. A closed register has no rows.
  Variant GetTenderTypeMoneyBalance(const std::string& ARegisterUUID);
  //! The Amount of the cash-like tender types (GiveChange 1) of the balance; 0 when none.
  double GetRegisterBalance(const std::string& ARegisterUUID);
  //! The Amount of one tender type of the balance; 0 when it has none.
  double GetRegisterBalanceByTenderType(const std::string& ARegisterUUID, int ATenderTypeID);
  //! The tender types to count at close-out that moved money in the register, with their
  //! totals, exchange rate and the workstation's bank account; store option 309 lists codes
  //! left out.
  Variant GetTenderTypesCloseOut(const std::string& ARegisterUUID);

  // ==== register and tender type queries (cash_queries.cpp) ===================================

  Variant GetRegisters(const std::string& filterStatement);
  //! Registers with their store's number and cashier's login.
  Variant GetRegistersEx(const std::string& filterStatement);
  Variant GetRegisterActivities(const std::string& filterStatement);
  Variant GetRegisterCloseOuts(const std::string& AFilterStatement, bool ARemoteData);
  Variant GetRegisterCloseOutDetails(const std::string& AFilterStatement, bool ARemoteData);
  //! The close-out's details and, negated, the activities attached to it.
  Variant GetRegisterCloseOutDetailsEx(const std::string& ARegisterCloseOutUUID, bool ARemoteData);
  Variant GetWithdrawals(const std::string& filterStatement);
  Variant GetDailyCloseOuts(const std::string& filterStatement);
  //! Tender types with their currency's columns.
  Variant GetTenderTypes(const std::string& filterStatement);
  Variant GetTenderTypeGroups(const std::string& filterStatement);
  Variant GetTenderTypeDenominations(const std::string& filterStatement);
  //! Tender types whose card prefix is exactly `number`.
  Variant GetTenderTypesByPrefixCard(const std::string& number);
  //! The workstation's tender types without card prefix, in their order.
  Variant GetTenderTypesByWorkstation();
  //! The groups of those tender types, as rows that line up with them.
  Variant GetTenderTypeGroupsByWorkstation();

 private:
  //! Stores the activity rows in order, then every denomination row. The receiving row of
  //! a transfer (type 27, positive amount) takes the folio of the row before it and raises
  //! 1066 when its register is closed; a row without folio gets the next one of its type.
  //! Raises 1000 for tender type 0. REQUIRES: the caller's write transaction.
  void InternalSaveRegisterActivities(DataSet& activities, DataSet& denominations);
  //! REQUIRES: the caller's write transaction (as every Internal worker here).
  void InternalCancelRegisterCloseOut(const std::string& uuid, const std::string& comments);
  //! The pending cash of the register (see GetPendingWithdrawalByRegister). REQUIRES: the
  //! caller holds the read or write pattern.
  void InternalGetPendingWithdrawal(const std::string& registerUUID, DataSet& master, DataSet& detail);
  void InternalGenerateWithdrawal(const std::string& registerUUID);

  //! The close-out checks made under the lock before its transaction.
  void ValidateCloseOut(const DataSet& closeOut);
  //! Closes the register of a close-out (its user, date, count of active sales).
  void CloseRegister(const DataSet& closeOut);
  //! Cancels the withdrawals that the close-out's details point at and unlinks their rows.
  void CancelCloseOutWithdrawals(const std::string& closeOutUUID);
  //! Inserts the current row into `table` and queues it.
  void InsertQueued(const std::string& table, const DataSet& row);
  //! Updates the current row of `table` and queues it.
  void UpdateQueued(const std::string& table, const DataSet& row);
  //! Sets LastUpdate (now) and LastUpdateUserID (the requesting user) of the current row.
  void Stamp(DataSet& row);
};

}  // namespace zant
