// The smaller store operations on SQLite and MariaDB: operations on hold, labels,
// customers, persons, passwords, item combinations and the payment terminals' logs.

#include "pos/operations.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset.h"
#include "common/dataset_util.h"
#include "common/exception.h"
#include "common/text.h"
#include "pos/pos_fixture.h"

namespace zant::test {
namespace {

// Rows of these tests carry UUIDs starting "OPX-", IDs from 9100 and the workstation
// "OPX-CAJA".
// clang-format off
const std::vector<std::string> kOperationsCleanUp = {
    "DELETE FROM [OperationOnHoldDetail] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [OperationOnHold] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [Label] WHERE [WorkStation] LIKE 'OPX-%'",
    "DELETE FROM [User] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [ItemCombination] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [LDILog] WHERE [Workstation] LIKE 'OPX-%'",
    "DELETE FROM [MITLog] WHERE [Workstation] LIKE 'OPX-%'",
    "DELETE FROM [Person] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [Beneficiary] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [Customer] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [State] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [County] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [City] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [Neighborhood] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [ZipCode] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [Address] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [ItemUnitConversion] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [InventoryOnHand] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [ConfigurationGlobalOption] WHERE [UUID] LIKE 'OPX-%'",
    "DELETE FROM [Sync] WHERE [UUID] LIKE 'OPX-%' OR [TableName]='LDILOG'",
};
// clang-format on

using Values = std::vector<std::pair<std::string, Variant>>;

// The tests insert nothing in SetUp. Each test writes rows tagged with OPX- UUIDs, IDs from 9100
// or the OPX- workstations, and TearDown deletes them by that tag. Two kinds of objects are used:
// Pos() with user 7, and explicit instances with user 8 when a test must tell the creating user
// from the updating one.
class OperationsTest : public PosTest {
 protected:
  void TearDown() override {
    // The list deletes detail rows before their headers. Sync rows of LDILOG are removed by table
    // name because LDICreateLog returns a generated UUID that does not carry the OPX- prefix.
    if (!IsSkipped())
      for (const std::string& statement : kOperationsCleanUp) Cnn().Execute(statement);
    PosTest::TearDown();
  }

  // The RID gives store 1, workstation OPX-CAJA and user 7, as the LDILog and MITLog checks below
  // show; NoCentral means these operations get no central server.
  static TPOSOperations Pos() { return TPOSOperations(Rid(1, "OPX-CAJA", 7), NoCentral()); }

  //! A packet of the table's columns, one row per entry of `rows`.
  static Variant Packet(const std::string& table, const std::vector<Values>& rows) {
    // WHERE 1=0 returns no rows but the table's full column set, so the packet has the stored
    // table's schema. Columns a row does not name are left unset.
    DataSet ds = Cnn().SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
    for (const Values& row : rows) {
      ds.Append();
      for (const auto& [field, value] : row) ds.SetValue(field, value);
      ds.Post();
    }
    return ToPacket(ds);
  }

