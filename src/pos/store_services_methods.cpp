// The method table of the store services (rink, time clock, drugstore, passengers, to-do
// lists).

#include "pos/pos_methods.h"
#include "pos/store_services.h"
#include "rpc/method_binder.h"

namespace zant {

void RegisterStoreServiceMethods(MethodRegistry& registry) {
  registry.Add({
      Bind("POS_GetRinkTimeBySerial", &TPOSStoreServices::GetRinkTimeBySerial, {"ASerial"}),
      Bind("POS_SaveRinkTime", &TPOSStoreServices::SaveRinkTime, {"rinkTimeData"}),
      Bind("POS_SaveRinkTimePause", &TPOSStoreServices::SaveRinkTimePause, {"rinkTimePauseData"}),
      Bind("POS_UpdateDispatchStatusRinkTime", &TPOSStoreServices::UpdateDispatchStatusRinkTime, {"RinkTimeData"}),
      Bind("POS_SaveTimeClock", &TPOSStoreServices::SaveTimeClock, {"ATimeClockData"}),
      Bind("POS_UpdateTimeClock", &TPOSStoreServices::UpdateTimeClock, {"ATimeClockData"}),
      Bind("POS_SaveDrugstore_Doctor", &TPOSStoreServices::SaveDrugstore_Doctor, {"ADrugstore_DoctorData"}),
      Bind("POS_SaveDrugstore_Prescription", &TPOSStoreServices::SaveDrugstore_Prescription,
           {"ADrugstore_PrescriptionData", "ADrugstore_PrescriptionDetailData"}),
      Bind("POS_SavePassenger", &TPOSStoreServices::SavePassenger, {"PassengerData", "FlightInfoData"}),
      Bind("POS_UpdateFlightInfo", &TPOSStoreServices::UpdateFlightInfo, {"AFlightInfoData"}),
      Bind("POS_GetPassenger", &TPOSStoreServices::GetPassenger, {"filterStatement", "remoteData"}),
      Bind<TPOSStoreServices>("POS_GetToDoListDaily",
                              [](TPOSStoreServices& services) { return services.GetToDoListDaily(); }, {}),
      Bind("POS_SaveToDoListDetailDaily", &TPOSStoreServices::SaveToDoListDetailDaily, {"AToDoListDetailDailyData"}),
  });
}

}  // namespace zant
