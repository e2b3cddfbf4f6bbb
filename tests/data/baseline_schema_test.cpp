/*
 * Checks the built-in baseline schema catalogue and its JSON parser. Most tests walk
 * BaselineTables() and assert rules that must hold for every table or column: synchronized tables
 * come first and in a fixed order, UUID and workstation columns have fixed widths, and the
 * required, auto-increment and index naming rules hold. Table() wraps FindBaselineTable so that a
 * missing name throws instead of returning null. The last tests feed ParseBaselineSchema small
 * JSON texts to check how fields map and that each malformed form throws EPacketError.
 */
#include "data/baseline_schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/exception.h"
#include "common/text.h"

namespace zant {
namespace {

// The synchronization order of the local tables, written out independently of the JSON.
const std::vector<std::string> kSynchronizedOrder = {
    "Address",
    "Beneficiary",
    "CategoryBranch",
    "CFDiParseXMLHeader",
    "CFDiParseXMLDetail",
    "City",
    "ConfigurationGlobalOption",
    "ConfigurationStoreOption",
    "ConfigurationUserOption",
    "ConfigurationOptionDefinition",
    "ConfigurationWorkstationOption",
    "Country",
    "County",
    "CreditCardPrefix",
    "Currency",
    "Customer",
    "CustomerCategoryBranch",
    "CustomerStatus",
    "DailyCloseOut",
    "DocumentConcept",
    "DocumentStatus",
    "DocumentType",
    "Drugstore_Doctor",
    "Drugstore_Prescription",
    "Drugstore_PrescriptionDetail",
    "Employee",
    "FixedCategory",
    "FixedCategoryIndex",
    "FlightInfo",
    "FlightNumber",
    "Folio",
    "InventoryDocument",
    "InventoryDocumentDetail",
    "InventoryDocumentOrder",
    "InventoryDocumentOrderDetail",
    "InventoryOnHand",
    "InventoryOnHandDetail",
    "InventoryOnHandUnitDetail",
    "Item",
    "ItemBarcode",
    "ItemCombination",
    "ItemKit",
    "ItemKitDetail",
    "ItemOption",
    "ItemPicture",
    "ItemStatus",
    "ItemType",
    "ItemUnitConversion",
    "Label",
    "LayawayDocument",
    "LayawayDocumentDetail",
    "LDILog",
    "LDIProduct",
    "LDITransactionType",
    "Manufacturer",
    "Menu",
    "MITLog",
    "Neighborhood",
    "Offer",
    "OfferApplicationType",
    "OfferCoupon",
    "OfferCustomer",
    "OfferItem",
    "OfferItemCategoryBranch",
    "OfferItemFixedCategory",
    "OfferStore",
    "OfferVolume",
    "OperationOnHold",
    "OperationOnHoldDetail",
    "Option",
    "OptionDetail",
    "OptionList",
    "OptionListDetail",
    "OnAccountPayment",
    "PaperlessDocument",
    "PaperlessLog",
    "PaymentReference",
    "Period",
    "PermissionDefinition",
    "Person",
    "PrepaidBarcode",
    "PrepaidFolio",
    "PrepaidService",
    "PrepaidServiceDetail",
    "PrepaidTransaction",
    "Presentation",
    "PriceList",
    "PriceListDetail",
    "PuntosNetLog",
    "Register",
    "RegisterActivity",
    "RegisterActivityDenomination",
    "RegisterCloseOut",
    "RegisterCloseOutDetail",
    "RegisterCloseOutDetailDenomination",
    "Report",
    "Reason",
    "RinkTime",
    "RinkTimePause",
    "RolePermission",
    "SaleDispatch",
    "SaleDispatchDetail",
    "SaleDocument",
    "SaleDocumentDetail",
    "SaleDocumentDetailOffer",
    "SaleDocumentPayment",
    "SlideShow",
    "SlideShowDetail",
    "State",
    "Store",
    "StoreAffiliate",
    "StoreCredit",
    "StoreCreditPayment",
    "StoreCreditUsed",
    "StoreCurrency",
    "StoreItem",
    "Sync",
    "TaxCodeAllowDuplicate",
    "TaxCodeType",
    "TaxRegime",
    "TenderType",
    "TenderTypeDenomination",
    "TenderTypeGroup",
    "TimeClock",
    "TimeClockCloseOut",
    "ToDoList",
    "ToDoListDetail",
    "ToDoListDetailDaily",
    "Unit",
    "UnitConversion",
    "User",
    "UserRole",
    "VirtualWallet",
    "Warehouse",
    "Withdrawal",
    "WorkstationLicense",
    "WorkstationTenderType",
    "ZipCode",
};

// Throws std::runtime_error on an unknown name, so a misspelt case fails its test instead of
// dereferencing null.
const BaselineTable& Table(std::string_view name) {
  const BaselineTable* table = FindBaselineTable(name);
  if (table == nullptr) throw std::runtime_error("no baseline table " + std::string(name));
  return *table;
}

// The catalogue holds 148 tables. Filtering the synchronized ones must reproduce
// kSynchronizedOrder exactly. The positional loop adds that they fill the first slots with no
// other table among them, and that the Synchronized flag agrees with the Synchronized kind.
TEST(BaselineSchema, SynchronizedTablesComeFirstInSynchronizationOrder) {
  const auto& tables = BaselineTables();
  ASSERT_EQ(tables.size(), 148u);
  std::vector<std::string> synchronized;
  for (const BaselineTable& table : tables) {
    if (table.Synchronized) synchronized.push_back(table.Name);
  }
  EXPECT_EQ(synchronized, kSynchronizedOrder);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(tables[i].Synchronized, i < kSynchronizedOrder.size()) << tables[i].Name;
    EXPECT_EQ(tables[i].Synchronized, tables[i].Kind == BaselineTableKind::Synchronized) << tables[i].Name;
  }
}

TEST(BaselineSchema, HoldsEveryCatalogueColumn) {
  // Counts columns over all tables and over synchronized tables separately. Adding or removing any
  // column changes the first total.
  std::size_t all = 0, synchronized = 0;
  for (const BaselineTable& table : BaselineTables()) {
    all += table.Columns.size();
    if (table.Synchronized) synchronized += table.Columns.size();
  }
  // The catalogue's 1195 entries (1169 in synchronized tables) plus the 25 join columns
  // that the offer, item and customer queries need and the catalogue only implies, and the
  // sale's reason and the store's address that the tax documents join on, the order of the
  // tender type groups, the four columns the layaway queries join on, and the sales person
  // of a sale line.
  EXPECT_EQ(all, 1228u);
  EXPECT_EQ(synchronized, 1202u);
}

// Tables outside the synchronized block keep their own kind and are never flagged Synchronized.
// The lower-case name control is looked up as written.
TEST(BaselineSchema, OtherTablesCarryTheirKind) {
  const std::pair<std::string_view, BaselineTableKind> cases[] = {
      {"UUID", BaselineTableKind::ServiceInternal},
      {"SyncStandby", BaselineTableKind::CentralOnly},
      {"WithdrawalDetail", BaselineTableKind::CentralOnly},
      {"control", BaselineTableKind::External},
      {"CFDiDocument", BaselineTableKind::CentralOnly},
      {"CFDiRelation", BaselineTableKind::CentralOnly},
      {"VirtualWalletLevel", BaselineTableKind::CentralOnly},
      {"VirtualWalletTransaction", BaselineTableKind::CentralOnly},
      {"VirtualWalletLog", BaselineTableKind::CentralOnly},
      {"VirtualWalletTransactionRelation", BaselineTableKind::CentralOnly},
  };
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(Table(name).Kind, kind) << name;
    EXPECT_FALSE(Table(name).Synchronized) << name;
  }
}

