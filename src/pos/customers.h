#pragma once
// TPOSCustomers: the customer look-ups of item look-up and pricing (8.2). Read pattern
// unless said otherwise.

#include <string>

#include "pos/pos.h"

namespace zant {

class TPOSCustomers : public TPOS {
 public:
  using TPOS::TPOS;

  //! One row: the customer with its wallets, SubsidiaryCount and AvailableOffers.
  Variant GetCustomerForSale(const std::string& CustomerUUID);
  //! The customer card with the data of the address AAddressUUID.
  Variant GetCustomerInfo(const std::string& ACustomerUUID, const std::string& AAddressUUID);
  //! Customers that are not subsidiaries; ALimit > 0 limits the rows and adds the picture.
  //! Sets the connection's isolation level to read-uncommitted (it stays so) and reads in a
  //! transaction of its own, rolled back when the read fails.
  Variant GetCustomersForList(const std::string& AFilterStatement, int ALimit);
};

}  // namespace zant
