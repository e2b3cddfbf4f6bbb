/*
 * Checks the point-of-sale query layer against a seeded baseline database, once for each database
 * parameter of the PosTest fixture. The plain queries are reached by wire name through a
 * MethodRegistry. Each must return exactly its baseline table's columns and must honour its
 * filter. The joined queries are called directly on one TPOSQueries, and selected cells of their
 * first row are compared as text. The remaining tests pin the field kinds of computed columns and
 * the on-hold count. They also check that a failing query raises EDatabaseError and leaves the
 * shared connection unlocked, with an empty DataTypeMap.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/exception.h"
#include "common/format_sql.h"
#include "data/baseline_schema.h"
#include "pos/pos_fixture.h"
#include "pos/pos_methods.h"
#include "pos/queries.h"
#include "rpc/method_registry.h"

namespace zant::test {
namespace {

// Empty subclass, so the parameterised cases below form a suite of their own on top of the PosTest
// fixture.
class PosQueryTest : public PosTest {};

// ---- one table, all columns -----------------------------------------------------------------

struct PlainQuery {
  const char* name;   // the wire name
  const char* table;  // the table whose rows it returns
};

// The first test walks this list in order. Each entry needs a handler registered under the wire
// name, a baseline table of that name, and a row in it whose UUID is "U-" followed by the table
// name.
const PlainQuery kPlainQueries[] = {
    {"POS_GetAddresses", "Address"},
    {"POS_GetAffiliateBank", "StoreAffiliate"},
    {"POS_GetBeneficiaries", "beneficiary"},
    {"POS_GetCategoryBranches", "CategoryBranch"},
    {"POS_GetCities", "City"},
    {"POS_GetConfigurationGlobalOptions", "ConfigurationGlobalOption"},
    {"POS_GetConfigurationStoreOptions", "ConfigurationStoreOption"},
    {"POS_GetConfigurationUserOptions", "ConfigurationUserOption"},
    {"POS_GetConfigurationWorkstationOptions", "ConfigurationWorkstationOption"},
    {"POS_GetCounties", "County"},
    {"POS_GetCountries", "Country"},
    {"POS_GetCurrencies", "Currency"},
    {"POS_GetCustomerCategoryBranch", "CustomerCategoryBranch"},
    {"POS_GetCustomers", "Customer"},
    {"POS_GetDocumentConcepts", "DocumentConcept"},
    {"POS_GetDocumentStatus", "DocumentStatus"},
    {"POS_GetDocumentTypes", "DocumentType"},
    {"POS_GetDrugstore_Doctors", "Drugstore_Doctor"},
    {"POS_GetDrugstore_PrescriptionDetails", "Drugstore_PrescriptionDetail"},
    {"POS_GetDrugstore_Prescriptions", "Drugstore_Prescription"},
    {"POS_GetFixedCategorys", "FixedCategory"},
    {"POS_GetFixedCategoryIndex", "FixedCategoryIndex"},
    {"POS_GetFlightInfos", "FlightInfo"},
    {"POS_GetFlightNumbers", "FlightNumber"},
    {"POS_GetInventoryOnHand", "InventoryOnHand"},
    {"POS_GetItemCombinations", "ItemCombination"},
    {"POS_GetItemKitDetails", "ItemKitDetail"},
    {"POS_GetItemKits", "ItemKit"},
    {"POS_GetItemStatus", "ItemStatus"},
    {"POS_GetItemTypes", "ItemType"},
    {"POS_GetLDILogs", "LDILog"},
    {"POS_GetLDIProducts", "LDIProduct"},
    {"POS_GetManufacturers", "Manufacturer"},
    {"POS_GetMenus", "Menu"},
    {"POS_GetMITLogs", "MITLog"},
    {"POS_GetNeighborhoods", "Neighborhood"},
    {"POS_GetOffers", "Offer"},
    {"POS_GetOfferCoupons", "OfferCoupon"},
    {"POS_GetOfferCustomers", "OfferCustomer"},
    {"POS_GetOfferItemCategoryBranches", "OfferItemCategoryBranch"},
    {"POS_GetOfferItemFixedCategories", "OfferItemFixedCategory"},
    {"POS_GetOfferItems", "OfferItem"},
    {"POS_GetOfferStores", "OfferStore"},
    {"POS_GetOfferVolumes", "OfferVolume"},
    {"POS_GetOperationOnHoldDetails", "OperationOnHoldDetail"},
    {"POS_GetOptions", "Option"},
    {"POS_GetPersons", "Person"},
    {"POS_GetPrepaidBarcodes", "PrepaidBarcode"},
    {"POS_GetPrepaidServiceDetails", "PrepaidServiceDetail"},
    {"POS_GetPrepaidServices", "PrepaidService"},
    {"POS_GetPrepaidTransactions", "PrepaidTransaction"},
    {"POS_GetReasons", "Reason"},
    {"POS_GetReports", "Report"},
    {"POS_GetRinkTimePause", "RinkTimePause"},
    {"POS_GetRinkTimes", "RinkTime"},
    {"POS_GetRolePermissions", "RolePermission"},
    {"POS_GetSlideShowDetails", "SlideShowDetail"},
    {"POS_GetSlideShows", "SlideShow"},
    {"POS_GetStates", "State"},
    {"POS_GetStoreCurrencies", "StoreCurrency"},
    {"POS_GetStoreItems", "StoreItem"},
    {"POS_GetStores", "Store"},
    {"POS_GetTaxCodeAllowDuplicate", "TaxCodeAllowDuplicate"},
    {"POS_GetTaxCodeTypes", "TaxCodeType"},
    {"POS_GetTaxRegime", "TaxRegime"},
    {"POS_GetTimeClock", "TimeClock"},
    {"POS_GetToDoListDetails", "ToDoListDetail"},
    // The two crossed names: each returns the other table's rows.
    {"POS_GetToDoListDetailDailys", "ToDoList"},
    {"POS_GetToDoLists", "ToDoListDetailDaily"},
    {"POS_GetUsers", "User"},
    {"POS_GetZipCodes", "ZipCode"},
};

// Keeps the fields in their order, so comparing with the baseline column list checks both the set
// and the order of columns.
std::vector<std::string> FieldNames(const DataSet& ds) {
  std::vector<std::string> names;
  for (const FieldDef& f : ds.Fields()) names.push_back(f.Name);
  return names;
}

// Moves from First until Eof and returns true at the first row whose UUID text equals uuid. An
// empty data set gives false.
bool HasUUID(DataSet ds, const std::string& uuid) {
  for (ds.First(); !ds.Eof(); ds.Next())
    if (ds.Value("UUID").AsString() == uuid) return true;
  return false;
}

// ASSERT failures inside the loop return from the whole test body, so a missing baseline table or
// a wrong row count stops the remaining entries too.
TEST_P(PosQueryTest, EachPlainQueryReadsAllColumnsOfItsTableThroughTheFilter) {
  MethodRegistry registry;
  RegisterQueryMethods(registry);
  // Looks the handler up on every call, so an unregistered wire name fails with its name in the
  // message instead of dereferencing null. The handler receives the Rid() value and the filter
  // text as its two call arguments.
  const auto query = [&](const PlainQuery& q, const std::string& filter) {
    const MethodEntry* entry = registry.Find(q.name);
    if (!entry) throw std::runtime_error(std::string(q.name) + " is not registered");
    return entry->Handler(CallArgs({Rid(), filter}));
  };
  for (const PlainQuery& q : kPlainQueries) {
    SCOPED_TRACE(q.name);
    const BaselineTable* table = FindBaselineTable(q.table);
    ASSERT_NE(table, nullptr);
    std::vector<std::string> columns;
    for (const BaselineColumn& c : table->Columns) columns.push_back(c.Name);
    const std::string marker = std::string("U-") + q.table;

    // With an empty filter, every row comes back, with the field names exactly as listed by the
    // baseline table.
    const DataSet all = Rows(query(q, ""));
    EXPECT_EQ(FieldNames(all), columns);
    EXPECT_TRUE(HasUUID(all, marker));

    // Filtering on the marker must narrow the result to that single row, which shows that the
    // filter text reaches the query's condition.
    const DataSet one = Rows(query(q, "UUID='" + marker + "'"));
    ASSERT_EQ(one.RecordCount(), 1u);
    EXPECT_EQ(one.Value("UUID").AsString(), marker);
    // An always-false condition must still return a decodable result, with no rows.
    EXPECT_EQ(Rows(query(q, "1=0")).RecordCount(), 0u);
  }
}

// ---- own column lists and joins ------------------------------------------------------------

struct JoinedQuery {
  const char* name;
  // Runs one method on the shared TPOSQueries and returns its packet. A lambda lets each entry
  // pass its own filter or argument list.
  std::function<Variant(TPOSQueries&)> run;
  // Expected record count. It is asserted before any value, so a mismatch ends the whole test at
  // that entry.
  std::size_t rows;
  // Expected texts of the first row, by column.
  std::vector<std::pair<const char*, const char*>> values;
};

// The list is held in a function-local static, so it and its lambdas are built on first use and
// reused afterwards. Expected values are compared after rendering by Text below, so an expected ""
// matches an empty value.
const std::vector<JoinedQuery>& JoinedQueries() {
  // The entries cover several edge cases. Outer joins with a missing side (OH-2, RT-2, warehouse
  // 30) must yield empty texts. A quote inside the zip code argument must match nothing rather
  // than raise. In the option slots, IC-6 fills only slot 6, which the sold-quantity count leaves
  // out, so option detail 82 shows an empty SoldQuantity.
  static const std::vector<JoinedQuery> queries = {
      {"GetAddressesEx",
       [](TPOSQueries& p) { return p.GetAddressesEx("Address.UUID='A-1'"); },
       1,
       {{"Street", "Reforma 1"},
        {"Country.Name", "México"},
        {"State.Name", "CDMX"},
        {"County.Name", "Cuauhtémoc"},
        {"City.Name", "Ciudad de México"},
        {"Neighborhood.Name", "Juárez"},
        {"ZipCode.Number", "06600"}}},
      {"GetAddressbyZipCode",
       [](TPOSQueries& p) { return p.GetAddressbyZipCode("06600"); },
       1,
       {{"Country.UUID", "C-1"},
        {"Country.Name", "México"},
        {"State.Name", "CDMX"},
        {"County.Name", "Cuauhtémoc"},
        {"City.UUID", "CI-1"},
        {"Neighborhood.Name", "Juárez"},
        {"UUID", "Z-1"},
        {"Number", "06600"}}},
      // A zip code that is not fixed is not offered.
      {"GetAddressbyZipCode not fixed", [](TPOSQueries& p) { return p.GetAddressbyZipCode("06601"); }, 0, {}},
      {"GetAddressbyZipCode quoted", [](TPOSQueries& p) { return p.GetAddressbyZipCode("0'6600"); }, 0, {}},
      {"GetCategoryBranchesWithCheckField",
       [](TPOSQueries& p) { return p.GetCategoryBranchesWithCheckField("CategoryBranch.UUID='CB-1'"); },
       1,
       {{"Name", "Raíz"}, {"CheckBox", "0"}}},
      {"GetCustomersForFingerprint",
       [](TPOSQueries& p) { return p.GetCustomersForFingerprint("UUID='CU-1'"); },
       1,
       {{"ID", "1"}, {"Fingerprint", "fp-1"}}},
      {"GetItemCombinationsEx",
       [](TPOSQueries& p) { return p.GetItemCombinationsEx("ItemCombination.UUID='IC-1'"); },
       1,
       {{"OptionDetail01ID", "81"}, {"Option01ID", "8"}, {"Option02ID", ""}}},
      {"GetItemCombinationsEx slot 6",
       [](TPOSQueries& p) { return p.GetItemCombinationsEx("ItemCombination.UUID='IC-6'"); },
       1,
       {{"Option01ID", ""}, {"Option06ID", "8"}}},
      {"GetItemOptions",
       [](TPOSQueries& p) { return p.GetItemOptions("ItemOption.UUID='IO-1'"); },
       1,
       {{"OptionID", "8"}, {"Option.Name", "Color"}, {"Option.ShortName", "Col"}, {"Option.ExternalID", "X8"}}},
      {"GetItemUnitConversions",
       [](TPOSQueries& p) { return p.GetItemUnitConversions(""); },
       1,
       {{"UUID", "IUC-1"}, {"Unit.Name", "Pieza"}, {"Unit.Decimals", "0"}, {"UnitConversion.Factor", "12"}}},
      {"GetOperationOnHolds",
       [](TPOSQueries& p) { return p.GetOperationOnHolds("OperationOnHold.UUID='OH-1'"); },
       1,
       {{"Code", "A"},
        {"Customer.Name", "Cliente Uno"},
        {"SalesPerson.Login", "cajero"},
        {"SalesPerson.UUID", "US-7"},
        {"SalesPerson.CostCenterID", "CC-7"},
        {"SalesPerson.Name", "Juan Pérez"}}},
      {"GetOperationOnHolds without sales person",
       [](TPOSQueries& p) { return p.GetOperationOnHolds("OperationOnHold.UUID='OH-2'"); },
       1,
       {{"Code", "B"}, {"Customer.Name", ""}, {"SalesPerson.Login", ""}}},
      // Only the sale with status 1 counts (statuses 2 and 0 do not).
      {"GetOptionDetails",
       [](TPOSQueries& p) { return p.GetOptionDetails("OptionDetail.ID=81"); },
       1,
       {{"Name", "Rojo"}, {"OptionDetail.ID", "81"}, {"QuantityOnHand", "0"}, {"SoldQuantity", "3"}}},
      // Sold only through combination slot 6, which is not counted.
      {"GetOptionDetails slot 6",
       [](TPOSQueries& p) { return p.GetOptionDetails("OptionDetail.ID=82"); },
       1,
       {{"Name", "Azul"}, {"SoldQuantity", ""}}},
      {"GetOptionListDetails",
       [](TPOSQueries& p) { return p.GetOptionListDetails("OptionListDetail.UUID='OLD-1'"); },
       1,
       {{"OptionDetailID", "81"},
        {"OptionDetail.ID", "81"},
        {"QuantityOnHand", "0"},
        {"SoldQuantity", "3"},
        {"OptionID", "8"},
        {"Name", "Rojo"}}},
      // RT-2 has no sale line.
      {"GetRinkTimesEx", [](TPOSQueries& p) { return p.GetRinkTimesEx(""); }, 1, {{"UUID", "RT-1"}, {"Serial", "S1"}}},
      {"GetRinkTimesWithPictureField",
       [](TPOSQueries& p) { return p.GetRinkTimesWithPictureField("RinkTime.UUID='RT-1'"); },
       1,
       {{"Serial", "S1"}, {"Picture", "thumb"}}},
      {"GetRinkTimesWithPictureField without picture",
       [](TPOSQueries& p) { return p.GetRinkTimesWithPictureField("RinkTime.UUID='RT-2'"); },
       1,
       {{"Picture", ""}}},
      // The item comes first by its icon index; the child and the hidden branch are left out.
      {"GetRootCategoryBranches",
       [](TPOSQueries& p) { return p.GetRootCategoryBranches(); },
       2,
       {{"ID", "1"}, {"Name", "Patines"}, {"IsItem", "1"}, {"Picture", "thumb"}}},
      // The inactive user 8 is left out.
      {"GetSalesmans",
       [](TPOSQueries& p) { return p.GetSalesmans(""); },
       1,
       {{"Login", "cajero"}, {"CostCenterID", "CC-7"}, {"FirstName", "Juan"}, {"Name", "Juan Pérez"}}},
      {"GetUsersForLoggin",
       [](TPOSQueries& p) { return p.GetUsersForLoggin(""); },
       1,
       {{"Login", "cajero"}, {"CostCenterID", "CC-7"}, {"LastName", "Pérez"}}},
      {"GetUsersForLoggin filtered", [](TPOSQueries& p) { return p.GetUsersForLoggin("[User].ID=8"); }, 0, {}},
      {"GetWarehouses",
       [](TPOSQueries& p) { return p.GetWarehouses("Warehouse.ID=10", false); },
       1,
       {{"Name", "Bodega"}, {"Store.Number", "0001"}, {"Store.Name", "Tienda Uno"}}},
      {"GetWarehouses without store",
       [](TPOSQueries& p) { return p.GetWarehouses("Warehouse.ID=30", false); },
       1,
       {{"Store.Name", ""}}},
  };
  return queries;
}

// Empty values become "", and byte values are taken as raw characters. Every numeric kind is
// printed through the "{0:n0}" format, so float and integer columns compare alike. Anything else
// falls back to AsString.
std::string Text(const Variant& v) {
  if (v.IsEmpty()) return "";
  if (v.Kind() == VarKind::Bytes) return std::string(v.AsBytes().begin(), v.AsBytes().end());
  if (v.IsNumeric()) return FormatSQL("{0:n0}", {v});  // 3.0 and 3 alike
  return v.AsString();
}

// One TPOSQueries object serves all entries. Each column is first located with FindField, so a
// missing column is reported by name rather than failing inside Value.
TEST_P(PosQueryTest, EachJoinedQueryReturnsItsJoinedColumns) {
  TPOSQueries pos(Rid(), NoCentral());
  for (const JoinedQuery& q : JoinedQueries()) {
    SCOPED_TRACE(q.name);
    // Values are read without moving the cursor, so they come from the first row of the result.
    const DataSet rows = Rows(q.run(pos));
    ASSERT_EQ(rows.RecordCount(), q.rows);
    for (const auto& [column, expected] : q.values) {
      ASSERT_GE(rows.FindField(column), 0) << column;
      EXPECT_EQ(Text(rows.Value(column)), expected) << column;
    }
  }
}

// The joined table already checks the first row, the item with ID 1. Next moves to the second row,
// the branch "Raíz", which must report IsItem 0. Name must be wide text and the three flags must
// be integers, and the connection's DataTypeMap must be empty again after the query.
TEST_P(PosQueryTest, RootCategoryBranchesAreOrderedByIconIndexWithTheirFieldTypes) {
  TPOSQueries pos(Rid(), NoCentral());
  DataSet rows = Rows(pos.GetRootCategoryBranches());
  ASSERT_EQ(rows.RecordCount(), 2u);
  rows.Next();
  EXPECT_EQ(rows.Value("Name").AsString(), "Raíz");
  EXPECT_EQ(rows.Value("IsItem").AsInt(), 0);
  EXPECT_EQ(rows.FieldDefByName("Name").Kind, FieldKind::WideString);
  for (const char* flag : {"IsItem", "IsBestSellers", "IsLastSales"})
    EXPECT_EQ(rows.FieldDefByName(flag).Kind, FieldKind::Integer) << flag;
  EXPECT_TRUE(Cnn().DataTypeMap().empty());
}

// CheckBox, QuantityOnHand and SoldQuantity come from expressions in the query, so their kinds
// come from the query's own typing. CheckBox must be integer, and both quantities must be float in
// both option-detail queries. No type entry may remain on the connection afterwards.
TEST_P(PosQueryTest, ComputedColumnsGetTheirFieldTypes) {
  TPOSQueries pos(Rid(), NoCentral());
  const DataSet check = Rows(pos.GetCategoryBranchesWithCheckField(""));
  EXPECT_EQ(check.FieldDefByName("CheckBox").Kind, FieldKind::Integer);
  for (const Variant& packet : {pos.GetOptionDetails(""), pos.GetOptionListDetails("")}) {
    const DataSet rows = Rows(packet);
    EXPECT_EQ(rows.FieldDefByName("QuantityOnHand").Kind, FieldKind::Float);
    EXPECT_EQ(rows.FieldDefByName("SoldQuantity").Kind, FieldKind::Float);
  }
  EXPECT_TRUE(Cnn().DataTypeMap().empty());
}

// The baseline holds two on-hold rows, with codes A and B. No filter counts 2, "Code='A'" counts
// 1, and a code that matches nothing counts 0 rather than raising.
TEST_P(PosQueryTest, OperationOnHoldCountCountsTheFilteredRows) {
  TPOSQueries pos(Rid(), NoCentral());
  EXPECT_EQ(pos.GetOperationOnHoldCount(""), 2);
  EXPECT_EQ(pos.GetOperationOnHoldCount("Code='A'"), 1);
  EXPECT_EQ(pos.GetOperationOnHoldCount("Code='none'"), 0);
}

// Both the generic table read and the typed option-detail query get a filter naming a column that
// does not exist. The database error must reach the caller as EDatabaseError, and afterwards the
// shared connection must hold no lock and no type entry that could affect the next query.
TEST_P(PosQueryTest, FailingQueryRaisesTheDatabaseErrorAndReleasesTheConnection) {
  TPOSQueries pos(Rid(), NoCentral());
  EXPECT_THROW(pos.GetTableRows("City", "NoSuchColumn=1"), EDatabaseError);
  EXPECT_THROW(pos.GetOptionDetails("NoSuchColumn=1"), EDatabaseError);
  EXPECT_FALSE(Cnn().IsLocked());
  EXPECT_TRUE(Cnn().DataTypeMap().empty());
}

// Instantiates every TEST_P case above once for each database parameter.
INSTANTIATE_POS_TEST(PosQueryTest);

}  // namespace
}  // namespace zant::test