// Spot checks of kind and width. Size holds the string width and is 0 for every non-string kind
// listed. A 0/1 flag is stored as Integer.
TEST(BaselineSchema, ColumnTypesAndSizes) {
  struct Case {
    std::string_view table, column;
    FieldKind kind;
    int size;
  };
  const Case cases[] = {
      {"Address", "UUID", FieldKind::String, 36},
      {"Address", "Street", FieldKind::String, 100},  // no width known: the default
      {"ConfigurationGlobalOption", "ValText", FieldKind::String, 1024},
      {"ConfigurationOptionDefinition", "Caption", FieldKind::String, 256},
      {"Currency", "Code", FieldKind::String, 20},  // width of the field that carries it
      {"Store", "Number", FieldKind::String, 25},
      {"SaleDocument", "Workstation", FieldKind::String, 30},
      {"SaleDocument", "Dte", FieldKind::Date, 0},
      {"SaleDocument", "Tme", FieldKind::Time, 0},
      {"SaleDocument", "Total", FieldKind::Float, 0},
      {"SaleDocument", "LastUpdate", FieldKind::DateTime, 0},
      {"OperationOnHold", "Code", FieldKind::String, 17},
      {"Sync", "Deleted", FieldKind::String, 1},
      {"LDILog", "Sent", FieldKind::Memo, 0},
      {"PaperlessLog", "Sent", FieldKind::Blob, 0},
      {"ItemPicture", "Thumbail", FieldKind::Blob, 0},
      {"TenderType", "GiveChange", FieldKind::Integer, 0},  // a 0/1 flag
      {"TenderType", "Order", FieldKind::Integer, 0},
      {"WorkstationTenderType", "Custom01", FieldKind::String, 200},
      {"control", "transaccion", FieldKind::Memo, 0},
  };
  for (const Case& c : cases) {
    const BaselineColumn* column = FindBaselineColumn(Table(c.table), c.column);
    ASSERT_NE(column, nullptr) << c.table << "." << c.column;
    // The returned column must carry exactly the spelling asked for, so these cases use the
    // catalogue's own case.
    EXPECT_EQ(column->Name, c.column);
    EXPECT_EQ(column->Kind, c.kind) << c.table << "." << c.column;
    EXPECT_EQ(column->Size, c.size) << c.table << "." << c.column;
  }
}

