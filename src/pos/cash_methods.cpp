// The method table of the cash registers: openings and activities, close-outs,
// withdrawals, the daily close-out, balances and the register and tender type queries.

#include "pos/cash.h"
#include "pos/pos_methods.h"
#include "rpc/method_binder.h"

namespace zant {

// Each entry pairs the name a workstation calls with a TPOSCash member and the names of the
// request parameters passed to it, in the member's parameter order. An entry given as {name,
// ParamType::Packet} takes that parameter as a packet; plain names carry no type here. Out
// parameters are not listed: GetPendingWithdrawalByRegister binds only ARegisterUUID although it
// also fills AMasterData and ADetailData. The two by-workstation queries take no parameters,
// because their store and machine come from the request's own context.
void RegisterCashMethods(MethodRegistry& registry) {
  // The whole table goes to the registry in one Add call. The quoted strings are the names callers
  // use, and the POS_ prefix and the group entry's spelling show they need not match the member
  // names. A member can be renamed by updating its pointer, but renaming a string changes what
  // workstations must send. Each name list must stay in step with its member's signature;
  // POS_SaveCloseOut alone takes five packets.
  registry.Add({
      Bind("POS_SaveRegisterActivity", &TPOSCash::SaveRegisterActivity,
           {{"registerData", ParamType::Packet}, {"registerActivityData", ParamType::Packet}}),
      Bind("POS_SaveOperationRegisterActivity", &TPOSCash::SaveOperationRegisterActivity,
           {{"ARegisterActivityData", ParamType::Packet}, {"ARegisterActivityDenominationData", ParamType::Packet}}),
      Bind("POS_CancelRegisterActivity", &TPOSCash::CancelRegisterActivity, {"ARegisterActivityUUID"}),
      Bind("POS_SaveCloseOut", &TPOSCash::SaveCloseOut,
           {{"ARegisterCloseOutData", ParamType::Packet},
            {"ARegisterCloseOutDetailData", ParamType::Packet},
            {"ARegisterCloseOutDetailDenominationData", ParamType::Packet},
            {"ARegisterActivityData", ParamType::Packet},
            {"ARegisterActivityDenominationData", ParamType::Packet}}),
      Bind("POS_CancelRegisterCloseOut", &TPOSCash::CancelRegisterCloseOut, {"ARegisterCloseOutUUID", "AComments"}),
      Bind("POS_UpdateCloseOutErpSendStatusID", &TPOSCash::UpdateCloseOutErpSendStatusID,
           {"ARegisterCloseOutUUID", "AErpSendStatusID"}),
      Bind("POS_SaveDailyCloseOut", &TPOSCash::SaveDailyCloseOut, {{"ADailyCloseOutData", ParamType::Packet}}),
      Bind("POS_SaveTimeClockCloseOut", &TPOSCash::SaveTimeClockCloseOut,
           {{"ATimeClockCloseOutData", ParamType::Packet}, {"ATimeClockData", ParamType::Packet}}),
      Bind("POS_GetPendingWithdrawalByRegister", &TPOSCash::GetPendingWithdrawalByRegister, {"ARegisterUUID"}),
      Bind("POS_GenerateWithdrawal", &TPOSCash::GenerateWithdrawal, {"ARegisterUUID"}),
      Bind("POS_GetTenderTypeMoneyBalance", &TPOSCash::GetTenderTypeMoneyBalance, {"ARegisterUUID"}),
      Bind("POS_GetRegisterBalance", &TPOSCash::GetRegisterBalance, {"ARegisterUUID"}),
      Bind("POS_GetRegisterBalanceByTenderType", &TPOSCash::GetRegisterBalanceByTenderType,
           {"ARegisterUUID", "ATenderTypeID"}),
      Bind("POS_GetTenderTypesCloseOut", &TPOSCash::GetTenderTypesCloseOut, {"ARegisterUUID"}),
      Bind("POS_GetRegisters", &TPOSCash::GetRegisters, {"filterStatement"}),
      Bind("POS_GetRegistersEx", &TPOSCash::GetRegistersEx, {"filterStatement"}),
      Bind("POS_GetRegisterActivities", &TPOSCash::GetRegisterActivities, {"filterStatement"}),
      Bind("POS_GetRegisterCloseOuts", &TPOSCash::GetRegisterCloseOuts, {"AFilterStatement", "ARemoteData"}),
      Bind("POS_GetRegisterCloseOutDetails", &TPOSCash::GetRegisterCloseOutDetails,
           {"AFilterStatement", "ARemoteData"}),
      Bind("POS_GetRegisterCloseOutDetailsEx", &TPOSCash::GetRegisterCloseOutDetailsEx,
           {"ARegisterCloseOutUUID", "ARemoteData"}),
      Bind("POS_GetWithdrawals", &TPOSCash::GetWithdrawals, {"filterStatement"}),
      Bind("POS_GetDailyCloseOuts", &TPOSCash::GetDailyCloseOuts, {"filterStatement"}),
      Bind("POS_GetTenderTypes", &TPOSCash::GetTenderTypes, {"filterStatement"}),
      Bind("POS_GetTenderTypeGroups", &TPOSCash::GetTenderTypeGroups, {"filterStatement"}),
      Bind("POS_GetTenderTypeDenominations", &TPOSCash::GetTenderTypeDenominations, {"filterStatement"}),
      Bind("POS_GetTenderTypesByPrefixCard", &TPOSCash::GetTenderTypesByPrefixCard, {"number"}),
      Bind("POS_GetTenderTypesByWorkstation", &TPOSCash::GetTenderTypesByWorkstation, {}),
      // The wire name's spelling is the workstations' contract.
      Bind("POS_GetTenderTypeGrroupsByWorkstation", &TPOSCash::GetTenderTypeGroupsByWorkstation, {}),
  });
}

}  // namespace zant
