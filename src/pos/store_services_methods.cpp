// The method table of the store services (rink, time clock, drugstore, passengers, to-do
// lists).

#include "pos/pos_methods.h"
#include "pos/store_services.h"
#include "rpc/method_binder.h"

namespace zant {

// Every row names a TPOSStoreServices member or a callable taking one, so each method receives the
// RID first and runs on a TPOSStoreServices built from it for that call.
void RegisterStoreServiceMethods(MethodRegistry& registry) {
  // Dataset arguments are Variants in C++, so their rows state ParamType::Packet; the binder
  // accepts Packet only on a Variant parameter and otherwise throws while the table is built.
  const auto packet = [](const char* name) { return TParamName(name, ParamType::Packet); };
  // The lambda row lists no names because Bind drops its Subject& parameter, which leaves
  // GetToDoListDaily with no inputs. GetToDoListDailyOf and SaveToDoListDetailDailyOn have no rows
  // here, so the caller does not choose the day.
  registry.Add({
      Bind("POS_GetRinkTimeBySerial", &TPOSStoreServices::GetRinkTimeBySerial, {"ASerial"}),
      Bind("POS_SaveRinkTime", &TPOSStoreServices::SaveRinkTime, {packet("rinkTimeData")}),
      Bind("POS_SaveRinkTimePause", &TPOSStoreServices::SaveRinkTimePause, {packet("rinkTimePauseData")}),
      Bind("POS_UpdateDispatchStatusRinkTime", &TPOSStoreServices::UpdateDispatchStatusRinkTime,
           {packet("RinkTimeData")}),
      Bind("POS_SaveTimeClock", &TPOSStoreServices::SaveTimeClock, {packet("ATimeClockData")}),
      Bind("POS_UpdateTimeClock", &TPOSStoreServices::UpdateTimeClock, {packet("ATimeClockData")}),
      Bind("POS_SaveDrugstore_Doctor", &TPOSStoreServices::SaveDrugstore_Doctor, {packet("ADrugstore_DoctorData")}),
      Bind("POS_SaveDrugstore_Prescription", &TPOSStoreServices::SaveDrugstore_Prescription,
           {packet("ADrugstore_PrescriptionData"), packet("ADrugstore_PrescriptionDetailData")}),
      Bind("POS_SavePassenger", &TPOSStoreServices::SavePassenger, {packet("PassengerData"), packet("FlightInfoData")}),
      Bind("POS_UpdateFlightInfo", &TPOSStoreServices::UpdateFlightInfo, {packet("AFlightInfoData")}),
      Bind("POS_GetPassenger", &TPOSStoreServices::GetPassenger, {"filterStatement", "remoteData"}),
      Bind<TPOSStoreServices>("POS_GetToDoListDaily",
                              [](TPOSStoreServices& services) { return services.GetToDoListDaily(); }, {}),
      Bind("POS_SaveToDoListDetailDaily", &TPOSStoreServices::SaveToDoListDetailDaily,
           {packet("AToDoListDetailDailyData")}),
  });
}

}  // namespace zant