// Columns keep catalogue order and are not sorted; in alphabetical order Sync's list would read
// differently.
TEST(BaselineSchema, ColumnOrderFollowsTheCatalogue) {
  std::vector<std::string> names;
  for (const BaselineColumn& column : Table("Sync").Columns) names.push_back(column.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"UUID", "LastUpdate", "TableName", "Deleted", "Status"}));
}

// Any column whose name ends in UUID, in any letter case, must be a 36-wide string. Any column
// named Workstation, in any letter case, must be a 30-wide string.
TEST(BaselineSchema, UuidAndWorkstationColumnsHaveTheirFixedWidths) {
  for (const BaselineTable& table : BaselineTables()) {
    for (const BaselineColumn& column : table.Columns) {
      const std::string upper = UpperCase(column.Name);
      if (upper.ends_with("UUID")) {
        EXPECT_TRUE(column.Kind == FieldKind::String && column.Size == 36) << table.Name << "." << column.Name;
      }
      if (upper == "WORKSTATION") {
        EXPECT_TRUE(column.Kind == FieldKind::String && column.Size == 30) << table.Name << "." << column.Name;
      }
    }
  }
}

// Every synchronized table except Sync has a UUID column that is Required and is its only primary
// key column. Sync, SyncStandby, UUID and control have no key, and Sync's UUID column is nullable.
TEST(BaselineSchema, SynchronizedTablesAreKeyedByUuidExceptTheQueue) {
  for (const BaselineTable& table : BaselineTables()) {
    if (!table.Synchronized || table.Name == "Sync") continue;
    const BaselineColumn* uuid = FindBaselineColumn(table, "UUID");
    ASSERT_NE(uuid, nullptr) << table.Name;
    EXPECT_EQ(table.PrimaryKey, std::vector<std::string>{"UUID"}) << table.Name;
    // MySQL and SQL Server refuse a primary key on a column declared NULL.
    EXPECT_TRUE(uuid->Required) << table.Name;
  }
  for (std::string_view name : {"Sync", "SyncStandby", "UUID", "control"}) {
    EXPECT_TRUE(Table(name).PrimaryKey.empty()) << name;
  }
  EXPECT_FALSE(FindBaselineColumn(Table("Sync"), "UUID")->Required);
}

// Required is true exactly for primary-key columns. Combined with the previous test, UUID is the
// only required column of each synchronized table other than Sync.
TEST(BaselineSchema, OnlyKeyColumnsAreRequired) {
  for (const BaselineTable& table : BaselineTables()) {
    for (const BaselineColumn& column : table.Columns) {
      // std::ranges::find compares names exactly, so a key must spell the column as it is
      // declared.
      const bool inKey = std::ranges::find(table.PrimaryKey, column.Name) != table.PrimaryKey.end();
      EXPECT_EQ(column.Required, inKey) << table.Name << "." << column.Name;
    }
  }
}