  // The cursor is moved to the first row so that Value reads it straight away.
  static DataSet Query(const std::string& sql) {
    DataSet rows = Cnn().SelectDataSet(sql);
    rows.First();
    return rows;
  }
  static std::int64_t Count(const std::string& sql) { return Cnn().ExecuteScalar(sql).AsInt64(); }
  // Sync stores table names in upper case, so callers pass names such as "OPERATIONONHOLD" or
  // UpperCase(table).
  static std::int64_t Synced(const std::string& table, const std::string& uuid) {
    return Count("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='" + table + "' AND [UUID]='" + uuid + "'");
  }
};

TEST_P(OperationsTest, AnOperationPutOnHoldIsStoredWithItsCreationCodeAndRemovedWhole) {
  Pos().SaveOperationOnHold(
      Packet("OperationOnHold", {{{"UUID", "OPX-H-1"}, {"Label", "Mesa 4"}, {"DocumentStatusID", 3}, {"Code", "x"}}}),
      Packet("OperationOnHoldDetail", {{{"UUID", "OPX-D-1"}, {"OperationOnHoldUUID", "OPX-H-1"}, {"UnitID", 5}},
                                       {{"UUID", "OPX-D-2"}, {"OperationOnHoldUUID", "OPX-H-1"}, {"UnitID", 5}}}));
  // The sent Code "x" is replaced: the stored code has 17 characters, all digits.
  const DataSet header = Query("SELECT * FROM [OperationOnHold] WHERE [UUID]='OPX-H-1'");
  ASSERT_EQ(header.RecordCount(), 1u);
  EXPECT_EQ(header.Value("Label").AsString(), "Mesa 4");
  const std::string code = header.Value("Code").AsString();
  EXPECT_EQ(code.size(), 17u) << code;
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [OperationOnHoldDetail] WHERE [OperationOnHoldUUID]='OPX-H-1'"), 2);
  EXPECT_EQ(Synced("OPERATIONONHOLD", "OPX-H-1"), 1);
  EXPECT_EQ(Synced("OPERATIONONHOLDDETAIL", "OPX-D-2"), 1);

  // Removal takes the header and all its details. OH-1, a row this test did not create, must
  // survive, so only the given UUID is deleted.
  Pos().RemoveOperationOnHold("OPX-H-1");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [OperationOnHold] WHERE [UUID]='OPX-H-1'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [OperationOnHoldDetail] WHERE [OperationOnHoldUUID]='OPX-H-1'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [OperationOnHold] WHERE [UUID]='OH-1'"), 1);
}

TEST_P(OperationsTest, UpdatingAnOperationOnHoldKeepsOnlyTheLinesSentAgain) {
  auto header = [](const std::string& label, const std::string& code = "") {
    return Packet("OperationOnHold",
                  {{{"UUID", "OPX-H-2"}, {"Label", label}, {"DocumentStatusID", 3}, {"Code", code}}});
  };
  auto line = [](const std::string& uuid, int unit) {
    return Values{{"UUID", uuid}, {"OperationOnHoldUUID", "OPX-H-2"}, {"UnitID", unit}};
  };
  Pos().SaveOperationOnHold(
      header("Mesa 1"), Packet("OperationOnHoldDetail", {line("OPX-D-1", 5), line("OPX-D-2", 5), line("OPX-D-3", 5)}));
  const std::string code =
      Query("SELECT [Code] FROM [OperationOnHold] WHERE [UUID]='OPX-H-2'").Value("Code").AsString();
  // Clearing the Sync rows here means the counts below measure only what the update registered.
  Cnn().Execute("DELETE FROM [Sync] WHERE [UUID] LIKE 'OPX-%'");

  // D-2 left out, D-1 changed, D-4 new; D-3 sent again but also in the deleted packet.
  TPOSOperations(Rid(1, "OPX-CAJA", 8), NoCentral())
      .UpdateOperationOnHold(
          header("Mesa 5", code),
          Packet("OperationOnHoldDetail", {line("OPX-D-1", 6), line("OPX-D-3", 5), line("OPX-D-4", 5)}),
          Packet("OperationOnHoldDetail", {line("OPX-D-3", 5)}));
  // Only D-1 and D-4 remain: D-2 is dropped because it was not sent again, and D-3 is gone because
  // the deleted packet wins over the lines sent.
  EXPECT_EQ(ColumnTexts(Cnn().Select("SELECT [UUID], [UnitID], [LastUpdateUserID] FROM [OperationOnHoldDetail] "
                                     "WHERE [OperationOnHoldUUID]='OPX-H-2' ORDER BY [UUID]"),
                        "UUID"),
            (std::vector<std::string>{"OPX-D-1", "OPX-D-4"}));
  // The changed line takes the new unit 6 and the updating user 8 from the second RID.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [OperationOnHoldDetail] WHERE [UUID]='OPX-D-1' AND [UnitID]=6 AND "
                  "[LastUpdateUserID]=8"),
            1);
  const DataSet stored = Query("SELECT * FROM [OperationOnHold] WHERE [UUID]='OPX-H-2'");
  EXPECT_EQ(stored.Value("Label").AsString(), "Mesa 5");
  EXPECT_EQ(stored.Value("Code").AsString(), code);
  EXPECT_EQ(stored.Value("LastUpdateUserID").AsInt64(), 8);
  // The dropped line D-2 is still registered in Sync, so the central server learns of the removal.
  EXPECT_EQ(Synced("OPERATIONONHOLDDETAIL", "OPX-D-2"), 1);
  EXPECT_EQ(Synced("OPERATIONONHOLD", "OPX-H-2"), 1);

  // Without a details packet the stored lines stay.
  Pos().UpdateOperationOnHold(header("Mesa 6"), Variant(), Variant());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [OperationOnHoldDetail] WHERE [OperationOnHoldUUID]='OPX-H-2'"), 2);
}

