#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/exception.h"
#include "common/format_sql.h"
#include "data/baseline_schema.h"
#include "pos/pos_fixture.h"

namespace zant::test {
namespace {

class PosQueryTest : public PosTest {};

// ---- one table, all columns -----------------------------------------------------------------

struct PlainQuery {
  const char* name;
  Variant (TPOS::*member)(const std::string&);
  const char* table;  // the table whose rows it returns
};

const PlainQuery kPlainQueries[] = {
    {"GetAddresses", &TPOS::GetAddresses, "Address"},
    {"GetAffiliateBank", &TPOS::GetAffiliateBank, "StoreAffiliate"},
    {"GetBeneficiaries", &TPOS::GetBeneficiaries, "beneficiary"},
    {"GetCategoryBranches", &TPOS::GetCategoryBranches, "CategoryBranch"},
    {"GetCities", &TPOS::GetCities, "City"},
    {"GetConfigurationGlobalOptions", &TPOS::GetConfigurationGlobalOptions, "ConfigurationGlobalOption"},
    {"GetConfigurationStoreOptions", &TPOS::GetConfigurationStoreOptions, "ConfigurationStoreOption"},
    {"GetConfigurationUserOptions", &TPOS::GetConfigurationUserOptions, "ConfigurationUserOption"},
    {"GetConfigurationWorkstationOptions", &TPOS::GetConfigurationWorkstationOptions, "ConfigurationWorkstationOption"},
    {"GetCounties", &TPOS::GetCounties, "County"},
    {"GetCountries", &TPOS::GetCountries, "Country"},
    {"GetCurrencies", &TPOS::GetCurrencies, "Currency"},
    {"GetCustomerCategoryBranch", &TPOS::GetCustomerCategoryBranch, "CustomerCategoryBranch"},
    {"GetCustomers", &TPOS::GetCustomers, "Customer"},
    {"GetDocumentConcepts", &TPOS::GetDocumentConcepts, "DocumentConcept"},
    {"GetDocumentStatus", &TPOS::GetDocumentStatus, "DocumentStatus"},
    {"GetDocumentTypes", &TPOS::GetDocumentTypes, "DocumentType"},
    {"GetDrugstore_Doctors", &TPOS::GetDrugstore_Doctors, "Drugstore_Doctor"},
    {"GetDrugstore_PrescriptionDetails", &TPOS::GetDrugstore_PrescriptionDetails, "Drugstore_PrescriptionDetail"},
    {"GetDrugstore_Prescriptions", &TPOS::GetDrugstore_Prescriptions, "Drugstore_Prescription"},
    {"GetFixedCategory", &TPOS::GetFixedCategory, "FixedCategory"},
    {"GetFixedCategoryIndex", &TPOS::GetFixedCategoryIndex, "FixedCategoryIndex"},
    {"GetFlightInfos", &TPOS::GetFlightInfos, "FlightInfo"},
    {"GetFlightNumbers", &TPOS::GetFlightNumbers, "FlightNumber"},
    {"GetInventoryOnHand", &TPOS::GetInventoryOnHand, "InventoryOnHand"},
    {"GetItemCombinations", &TPOS::GetItemCombinations, "ItemCombination"},
    {"GetItemKitDetails", &TPOS::GetItemKitDetails, "ItemKitDetail"},
    {"GetItemKits", &TPOS::GetItemKits, "ItemKit"},
    {"GetItemStatus", &TPOS::GetItemStatus, "ItemStatus"},
    {"GetItemTypes", &TPOS::GetItemTypes, "ItemType"},
    {"GetLDILogs", &TPOS::GetLDILogs, "LDILog"},
    {"GetLDIProducts", &TPOS::GetLDIProducts, "LDIProduct"},
    {"GetManufacturers", &TPOS::GetManufacturers, "Manufacturer"},
    {"GetMenus", &TPOS::GetMenus, "Menu"},
    {"GetMITLogs", &TPOS::GetMITLogs, "MITLog"},
    {"GetNeighborhoods", &TPOS::GetNeighborhoods, "Neighborhood"},
    {"GetOffers", &TPOS::GetOffers, "Offer"},
    {"GetOfferCoupons", &TPOS::GetOfferCoupons, "OfferCoupon"},
    {"GetOfferCustomers", &TPOS::GetOfferCustomers, "OfferCustomer"},
    {"GetOfferItemCategoryBranches", &TPOS::GetOfferItemCategoryBranches, "OfferItemCategoryBranch"},
    {"GetOfferItemFixedCategories", &TPOS::GetOfferItemFixedCategories, "OfferItemFixedCategory"},
    {"GetOfferItems", &TPOS::GetOfferItems, "OfferItem"},
    {"GetOfferStores", &TPOS::GetOfferStores, "OfferStore"},
    {"GetOfferVolumes", &TPOS::GetOfferVolumes, "OfferVolume"},
    {"GetOperationOnHoldDetails", &TPOS::GetOperationOnHoldDetails, "OperationOnHoldDetail"},
    {"GetOptions", &TPOS::GetOptions, "Option"},
    {"GetPersons", &TPOS::GetPersons, "Person"},
    {"GetPrepaidBarcodes", &TPOS::GetPrepaidBarcodes, "PrepaidBarcode"},
    {"GetPrepaidServiceDetails", &TPOS::GetPrepaidServiceDetails, "PrepaidServiceDetail"},
    {"GetPrepaidServices", &TPOS::GetPrepaidServices, "PrepaidService"},
    {"GetPrepaidTransactions", &TPOS::GetPrepaidTransactions, "PrepaidTransaction"},
    {"GetReasons", &TPOS::GetReasons, "Reason"},
    {"GetReports", &TPOS::GetReports, "Report"},
    {"GetRinkTimePause", &TPOS::GetRinkTimePause, "RinkTimePause"},
    {"GetRinkTimes", &TPOS::GetRinkTimes, "RinkTime"},
    {"GetRolePermissions", &TPOS::GetRolePermissions, "RolePermission"},
    {"GetSlideShowDetails", &TPOS::GetSlideShowDetails, "SlideShowDetail"},
    {"GetSlideShows", &TPOS::GetSlideShows, "SlideShow"},
    {"GetStates", &TPOS::GetStates, "State"},
    {"GetStoreCurrencies", &TPOS::GetStoreCurrencies, "StoreCurrency"},
    {"GetStoreItems", &TPOS::GetStoreItems, "StoreItem"},
    {"GetStores", &TPOS::GetStores, "Store"},
    {"GetTaxCodeAllowDuplicate", &TPOS::GetTaxCodeAllowDuplicate, "TaxCodeAllowDuplicate"},
    {"GetTaxCodeTypes", &TPOS::GetTaxCodeTypes, "TaxCodeType"},
    {"GetTaxRegime", &TPOS::GetTaxRegime, "TaxRegime"},
    {"GetTimeClock", &TPOS::GetTimeClock, "TimeClock"},
    {"GetToDoListDetails", &TPOS::GetToDoListDetails, "ToDoListDetail"},
    // The two crossed names: each returns the other table's rows.
    {"GetToDoListDetailDailys", &TPOS::GetToDoListDetailDailys, "ToDoList"},
    {"GetToDoLists", &TPOS::GetToDoLists, "ToDoListDetailDaily"},
    {"GetUsers", &TPOS::GetUsers, "User"},
    {"GetZipCodes", &TPOS::GetZipCodes, "ZipCode"},
};

std::vector<std::string> FieldNames(const DataSet& ds) {
  std::vector<std::string> names;
  for (const FieldDef& f : ds.Fields()) names.push_back(f.Name);
  return names;
}

bool HasUUID(DataSet ds, const std::string& uuid) {
  for (ds.First(); !ds.Eof(); ds.Next())
    if (ds.Value("UUID").AsString() == uuid) return true;
  return false;
}

TEST_P(PosQueryTest, EachPlainQueryReadsAllColumnsOfItsTableThroughTheFilter) {
  TPOS pos(Rid(), NoCentral());
  for (const PlainQuery& q : kPlainQueries) {
    SCOPED_TRACE(q.name);
    const BaselineTable* table = FindBaselineTable(q.table);
    ASSERT_NE(table, nullptr);
    std::vector<std::string> columns;
    for (const BaselineColumn& c : table->Columns) columns.push_back(c.Name);
    const std::string marker = std::string("U-") + q.table;

    const DataSet all = Rows((pos.*q.member)(""));
    EXPECT_EQ(FieldNames(all), columns);
    EXPECT_TRUE(HasUUID(all, marker));

    const DataSet one = Rows((pos.*q.member)("UUID='" + marker + "'"));
    ASSERT_EQ(one.RecordCount(), 1u);
    EXPECT_EQ(one.Value("UUID").AsString(), marker);
    EXPECT_EQ(Rows((pos.*q.member)("1=0")).RecordCount(), 0u);
  }
}

// ---- own column lists and joins ------------------------------------------------------------

struct JoinedQuery {
  const char* name;
  std::function<Variant(TPOS&)> run;
  std::size_t rows;
  // Expected texts of the first row, by column.
  std::vector<std::pair<const char*, const char*>> values;
};

const std::vector<JoinedQuery>& JoinedQueries() {
  static const std::vector<JoinedQuery> queries = {
      {"GetAddressesEx",
       [](TPOS& p) { return p.GetAddressesEx("Address.UUID='A-1'"); },
       1,
       {{"Street", "Reforma 1"},
        {"Country.Name", "México"},
        {"State.Name", "CDMX"},
        {"County.Name", "Cuauhtémoc"},
        {"City.Name", "Ciudad de México"},
        {"Neighborhood.Name", "Juárez"},
        {"ZipCode.Number", "06600"}}},
      {"GetAddressbyZipCode",
       [](TPOS& p) { return p.GetAddressbyZipCode("06600"); },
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
      {"GetAddressbyZipCode not fixed", [](TPOS& p) { return p.GetAddressbyZipCode("06601"); }, 0, {}},
      {"GetAddressbyZipCode quoted", [](TPOS& p) { return p.GetAddressbyZipCode("0'6600"); }, 0, {}},
      {"GetCategoryBranchesWithCheckField",
       [](TPOS& p) { return p.GetCategoryBranchesWithCheckField("CategoryBranch.UUID='CB-1'"); },
       1,
       {{"Name", "Raíz"}, {"CheckBox", "0"}}},
      {"GetCustomersForFingerprint",
       [](TPOS& p) { return p.GetCustomersForFingerprint("UUID='CU-1'"); },
       1,
       {{"ID", "1"}, {"Fingerprint", "fp-1"}}},
      {"GetItemCombinationsEx",
       [](TPOS& p) { return p.GetItemCombinationsEx("ItemCombination.UUID='IC-1'"); },
       1,
       {{"OptionDetail01ID", "81"}, {"Option01ID", "8"}, {"Option02ID", ""}}},
      {"GetItemCombinationsEx slot 6",
       [](TPOS& p) { return p.GetItemCombinationsEx("ItemCombination.UUID='IC-6'"); },
       1,
       {{"Option01ID", ""}, {"Option06ID", "8"}}},
      {"GetItemOptions",
       [](TPOS& p) { return p.GetItemOptions("ItemOption.UUID='IO-1'"); },
       1,
       {{"OptionID", "8"}, {"Option.Name", "Color"}, {"Option.ShortName", "Col"}, {"Option.ExternalID", "X8"}}},
      {"GetItemUnitConversions",
       [](TPOS& p) { return p.GetItemUnitConversions(""); },
       1,
       {{"UUID", "IUC-1"}, {"Unit.Name", "Pieza"}, {"Unit.Decimals", "0"}, {"UnitConversion.Factor", "12"}}},
      {"GetOperationOnHolds",
       [](TPOS& p) { return p.GetOperationOnHolds("OperationOnHold.UUID='OH-1'"); },
       1,
       {{"Code", "A"},
        {"Customer.Name", "Cliente Uno"},
        {"SalesPerson.Login", "cajero"},
        {"SalesPerson.UUID", "US-7"},
        {"SalesPerson.CostCenterID", "CC-7"},
        {"SalesPerson.Name", "Juan Pérez"}}},
      {"GetOperationOnHolds without sales person",
       [](TPOS& p) { return p.GetOperationOnHolds("OperationOnHold.UUID='OH-2'"); },
       1,
       {{"Code", "B"}, {"Customer.Name", ""}, {"SalesPerson.Login", ""}}},
      // Only the sale with status 1 counts (statuses 2 and 0 do not).
      {"GetOptionDetails",
       [](TPOS& p) { return p.GetOptionDetails("OptionDetail.ID=81"); },
       1,
       {{"Name", "Rojo"}, {"OptionDetail.ID", "81"}, {"QuantityOnHand", "0"}, {"SoldQuantity", "3"}}},
      // Sold only through combination slot 6, which is not counted.
      {"GetOptionDetails slot 6",
       [](TPOS& p) { return p.GetOptionDetails("OptionDetail.ID=82"); },
       1,
       {{"Name", "Azul"}, {"SoldQuantity", ""}}},
      {"GetOptionListDetails",
       [](TPOS& p) { return p.GetOptionListDetails("OptionListDetail.UUID='OLD-1'"); },
       1,
       {{"OptionDetailID", "81"},
        {"OptionDetail.ID", "81"},
        {"QuantityOnHand", "0"},
        {"SoldQuantity", "3"},
        {"OptionID", "8"},
        {"Name", "Rojo"}}},
      // RT-2 has no sale line.
      {"GetRinkTimesEx", [](TPOS& p) { return p.GetRinkTimesEx(""); }, 1, {{"UUID", "RT-1"}, {"Serial", "S1"}}},
      {"GetRinkTimesWithPictureField",
       [](TPOS& p) { return p.GetRinkTimesWithPictureField("RinkTime.UUID='RT-1'"); },
       1,
       {{"Serial", "S1"}, {"Picture", "thumb"}}},
      {"GetRinkTimesWithPictureField without picture",
       [](TPOS& p) { return p.GetRinkTimesWithPictureField("RinkTime.UUID='RT-2'"); },
       1,
       {{"Picture", ""}}},
      // The item comes first by its icon index; the child and the hidden branch are left out.
      {"GetRootCategoryBranches",
       [](TPOS& p) { return p.GetRootCategoryBranches(); },
       2,
       {{"ID", "1"}, {"Name", "Patines"}, {"IsItem", "1"}, {"Picture", "thumb"}}},
      // The inactive user 8 is left out.
      {"GetSalesmans",
       [](TPOS& p) { return p.GetSalesmans(""); },
       1,
       {{"Login", "cajero"}, {"CostCenterID", "CC-7"}, {"FirstName", "Juan"}, {"Name", "Juan Pérez"}}},
      {"GetUsersForLoggin",
       [](TPOS& p) { return p.GetUsersForLoggin(""); },
       1,
       {{"Login", "cajero"}, {"CostCenterID", "CC-7"}, {"LastName", "Pérez"}}},
      {"GetUsersForLoggin filtered", [](TPOS& p) { return p.GetUsersForLoggin("[User].ID=8"); }, 0, {}},
      {"GetWarehouses",
       [](TPOS& p) { return p.GetWarehouses("Warehouse.ID=10", false); },
       1,
       {{"Name", "Bodega"}, {"Store.Number", "0001"}, {"Store.Name", "Tienda Uno"}}},
      {"GetWarehouses without store",
       [](TPOS& p) { return p.GetWarehouses("Warehouse.ID=30", false); },
       1,
       {{"Store.Name", ""}}},
  };
  return queries;
}

std::string Text(const Variant& v) {
  if (v.IsEmpty()) return "";
  if (v.Kind() == VarKind::Bytes) return std::string(v.AsBytes().begin(), v.AsBytes().end());
  if (v.IsNumeric()) return FormatSQL("{0:n0}", {v});  // 3.0 and 3 alike
  return v.AsString();
}

TEST_P(PosQueryTest, EachJoinedQueryReturnsItsJoinedColumns) {
  TPOS pos(Rid(), NoCentral());
  for (const JoinedQuery& q : JoinedQueries()) {
    SCOPED_TRACE(q.name);
    const DataSet rows = Rows(q.run(pos));
    ASSERT_EQ(rows.RecordCount(), q.rows);
    for (const auto& [column, expected] : q.values) {
      ASSERT_GE(rows.FindField(column), 0) << column;
      EXPECT_EQ(Text(rows.Value(column)), expected) << column;
    }
  }
}

TEST_P(PosQueryTest, RootCategoryBranchesAreOrderedByIconIndexWithTheirFieldTypes) {
  TPOS pos(Rid(), NoCentral());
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

TEST_P(PosQueryTest, ComputedColumnsGetTheirFieldTypes) {
  TPOS pos(Rid(), NoCentral());
  const DataSet check = Rows(pos.GetCategoryBranchesWithCheckField(""));
  EXPECT_EQ(check.FieldDefByName("CheckBox").Kind, FieldKind::Integer);
  for (const Variant& packet : {pos.GetOptionDetails(""), pos.GetOptionListDetails("")}) {
    const DataSet rows = Rows(packet);
    EXPECT_EQ(rows.FieldDefByName("QuantityOnHand").Kind, FieldKind::Float);
    EXPECT_EQ(rows.FieldDefByName("SoldQuantity").Kind, FieldKind::Float);
  }
  EXPECT_TRUE(Cnn().DataTypeMap().empty());
}

TEST_P(PosQueryTest, OperationOnHoldCountCountsTheFilteredRows) {
  TPOS pos(Rid(), NoCentral());
  EXPECT_EQ(pos.GetOperationOnHoldCount(""), 2);
  EXPECT_EQ(pos.GetOperationOnHoldCount("Code='A'"), 1);
  EXPECT_EQ(pos.GetOperationOnHoldCount("Code='none'"), 0);
}

TEST_P(PosQueryTest, FailingQueryRaisesTheDatabaseErrorAndReleasesTheConnection) {
  TPOS pos(Rid(), NoCentral());
  EXPECT_THROW(pos.GetCities("NoSuchColumn=1"), EDatabaseError);
  EXPECT_THROW(pos.GetOptionDetails("NoSuchColumn=1"), EDatabaseError);
  EXPECT_FALSE(Cnn().IsLocked());
  EXPECT_TRUE(Cnn().DataTypeMap().empty());
}

INSTANTIATE_POS_TEST(PosQueryTest);

}  // namespace
}  // namespace zant::test