// Exactly three columns are auto-increment. They are collected table by table, then column by
// column, in catalogue order.
TEST(BaselineSchema, DatabaseAssignedIdsAreMarked) {
  std::vector<std::string> marked;
  for (const BaselineTable& table : BaselineTables()) {
    for (const BaselineColumn& column : table.Columns) {
      if (column.AutoIncrement) marked.push_back(table.Name + "." + column.Name);
    }
  }
  EXPECT_EQ(marked, (std::vector<std::string>{"Folio.ID", "InventoryDocument.ID", "InventoryDocumentOrder.ID"}));
  // Written locally with -1 until the central server answers: never database-assigned.
  EXPECT_FALSE(FindBaselineColumn(Table("VirtualWallet"), "ID")->AutoIncrement);
}

// The UUID table has the single index IX_UUID_UUID. Every index covers one column and is named
// IX_, then the upper-cased table, an underscore and the upper-cased column. That name is cut to
// 64 characters, and case-insensitive indexes get _NOCASE appended.
TEST(BaselineSchema, IndexesFollowTheNamingRule) {
  const BaselineTable& work = Table("UUID");
  ASSERT_EQ(work.Indexes.size(), 1u);
  EXPECT_EQ(work.Indexes[0].Name, "IX_UUID_UUID");
  EXPECT_EQ(work.Indexes[0].Columns, std::vector<std::string>{"UUID"});
  for (const BaselineTable& table : BaselineTables()) {
    for (const BaselineIndex& index : table.Indexes) {
      ASSERT_EQ(index.Columns.size(), 1u) << index.Name;
      // substr(0, 64) truncates only the plain name; the _NOCASE suffix is added after the cut.
      const std::string plain = ("IX_" + UpperCase(table.Name) + "_" + UpperCase(index.Columns[0])).substr(0, 64);
      EXPECT_EQ(index.Name, index.CaseInsensitive ? plain + "_NOCASE" : plain);
    }
  }
}

// Table and column lookup ignores letter case and returns the catalogue's own spelling, as with
// StoreCreditUsed, control and WorkStation. Only whole names match: a prefix, an extra letter,
// bracketed quoting or empty text gives nullptr.
TEST(BaselineSchema, LookupIgnoresLetterCase) {
  const BaselineTable* sale = FindBaselineTable("SaleDocument");
  ASSERT_NE(sale, nullptr);
  EXPECT_EQ(FindBaselineTable("SALEDOCUMENT"), sale);
  EXPECT_EQ(FindBaselineTable("saledocument"), sale);
  EXPECT_EQ(FindBaselineTable("RegisterCloseout"), FindBaselineTable("RegisterCloseOut"));
  EXPECT_EQ(FindBaselineTable("StoreCReditUsed")->Name, "StoreCreditUsed");
  EXPECT_EQ(FindBaselineTable("CONTROL")->Name, "control");
  EXPECT_EQ(FindBaselineColumn(*sale, "folio"), FindBaselineColumn(*sale, "Folio"));
  EXPECT_EQ(FindBaselineColumn(*FindBaselineTable("Label"), "Workstation")->Name, "WorkStation");

  EXPECT_EQ(FindBaselineTable("SaleDocumen"), nullptr);
  EXPECT_EQ(FindBaselineTable("SaleDocumentX"), nullptr);
  EXPECT_EQ(FindBaselineTable("[User]"), nullptr);
  EXPECT_EQ(FindBaselineTable(""), nullptr);
  EXPECT_EQ(FindBaselineColumn(*sale, "Fol"), nullptr);
}

// Kind service maps to ServiceInternal and leaves Synchronized false, bigint maps to LargeInt, and
// boolean-as-integer maps to Integer. Precision and scale are read for float. Required stays false
// unless it is given, even on an auto-increment column. The index column n is kept as written yet
// is accepted against column N, so the parser matches index columns without regard to case.
TEST(BaselineSchema, ParsesAMinimalDefinition) {
  const auto tables = ParseBaselineSchema(R"({"tables": [
      {"name": "T", "kind": "service", "columns": [
          {"name": "UUID", "type": "string", "size": 36, "required": true},
          {"name": "N", "type": "bigint", "autoIncrement": true},
          {"name": "F", "type": "float", "precision": 18, "scale": 4},
          {"name": "B", "type": "boolean-as-integer"}],
       "primaryKey": ["UUID"], "indexes": [{"name": "IX_T_N", "columns": ["n"]}]}]})");
  ASSERT_EQ(tables.size(), 1u);
  const BaselineTable& t = tables[0];
  EXPECT_EQ(t.Kind, BaselineTableKind::ServiceInternal);
  EXPECT_FALSE(t.Synchronized);
  ASSERT_EQ(t.Columns.size(), 4u);
  EXPECT_TRUE(t.Columns[0].Required);
  EXPECT_EQ(t.Columns[1].Kind, FieldKind::LargeInt);
  EXPECT_TRUE(t.Columns[1].AutoIncrement);
  EXPECT_FALSE(t.Columns[1].Required);
  EXPECT_EQ(t.Columns[2].Precision, 18);
  EXPECT_EQ(t.Columns[2].Scale, 4);
  EXPECT_EQ(t.Columns[3].Kind, FieldKind::Integer);
  EXPECT_EQ(t.PrimaryKey, std::vector<std::string>{"UUID"});
  ASSERT_EQ(t.Indexes.size(), 1u);
  EXPECT_EQ(t.Indexes[0].Columns, std::vector<std::string>{"n"});
}

