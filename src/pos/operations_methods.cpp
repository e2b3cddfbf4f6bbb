// The method table of the smaller store operations.

#include "pos/operations.h"
#include "pos/pos_methods.h"
#include "rpc/method_binder.h"

namespace zant {

void RegisterOperationMethods(MethodRegistry& registry) {
  registry.Add({
      Bind("POS_SaveOperationOnHold", &TPOSOperations::SaveOperationOnHold,
           {{"AOperationOnHoldData", ParamType::Packet}, {"AOperationonHoldDetailData", ParamType::Packet}}),
      Bind("POS_UpdateOperationOnHold", &TPOSOperations::UpdateOperationOnHold,
           {{"AOperationOnHoldData", ParamType::Packet},
            {"AOperationonHoldDetailData", ParamType::Packet},
            {"AOperationonHoldDetailDeletedData", ParamType::Packet}}),
      Bind("POS_RemoveOperationOnHold", &TPOSOperations::RemoveOperationOnHold, {"AOperationOnHoldUUID"}),
      Bind("POS_SaveLabels", &TPOSOperations::SaveLabel, {{"labelsData", ParamType::Packet}}),
      Bind("POS_CleanLabel", &TPOSOperations::CleanLabel, {"AStoreID", "AWorkstation"}),
      Bind("POS_SavePassword", &TPOSOperations::SavePassword, {"userID", "password"}),
      Bind("POS_SaveItemCombination", &TPOSOperations::SaveItemCombination,
           {{"itemCombinationData", ParamType::Packet}}),
      Bind("POS_LDICreateLog", &TPOSOperations::LDICreateLog, {"ATrxType", "ATrxSubtype", "AAmount"}),
      Bind("POS_LDIUpdateLog", &TPOSOperations::LDIUpdateLog,
           {"ALDILogUUID", "ASaleDocumentPaymentUUID", "ASent", "AReceived", "AResponseCode", "AResponseText",
            "AAuthorization", "ATrxId", "AVoidUserID", "AOriginLogUUID"}),
      Bind("POS_MITAddLog", &TPOSOperations::MITAddLog, {"AJSONData"}),
      Bind("POS_SavePerson", &TPOSOperations::SavePerson, {{"personData", ParamType::Packet}}),
      Bind("POS_SaveBeneficiary", &TPOSOperations::SaveBeneficiary, {{"BenecifiaryData", ParamType::Packet}}),
      Bind("POS_SendWorkstationCurrentVersion", &TPOSOperations::SendWorkstationCurrentVersion, {"version"}),
  });
}

}  // namespace zant
