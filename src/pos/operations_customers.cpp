// Customers with their address chain, sent by the till.

#include <string>
#include <utility>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/exception.h"
#include "pos/operations.h"
#include "pos/record_steps.h"

namespace zant {

using records::IntOf;
using records::RowByUUID;
using records::RowsOf;
using records::TextOf;

namespace {

constexpr int kReadOnlyCustomerCode = 1054;
constexpr int kDuplicateCustomerNameCode = 1046;
//! "1": names are unique among customers that are not subsidiaries.
constexpr int kUniqueCustomerNameOption = 21507;

// Values: the name, the customer's own UUID.
// clang-format off
const std::vector<std::string> kSameNameCustomersSQL = {
    "SELECT COUNT(*) FROM Customer WHERE Name={0:s} AND UUID<>{1:s} AND COALESCE(IsSubsidiary,0)=0",
};
// clang-format on

//! Updates the stored row of `table` with the packet row's UUID, or inserts the row; then
//! registers it.
void UpsertAndQueue(TDataBaseConnection& connection, const std::string& table, const DataSet& row) {
  const std::string uuid = TextOf(row, "UUID");
  if (RowByUUID(connection, table, uuid).IsEmpty())
    connection.Insert(table, row);
  else
    connection.Update(table, row);
  connection.AddToSync(table, uuid);
}

}  // namespace

void TPOSOperations::SaveCustomer(const Variant& customerData, const Variant& personData, const Variant& addressData,
                                  const Variant& stateData, const Variant& countyData, const Variant& cityData,
                                  const Variant& neighborhoodData, const Variant& zipCodeData) {
  const DataSet customer = RowsOf(customerData);
  if (customer.IsEmpty()) throw Exception("The customer packet has no row");
  // Parents before the rows that refer to them.
  const std::pair<const char*, const Variant*> chain[] = {
      {"State", &stateData},     {"County", &countyData},
      {"City", &cityData},       {"Neighborhood", &neighborhoodData},
      {"ZipCode", &zipCodeData}, {"Address", &addressData},
      {"Person", &personData},   {"Customer", &customerData},
  };
  WriteInTransaction([&] {
    CheckCustomerMayBeSaved(customer);
    for (const auto& [table, packet] : chain) {
      const DataSet row = RowsOf(*packet);
      if (!row.IsEmpty()) UpsertAndQueue(Connection(), table, row);
    }
  });
}

void TPOSOperations::CheckCustomerMayBeSaved(const DataSet& customer) {
  if (IntOf(customer, "POSReadOnly") == 1) throw EBusinessRuleException(kReadOnlyCustomerCode);
  if (GetGlobalOption(kUniqueCustomerNameOption) != "1" || IntOf(customer, "IsSubsidiary") != 0) return;
  const Variant sameName =
      Connection().ExecuteScalar(kSameNameCustomersSQL, {customer.Value("Name"), customer.Value("UUID")});
  if (sameName.AsInt64() > 0) throw EBusinessRuleException(kDuplicateCustomerNameCode);
}

}  // namespace zant
