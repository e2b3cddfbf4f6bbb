// The method table of the prepaid operations (their queries are in the query family).

#include "pos/pos_methods.h"
#include "pos/prepaid.h"
#include "rpc/method_binder.h"

namespace zant {

void RegisterPrepaidMethods(MethodRegistry& registry) {
  registry.Add({
      Bind("POS_ProcessPrepaid", &TPOSPrepaid::ProcessPrepaid, {{"APrepaidTransactionData", ParamType::Packet}}),
      Bind("POS_ProcessPrepaidDepositReport", &TPOSPrepaid::ProcessPrepaidDepositReport,
           {{"APrepaidDepositReportData", ParamType::Packet}}),
      Bind("POS_SavePrepaidBarcode", &TPOSPrepaid::SavePrepaidBarcode, {{"APrepaidBarcodeData", ParamType::Packet}}),
  });
}

}  // namespace zant
