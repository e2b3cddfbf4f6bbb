// The method table of the customer look-ups.

#include <string>

#include "pos/customers.h"
#include "pos/pos_methods.h"
#include "rpc/method_binder.h"

namespace zant {

// Registers the four customer look-ups under their RPC names. Each Bind's name list gives the
// request parameters that feed the bound method's arguments.
void RegisterCustomerMethods(MethodRegistry& registry) {
  registry.Add({
      Bind("POS_GetCustomerForSale", &TPOSCustomers::GetCustomerForSale, {"CustomerUUID"}),
      Bind("POS_GetCustomerInfo", &TPOSCustomers::GetCustomerInfo, {"ACustomerUUID", "AAddressUUID"}),
      // Without a limit (0); POS_GetCustomersForList2 takes one.
      Bind<TPOSCustomers>("POS_GetCustomersForList",
                          [](TPOSCustomers& customers, const std::string& AFilterStatement) {
                            // Passing 0 makes GetCustomersForList leave out the picture column,
                            // because it adds the column only when the limit is above 0.
                            return customers.GetCustomersForList(AFilterStatement, 0);
                          },
                          {"AFilterStatement"}),
      Bind("POS_GetCustomersForList2", &TPOSCustomers::GetCustomersForList, {"AFilterStatement", "ALimit"}),
  });
}

}  // namespace zant
