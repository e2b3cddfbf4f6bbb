// The method table of the smaller store operations.

#include "pos/operations.h"
#include "pos/pos_methods.h"
#include "rpc/method_binder.h"

namespace zant {

// Each entry binds a remote name to a TPOSOperations member and lists the parameter names in the
// member's argument order. For example, POS_CleanLabel's AStoreID then AWorkstation match
// CleanLabel(int, const std::string&). Entries marked ParamType::Packet take a dataset packet, and
// the rest take plain values.
void RegisterOperationMethods(MethodRegistry& registry) {
  // All sixteen methods are added in one call from a single initializer list. Only
  // POS_SaveCustomer and POS_SaveCustomer2 go through lambdas, because their packets do not line
  // up with SaveCustomer's eight parameters. POS_SaveLabels is bound to the member SaveLabel.
  registry.Add({
      Bind("POS_SaveOperationOnHold", &TPOSOperations::SaveOperationOnHold,
           {{"AOperationOnHoldData", ParamType::Packet}, {"AOperationonHoldDetailData", ParamType::Packet}}),
      Bind("POS_UpdateOperationOnHold", &TPOSOperations::UpdateOperationOnHold,
           {{"AOperationOnHoldData", ParamType::Packet},
            {"AOperationonHoldDetailData", ParamType::Packet},
            {"AOperationonHoldDetailDeletedData", ParamType::Packet}}),
      Bind("POS_RemoveOperationOnHold", &TPOSOperations::RemoveOperationOnHold, {"AOperationOnHoldUUID"}),
      Bind("POS_GetOperationOnHoldDetailsEx", &TPOSOperations::GetOperationOnHoldDetailsEx, {"filterStatement"}),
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
      // The seven-packet form has no zip code packet.
      Bind<TPOSOperations>("POS_SaveCustomer",
                           [](TPOSOperations& operations, const Variant& customerData, const Variant& personData,
                              const Variant& addressData, const Variant& stateData, const Variant& countyData,
                              const Variant& cityData, const Variant& neighborhoodData) {
                             // Variant::Null() is passed as the eighth argument, the zip code
                             // packet. The seven sent packets already follow SaveCustomer's own
                             // order: customer, person, address, state, county, city,
                             // neighborhood.
                             operations.SaveCustomer(customerData, personData, addressData, stateData, countyData,
                                                     cityData, neighborhoodData, Variant::Null());
                           },
                           {{"customerData", ParamType::Packet},
                            {"personData", ParamType::Packet},
                            {"addressData", ParamType::Packet},
                            {"stateData", ParamType::Packet},
                            {"countyData", ParamType::Packet},
                            {"cityData", ParamType::Packet},
                            {"neighborhoodData", ParamType::Packet}}),
      // The eight-packet form takes its packets in another order.
      Bind<TPOSOperations>("POS_SaveCustomer2",
                           [](TPOSOperations& operations, const Variant& customerData, const Variant& personData,
                              const Variant& zipCodeData, const Variant& neighborhoodData, const Variant& cityData,
                              const Variant& countyData, const Variant& stateData, const Variant& addressData) {
                             // The packets arrive as customer, person, zipCode, neighborhood,
                             // city, county, state, address and are reordered here into
                             // SaveCustomer's order. For example, the third packet, zipCodeData,
                             // becomes SaveCustomer's eighth argument, and the last, addressData,
                             // becomes its third. Changing the parameter list below without
                             // changing this call would hand one table's rows to another.
                             operations.SaveCustomer(customerData, personData, addressData, stateData, countyData,
                                                     cityData, neighborhoodData, zipCodeData);
                           },
                           {{"customerData", ParamType::Packet},
                            {"personData", ParamType::Packet},
                            {"zipCodeData", ParamType::Packet},
                            {"neighborhoodData", ParamType::Packet},
                            {"cityData", ParamType::Packet},
                            {"countyData", ParamType::Packet},
                            {"stateData", ParamType::Packet},
                            {"addressData", ParamType::Packet}}),
      Bind("POS_SavePerson", &TPOSOperations::SavePerson, {{"personData", ParamType::Packet}}),
      Bind("POS_SaveBeneficiary", &TPOSOperations::SaveBeneficiary, {{"BenecifiaryData", ParamType::Packet}}),
      Bind("POS_SendWorkstationCurrentVersion", &TPOSOperations::SendWorkstationCurrentVersion, {"version"}),
  });
}

}  // namespace zant