// OPX-H-A holds the label "Mesa 9" with status 7. OPX-H-B asks for the same label through the
// update path, so the update must also cover a header that is not stored yet.
TEST_P(OperationsTest, ALabelOfAnotherActiveOperationOnHoldIsRefused) {
  Cnn().Execute(
      "INSERT INTO [OperationOnHold] ([UUID], [Label], [DocumentStatusID], [Code]) VALUES ('OPX-H-A', 'Mesa 9', 7, "
      "'x')");
  const Variant header =
      Packet("OperationOnHold", {{{"UUID", "OPX-H-B"}, {"Label", "Mesa 9"}, {"DocumentStatusID", 3}, {"Code", ""}}});
  try {
    Pos().UpdateOperationOnHold(header, Variant(), Variant());
    ADD_FAILURE() << "a duplicate label was accepted";
  } catch (const EBusinessRuleException& e) {
    // The refusal is rule 1061, and its message names the label so the cashier can see which one
    // clashes.
    EXPECT_EQ(e.Code(), 1061);
    EXPECT_NE(std::string(e.what()).find("Mesa 9"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [OperationOnHold] WHERE [UUID]='OPX-H-B'"), 0);

  // The same operation keeps its own label; a finished operation (status 4) frees it.
  Pos().UpdateOperationOnHold(
      Packet("OperationOnHold", {{{"UUID", "OPX-H-A"}, {"Label", "Mesa 9"}, {"DocumentStatusID", 7}}}), Variant(),
      Variant());
  Cnn().Execute("UPDATE [OperationOnHold] SET [DocumentStatusID]=4 WHERE [UUID]='OPX-H-A'");
  // After status 4 the same call succeeds and inserts OPX-H-B with a generated 17-character code,
  // although the header sent an empty Code.
  Pos().UpdateOperationOnHold(header, Variant(), Variant());
  const std::string code =
      Query("SELECT [Code] FROM [OperationOnHold] WHERE [UUID]='OPX-H-B'").Value("Code").AsString();
  EXPECT_EQ(code.size(), 17u) << code;
}

// Header and details are written in one transaction: the detail whose key repeats makes the save
// throw, and the header written before it is rolled back too.
TEST_P(OperationsTest, AFailingDetailLeavesNoHeaderBehind) {
  // The second detail repeats the first one's key.
  const Variant details = Packet("OperationOnHoldDetail", {{{"UUID", "OPX-D-9"}, {"OperationOnHoldUUID", "OPX-H-9"}},
                                                           {{"UUID", "OPX-D-9"}, {"OperationOnHoldUUID", "OPX-H-9"}}});
  EXPECT_ANY_THROW(Pos().SaveOperationOnHold(Packet("OperationOnHold", {{{"UUID", "OPX-H-9"}}}), details));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [OperationOnHold] WHERE [UUID]='OPX-H-9'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [OperationOnHoldDetail] WHERE [UUID]='OPX-D-9'"), 0);
}

TEST_P(OperationsTest, OnlyCheckedLabelsAreStoredForTheWorkstationAndCleanedPerWorkstation) {
  // The label packet uses the dotted column names of the item grid. SaveLabel maps them to flat
  // Label columns: ID to InventoryOnHandID, Item.Code to ItemCode, and so on.
  const std::vector<std::pair<std::string, FieldKind>> columns = {
      {"ID", FieldKind::Integer},       {"CheckBox", FieldKind::Integer},    {"Item.ID", FieldKind::Integer},
      {"Item.Code", FieldKind::String}, {"Item.Barcode", FieldKind::String}, {"Item.Description", FieldKind::String},
      {"Item.Price", FieldKind::Float}};
  auto labels = [&](const std::vector<int>& checks) {
    DataSet ds;
    for (const auto& [name, kind] : columns) CreateField(ds, kind, name, 40);
    // Row IDs count up from 9100, and each row's Item.ID is its ID plus 1, so with checks {1, 0,
    // 1} the stored rows are 9100/9101 and 9102/9103.
    int id = 9100;
    for (int check : checks) {
      ds.Append();
      ds.SetValue("ID", id);
      ds.SetValue("CheckBox", check);
      ds.SetValue("Item.ID", id + 1);
      ds.SetValue("Item.Code", "C" + std::to_string(id));
      ds.SetValue("Item.Barcode", "750" + std::to_string(id));
      ds.SetValue("Item.Description", "Articulo " + std::to_string(id));
      ds.SetValue("Item.Price", 12.5);
      ds.Post();
      ++id;
    }
    return ToPacket(ds);
  };

  // Unchecked rows are skipped, so a packet of only zeros stores nothing.
  Pos().SaveLabel(labels({0, 0}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Label] WHERE [WorkStation]='OPX-CAJA'"), 0);

  Pos().SaveLabel(labels({1, 0, 1}));
  const DataSet stored = Query("SELECT * FROM [Label] WHERE [WorkStation]='OPX-CAJA' ORDER BY [InventoryOnHandID]");
  ASSERT_EQ(stored.RecordCount(), 2u);
  EXPECT_EQ(stored.Value("StoreID").AsInt64(), 1);
  EXPECT_EQ(stored.Value("InventoryOnHandID").AsInt64(), 9100);
  EXPECT_EQ(stored.Value("ItemID").AsInt64(), 9101);
  EXPECT_EQ(stored.Value("ItemCode").AsString(), "C9100");
  EXPECT_EQ(stored.Value("ItemBarcode").AsString(), "7509100");
  EXPECT_EQ(stored.Value("ItemDescription").AsString(), "Articulo 9100");
  EXPECT_DOUBLE_EQ(stored.Value("ItemPrice").AsDouble(), 12.5);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Label] WHERE [WorkStation]='OPX-CAJA' AND [InventoryOnHandID]=9102"), 1);
  // Labels are stored for this workstation only and are never registered for sync.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='LABEL'"), 0);

  // A second workstation's label proves that CleanLabel deletes rows of the given store and
  // workstation only.
  TPOSOperations(Rid(1, "OPX-OTRA", 7), NoCentral()).SaveLabel(labels({1}));
  Pos().CleanLabel(1, "OPX-CAJA");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Label] WHERE [WorkStation]='OPX-CAJA'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Label] WHERE [WorkStation]='OPX-OTRA'"), 1);
}

TEST_P(OperationsTest, APasswordIsStoredAsSentAndTheUserRegistered) {
  Cnn().Execute("INSERT INTO [User] ([ID], [UUID], [Login], [Password]) VALUES (9100, 'OPX-U-1', 'opx', 'old')");
  // A quote in the value is data, not SQL.
  Pos().SavePassword("OPX-U-1", "4f1c'; DROP");
  EXPECT_EQ(Query("SELECT [Password] FROM [User] WHERE [UUID]='OPX-U-1'").Value("Password").AsString(), "4f1c'; DROP");
  // US-7 keeps its empty password, so the update touched only the given UUID.
  EXPECT_EQ(Query("SELECT [Password] FROM [User] WHERE [UUID]='US-7'").Value("Password").AsString(), "");
  EXPECT_EQ(Synced("USER", "OPX-U-1"), 1);
}

TEST_P(OperationsTest, AnItemCombinationIsInsertedAndRegistered) {
  // The packet's ID 9100 and its option column are inserted as sent, and the row is registered for
  // sync.
  Pos().SaveItemCombination(
      Packet("ItemCombination", {{{"ID", 9100}, {"UUID", "OPX-IC-1"}, {"ItemID", 1}, {"OptionDetail01ID", 82}}}));
  const DataSet row = Query("SELECT * FROM [ItemCombination] WHERE [UUID]='OPX-IC-1'");
  ASSERT_EQ(row.RecordCount(), 1u);
  EXPECT_EQ(row.Value("OptionDetail01ID").AsInt64(), 82);
  EXPECT_EQ(Synced("ITEMCOMBINATION", "OPX-IC-1"), 1);
}

TEST_P(OperationsTest, ATerminalLogIsCreatedThenOnlyItsGivenAnswersAreCopied) {
  // The new log takes store, workstation and creation user from the RID, and the subtype and
  // amount from the arguments. No answer fields are set yet.
  const std::string uuid = Pos().LDICreateLog(1, 2, 150.25);
  DataSet log = Query("SELECT * FROM [LDILog] WHERE [UUID]='" + uuid + "'");
  ASSERT_EQ(log.RecordCount(), 1u);
  EXPECT_EQ(log.Value("StoreID").AsInt64(), 1);
  EXPECT_EQ(log.Value("Workstation").AsString(), "OPX-CAJA");
  EXPECT_EQ(log.Value("CreationUserID").AsInt64(), 7);
  EXPECT_EQ(log.Value("TrxSubtype").AsInt64(), 2);
  EXPECT_DOUBLE_EQ(log.Value("Amount").AsDouble(), 150.25);
  EXPECT_TRUE(log.Value("ResponseCode").IsEmpty());
  EXPECT_EQ(Synced("LDILOG", uuid), 1);

  // Every answer null: only the stamp changes.
  Cnn().Execute("UPDATE [LDILog] SET [LastUpdateUserID]=0, [ResponseCode]='00', [TrxId]='T1' WHERE [UUID]={0:s}",
                {uuid});
  const Variant null = Variant::Null();
  // With user 8 and every answer null, only LastUpdateUserID changes: the values set by hand above
  // stay, and Sent stays empty.
  TPOSOperations(Rid(1, "OPX-CAJA", 8), NoCentral())
      .LDIUpdateLog(uuid, null, null, null, null, null, null, null, null, null);
  log = Query("SELECT * FROM [LDILog] WHERE [UUID]='" + uuid + "'");
  EXPECT_EQ(log.Value("LastUpdateUserID").AsInt64(), 8);
  EXPECT_EQ(log.Value("ResponseCode").AsString(), "00");
  EXPECT_EQ(log.Value("TrxId").AsString(), "T1");
  EXPECT_TRUE(log.Value("Sent").IsEmpty());

  // Non-null arguments overwrite their columns, and the null TrxId keeps T1. Here the fourth to
  // sixth values land in Received, ResponseCode and ResponseText, and the ninth in VoidUserID.
  Pos().LDIUpdateLog(uuid, "OPX-SDP", "request", "answer", "05", "Declinada", null, null, 8, null);
  log = Query("SELECT * FROM [LDILog] WHERE [UUID]='" + uuid + "'");
  EXPECT_EQ(log.Value("SaleDocumentPaymentUUID").AsString(), "OPX-SDP");
  EXPECT_EQ(log.Value("Received").AsString(), "answer");
  EXPECT_EQ(log.Value("ResponseCode").AsString(), "05");
  EXPECT_EQ(log.Value("ResponseText").AsString(), "Declinada");
  EXPECT_EQ(log.Value("TrxId").AsString(), "T1");
  EXPECT_EQ(log.Value("VoidUserID").AsInt64(), 8);

  // An unknown UUID is an error and not a silent no-op.
  EXPECT_THROW(Pos().LDIUpdateLog("OPX-none", null, null, null, null, null, null, null, null, null), Exception);
}

TEST_P(OperationsTest, AMITLogIsAddedThenUpdatedByItsUUID) {
  // The request is a JSON object. The unknown member is ignored, and StoreID and CreationUserID
  // come from the RID.
  const std::string uuid = Pos().MITAddLog(R"({"Workstation": "ignored-later", "Unknown": 5})");
  DataSet log = Query("SELECT * FROM [MITLog] WHERE [UUID]='" + uuid + "'");
  ASSERT_EQ(log.RecordCount(), 1u);
  // The object's own members win over the request's values.
  EXPECT_EQ(log.Value("Workstation").AsString(), "ignored-later");
  EXPECT_EQ(log.Value("StoreID").AsInt64(), 1);
  EXPECT_EQ(log.Value("CreationUserID").AsInt64(), 7);
  Cnn().Execute("UPDATE [MITLog] SET [Workstation]='OPX-CAJA' WHERE [UUID]={0:s}", {uuid});

  // A request naming a stored UUID updates that row and returns the same UUID. StoreID 2 from the
  // request overrides, Workstation is kept because the request leaves it out, CreationUserID stays
  // 7 and LastUpdateUserID becomes 8.
  EXPECT_EQ(
      TPOSOperations(Rid(1, "OPX-CAJA", 8), NoCentral()).MITAddLog(R"({"UUID": ")" + uuid + R"(", "StoreID": 2})"),
      uuid);
  log = Query("SELECT * FROM [MITLog] WHERE [UUID]='" + uuid + "'");
  EXPECT_EQ(log.Value("StoreID").AsInt64(), 2);
  EXPECT_EQ(log.Value("Workstation").AsString(), "OPX-CAJA");
  EXPECT_EQ(log.Value("CreationUserID").AsInt64(), 7);
  EXPECT_EQ(log.Value("LastUpdateUserID").AsInt64(), 8);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [MITLog] WHERE [Workstation]='OPX-CAJA'"), 1);
  // The check is at least one, because both the insert and the update may have registered the log.
  EXPECT_GE(Synced("MITLOG", uuid), 1);

  // A UUID the store does not know yet starts a log under that UUID.
  EXPECT_EQ(Pos().MITAddLog(R"({"UUID": "OPX-MIT-NEW", "Workstation": "OPX-CAJA"})"), "OPX-MIT-NEW");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [MITLog] WHERE [UUID]='OPX-MIT-NEW' AND [StoreID]=1"), 1);
  // A JSON array and text that is not valid JSON are both rejected.
  EXPECT_ANY_THROW(Pos().MITAddLog("[1, 2]"));
  EXPECT_ANY_THROW(Pos().MITAddLog("{not json"));
}

TEST_P(OperationsTest, OnlyPersonsOfACustomerAreInsertedMarkedForTheERP) {
  // P-2 has no CustomerID and is skipped. The other two are stored with ErpSendStatusID 1, even
  // though P-1 was sent with 0.
  Pos().SavePerson(Packet("Person", {{{"ID", 9100}, {"UUID", "OPX-P-1"}, {"CustomerID", 1}, {"ErpSendStatusID", 0}},
                                     {{"ID", 9101}, {"UUID", "OPX-P-2"}},
                                     {{"ID", 9102}, {"UUID", "OPX-P-3"}, {"CustomerID", 1}}}));
  EXPECT_EQ(ColumnTexts(Cnn().Select("SELECT [UUID], [ErpSendStatusID] FROM [Person] WHERE [UUID] LIKE 'OPX-%' "
                                     "ORDER BY [UUID]"),
                        "UUID"),
            (std::vector<std::string>{"OPX-P-1", "OPX-P-3"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Person] WHERE [UUID] LIKE 'OPX-%' AND [ErpSendStatusID]=1"), 2);
  EXPECT_EQ(Synced("PERSON", "OPX-P-3"), 1);

  // One transaction: a failing row leaves none of the others.
  EXPECT_ANY_THROW(Pos().SavePerson(Packet("Person", {{{"ID", 9103}, {"UUID", "OPX-P-4"}, {"CustomerID", 1}},
                                                      {{"ID", 9100}, {"UUID", "OPX-P-1"}, {"CustomerID", 1}}})));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Person] WHERE [UUID]='OPX-P-4'"), 0);
}

TEST_P(OperationsTest, ACustomerIsSavedWithItsAddressChainUnlessTheRulesRefuseIt) {
  const Variant none;
  auto customer = [](int id, const std::string& name, int subsidiary, int readOnly) {
    return Packet("Customer", {{{"ID", id},
                                {"UUID", "OPX-C-" + std::to_string(id)},
                                {"Name", name},
                                {"IsSubsidiary", subsidiary},
                                {"POSReadOnly", readOnly}}});
  };
  auto named = [](const std::string& table, const std::string& uuid, const std::string& name) {
    return Packet(table, {{{"UUID", uuid}, {"Name", name}}});
  };
  // The arguments run customer, person, address, state, county, city, neighborhood, zip code.
  // Every one of the eight rows must be stored and registered for sync.
  Pos().SaveCustomer(customer(9100, "Tienda OPX", 0, 0),
                     Packet("Person", {{{"ID", 9100}, {"UUID", "OPX-P-C"}, {"CustomerID", 9100}}}),
                     Packet("Address", {{{"UUID", "OPX-A-1"}, {"StateUUID", "OPX-ST-1"}, {"Street", "Juárez 5"}}}),
                     named("State", "OPX-ST-1", "Jalisco"), named("County", "OPX-CO-1", "Zapopan"),
                     named("City", "OPX-CI-1", "Guadalajara"), named("Neighborhood", "OPX-N-1", "Centro"),
                     Packet("ZipCode", {{{"UUID", "OPX-Z-1"}, {"Number", "44100"}}}));
  const std::pair<const char*, const char*> written[] = {
      {"State", "OPX-ST-1"},  {"County", "OPX-CO-1"}, {"City", "OPX-CI-1"},  {"Neighborhood", "OPX-N-1"},
      {"ZipCode", "OPX-Z-1"}, {"Address", "OPX-A-1"}, {"Person", "OPX-P-C"}, {"Customer", "OPX-C-9100"}};
  for (const auto& [table, uuid] : written) {
    SCOPED_TRACE(table);
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM [") + table + "] WHERE [UUID]='" + uuid + "'"), 1);
    EXPECT_EQ(Synced(UpperCase(table), uuid), 1);
  }

  // Stored rows are updated in place; a packet without a row leaves its table alone.
  Pos().SaveCustomer(customer(9100, "Tienda OPX Centro", 0, 0), none, none, named("State", "OPX-ST-1", "JALISCO"), none,
                     none, none, none);
  EXPECT_EQ(Query("SELECT [Name] FROM [Customer] WHERE [UUID]='OPX-C-9100'").Value("Name").AsString(),
            "Tienda OPX Centro");
  EXPECT_EQ(Query("SELECT [Name] FROM [State] WHERE [UUID]='OPX-ST-1'").Value("Name").AsString(), "JALISCO");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Customer] WHERE [UUID] LIKE 'OPX-%'"), 1);

  // Names must be unique among customers that are not subsidiaries only when option 21507
  // says so; the rules are checked before any row of the chain is written.
  Pos().SaveCustomer(customer(9101, "Tienda OPX Centro", 0, 0), none, none, none, none, none, none, none);
  Cnn().Execute(
      "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) VALUES "
      "('OPX-21507', 21507, '1')");
  Cnn().Execute("DELETE FROM [Customer] WHERE [UUID]='OPX-C-9101'");
  const struct {
    // Each case also sends its own State row, OPX-ST-<id>. That row must be missing exactly when
    // the rule code is nonzero, which shows the rules run before any row of the chain is written.
    int id, subsidiary, readOnly, code;  // code 0: saved
  } cases[] = {
      {9102, 0, 0, 1046},  // same name, not a subsidiary
      {9103, 1, 0, 0},     // a subsidiary may repeat the name
      {9104, 1, 1, 1054},  // read-only
      {9100, 0, 0, 0},     // the customer itself keeps its name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    int code = 0;
    try {
      Pos().SaveCustomer(customer(c.id, "Tienda OPX Centro", c.subsidiary, c.readOnly), none, none,
                         named("State", "OPX-ST-" + std::to_string(c.id), "Nuevo"), none, none, none, none);
    } catch (const EBusinessRuleException& e) {
      code = e.Code();
    }
    EXPECT_EQ(code, c.code);
    const std::string id = std::to_string(c.id);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM [Customer] WHERE [UUID]='OPX-C-" + id + "'"), c.code ? 0 : 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM [State] WHERE [UUID]='OPX-ST-" + id + "'"), c.code ? 0 : 1);
  }
  // Without a customer packet the call throws, and the state sent with it is not written.
  EXPECT_THROW(Pos().SaveCustomer(none, none, none, named("State", "OPX-ST-9", "X"), none, none, none, none),
               Exception);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [State] WHERE [UUID]='OPX-ST-9'"), 0);
}