TEST(BaselineSchema, RejectsMalformedDefinitions) {
  // Builds a one-table document with the given columns. rest defaults to an empty key and no
  // indexes, and a case passes its own rest to vary those two members.
  auto table = [](std::string_view columns, std::string_view rest = R"("primaryKey": [], "indexes": [])") {
    return R"({"tables": [{"name": "T", "kind": "synchronized", "columns": [)" + std::string(columns) + "], " +
           std::string(rest) + "}]}";
  };
  const std::string id = R"({"name": "ID", "type": "integer"})";
  // Each case breaks one rule: malformed JSON, no tables list, format 2, an unknown type or kind,
  // or a string without a size. Others give a size on a non-string or a negative size, an empty or
  // repeated column name (compared without case), or a non-Boolean flag. The rest are a key or
  // index on a missing column, an index with no columns or a name over 64 characters, no
  // primaryKey member, or a table name repeated without regard to case.
  const std::pair<std::string_view, std::string> cases[] = {
      {"not JSON", "{\"tables\": ["},
      {"no table list", "{}"},
      {"later format", R"({"format": 2, "tables": []})"},
      {"unknown type", table(R"({"name": "A", "type": "money"})")},
      {"string without size", table(R"({"name": "A", "type": "string"})")},
      {"size on a non-string", table(R"({"name": "A", "type": "integer", "size": 4})")},
      {"negative size", table(R"({"name": "A", "type": "string", "size": -1})")},
      {"empty column name", table(R"({"name": "", "type": "integer"})")},
      {"flag not Boolean", table(R"({"name": "A", "type": "integer", "required": 1})")},
      {"column twice (any case)", table(id + ", " + R"({"name": "id", "type": "integer"})")},
      {"key on a missing column", table(id, R"("primaryKey": ["UUID"], "indexes": [])")},
      {"index on a missing column",
       table(id, R"("primaryKey": [], "indexes": [{"name": "IX_T_X", "columns": ["X"]}])")},
      {"index without columns", table(id, R"("primaryKey": [], "indexes": [{"name": "IX_T_ID", "columns": []}])")},
      {"index name over 64",
       table(id, R"("primaryKey": [], "indexes": [{"name": ")" + std::string(65, 'X') + R"(", "columns": ["ID"]}])")},
      {"no key member", table(id, R"("indexes": [])")},
      {"unknown kind",
       R"({"tables": [{"name": "T", "kind": "temporary", "columns": [], "primaryKey": [], "indexes": []}]})"},
      {"table twice", R"({"tables": [{"name": "T", "kind": "central", "columns": [], "primaryKey": [], "indexes": []},)"
                      R"({"name": "t", "kind": "central", "columns": [], "primaryKey": [], "indexes": []}]})"},
  };
  for (const auto& [what, text] : cases) {
    EXPECT_THROW(ParseBaselineSchema(text), EPacketError) << what;
  }
  // The same builder with just the id column parses, so each failure above comes from its one
  // change. A format of 1 is accepted.
  EXPECT_NO_THROW(ParseBaselineSchema(table(id)));
  EXPECT_NO_THROW(ParseBaselineSchema(R"({"format": 1, "tables": []})"));
}

// The message names the table and column as Item.Code, so the faulty entry can be found. varchar
// is not an accepted type name.
TEST(BaselineSchema, ErrorsNameTheColumnAtFault) {
  try {
    ParseBaselineSchema(R"({"tables": [{"name": "Item", "kind": "synchronized", "columns": [)"
                        R"({"name": "Code", "type": "varchar"}], "primaryKey": [], "indexes": []}]})");
    FAIL() << "no exception";
  } catch (const EPacketError& e) {
    EXPECT_NE(std::string(e.what()).find("Item.Code"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zant