TEST_P(OperationsTest, ParkedLinesComeBackWithTheirItemStockUnitAndSalesPerson) {
  // D-2 points at an item UUID that exists nowhere, while D-1 points at I-101 with unit 6; the
  // conversion row gives item 101 a factor of 3 for that unit.
  Cnn().Execute(
      "INSERT INTO [OperationOnHoldDetail] ([UUID], [OperationOnHoldUUID], [ItemUUID], [ItemCombinationID], "
      "[UnitID], [InventoryOnHandDetailUUID], [SalesPersonUserID]) VALUES "
      "('OPX-D-1', 'OPX-H-7', 'I-101', NULL, 6, 'IOHD-1', 7), ('OPX-D-2', 'OPX-H-7', 'OPX-no-item', NULL, 6, NULL, 7)");
  Cnn().Execute(
      "INSERT INTO [ItemUnitConversion] ([UUID], [UnitID], [Factor], [ItemID], [IsVisible]) VALUES "
      "('OPX-IUC-1', 6, 3, 101, 1)");
  // The filter is an SQL fragment and must use the table-qualified column name.
  const std::string filter = "OperationOnHoldDetail.OperationOnHoldUUID='OPX-H-7'";
  auto lines = [&](const std::string& machine) {
    // Each call uses a new object whose RID names the given workstation, because warehouse
    // selection and the license check below depend on the workstation.
    DataSet rows = FromPacket(TPOSOperations(Rid(1, machine, 7), NoCentral()).GetOperationOnHoldDetailsEx(filter));
    rows.First();
    return rows;
  };

  DataSet rows = lines("CAJA1");
  ASSERT_EQ(rows.RecordCount(), 1u);  // the line of an unknown item is left out
  EXPECT_EQ(rows.Value("UUID").AsString(), "OPX-D-1");
  // The sales person, stock detail, unit, item and picture values all come from rows the test did
  // not insert, joined through the line's user, unit and item.
  EXPECT_EQ(rows.Value("SalesPerson.Login").AsString(), "cajero");
  EXPECT_EQ(rows.Value("SalesPerson.Name").AsString(), "Juan Pérez");
  EXPECT_EQ(rows.Value("SalesPerson.CostCenterID").AsString(), "CC-7");
  EXPECT_DOUBLE_EQ(rows.Value("InventoryOnHand.QuantityOnHand").AsDouble(), 7);  // store 1's main warehouse 10
  EXPECT_DOUBLE_EQ(rows.Value("InventoryOnHandDetail.Cost").AsDouble(), 40);
  EXPECT_EQ(rows.Value("Unit.Name").AsString(), "Caja");
  EXPECT_DOUBLE_EQ(rows.Value("UnitConversion.Factor").AsDouble(), 10);
  EXPECT_DOUBLE_EQ(rows.Value("ItemUnitConversion.Factor").AsDouble(), 3);
  EXPECT_EQ(rows.Value("Item.Code").AsString(), "CAM");
  EXPECT_EQ(rows.Value("Item.ID").AsInt64(), 101);
  EXPECT_FALSE(rows.Value("ItemPicture.Picture").IsEmpty());

  // With option 20507 the workstation sells from its own warehouse (11 for CAJA1).
  Cnn().Execute(
      "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) VALUES "
      "('OPX-20507', 20507, '1')");
  Cnn().Execute(
      "INSERT INTO [InventoryOnHand] ([ID], [UUID], [StoreID], [WarehouseID], [ItemID], [QuantityOnHand]) VALUES "
      "(9100, 'OPX-IOH-1', 1, 11, 101, 3)");
  // With option 20507 set, the quantity 3 comes from the OPX row in warehouse 11 and no longer
  // from the main warehouse's 7.
  rows = lines("CAJA1");
  ASSERT_EQ(rows.RecordCount(), 1u);
  EXPECT_DOUBLE_EQ(rows.Value("InventoryOnHand.QuantityOnHand").AsDouble(), 3);

  // A workstation without a license row gets no lines.
  EXPECT_TRUE(lines("OPX-CAJA").IsEmpty());
}

TEST_P(OperationsTest, ABeneficiaryOfAKnownNameIsDroppedSilently) {
  // CreationUserID is taken from the packet's LastUpdateUserID 8 and not from the RID's user 7,
  // and CreationDate is filled in.
  Pos().SaveBeneficiary(Packet("Beneficiary", {{{"UUID", "OPX-B-1"}, {"Name", "Rosa Díaz"}, {"LastUpdateUserID", 8}}}));
  const DataSet row = Query("SELECT * FROM [Beneficiary] WHERE [UUID]='OPX-B-1'");
  ASSERT_EQ(row.RecordCount(), 1u);
  EXPECT_EQ(row.Value("CreationUserID").AsInt64(), 8);
  EXPECT_FALSE(row.Value("CreationDate").IsEmpty());
  EXPECT_EQ(Synced("BENEFICIARY", "OPX-B-1"), 1);

  // The name check ignores case, so "ROSA DíAZ" is dropped without an error. The name with a quote
  // is stored, so quotes do not break the lookup.
  Pos().SaveBeneficiary(Packet("Beneficiary", {{{"UUID", "OPX-B-2"}, {"Name", "ROSA DíAZ"}}}));
  Pos().SaveBeneficiary(Packet("Beneficiary", {{{"UUID", "OPX-B-3"}, {"Name", "Rosa O'Hara"}}}));
  EXPECT_EQ(
      ColumnTexts(Cnn().Select("SELECT [UUID] FROM [Beneficiary] WHERE [UUID] LIKE 'OPX-%' ORDER BY [UUID]"), "UUID"),
      (std::vector<std::string>{"OPX-B-1", "OPX-B-3"}));
}

TEST_P(OperationsTest, TheWorkstationVersionIsRelayedWithTheRequest) {
  FakeCentral central;
  // Only the version call is checked: one call to POS_SendWorkstationCurrentVersion with two
  // parameters, the version string being the second.
  TPOSOperations(Rid(1, "OPX-CAJA", 7), central.Link()).SendWorkstationCurrentVersion("5.2.1.40");
  ASSERT_EQ(central.calls.size(), 1u);
  EXPECT_EQ(central.calls[0].method, "POS_SendWorkstationCurrentVersion");
  ASSERT_EQ(central.calls[0].params.size(), 2u);
  EXPECT_EQ(central.calls[0].params[1].AsString(), "5.2.1.40");
}

// Runs every test of the fixture once per database parameter.
INSTANTIATE_POS_TEST(OperationsTest);

}  // namespace
}  // namespace zant::test
