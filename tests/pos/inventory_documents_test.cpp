// Inventory documents and orders as the workstation saves them, order status changes, voiding,
// virtual stock details and the document queries.

#include "pos/inventory_documents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos/inventory_documents_fixture.h"
#include "pos/pos_methods.h"
#include "rpc/method_registry.h"
#include "support/capturing_logger.h"

namespace zant::test {
namespace {

using ::testing::HasSubstr;

class InventoryDocumentSaveTest : public InventoryDocumentsTest {
 protected:
  //! The stock on hand of the three fixture items in warehouse 831.
  static std::vector<std::string> FixtureStock() {
    return {OnHand("INV-IOH-8301"), OnHand("INV-IOH-8302"), OnHand("INV-IOH-8303")};
  }

  //! An order of store 83 in status `statusID`.
  static void InsertOrder(const std::string& uuid, int statusID) {
    Cnn().Execute(
        "INSERT INTO [InventoryDocumentOrder] ([ID], [UUID], [StoreID], [DocumentTypeID], [DocumentStatusID], "
        "[RecordStatusID], [LastUpdateUserID], [WarehouseID], [TargetWarehouseID]) VALUES (0, {0:s}, 83, 52, {1}, 1, "
        "1, 831, 841)",
        {uuid, statusID});
  }

  //! Adjustment INV-D1 (type 58, sent as "Nueva"): 2 plain units at cost 6, the new serial S-2
  //! (with its stock detail) and 3 units of batch L-1.
  static void SaveAdjustment() {
    SaveDocument(Document("INV-D1", 58, {{"DocumentStatusID", 9}, {"Quantity", 6.0}, {"Amount", 60.0}}),
                 {Line("INV-D1", 1, kPlainItem, "INV-PLAIN", 2, {{"Cost", 6.0}}),
                  Line("INV-D1", 2, kSerialItem, "INV-SERIAL", 1, {{"Serial", "S-2"}, {"Cost", 40.0}}),
                  Line("INV-D1", 3, kBatchItem, "INV-BATCH", 3, {{"Batch", "L-1"}, {"Cost", 7.0}})},
                 {{{"UUID", "INV-IOHD-S2"},
                   {"InventoryOnHandID", 8302},
                   {"InventoryOnHandUUID", "INV-IOH-8302"},
                   {"StoreID", kInvStore},
                   {"Serial", "S-2"},
                   {"Quantity", 0.0}}});
  }
};

// Saves adjustment INV-D1 and then voids it. The sent status 9 is replaced by 1, its concept's
// status. The stock after the save is 10+2, 1+1 and 4+3 (12, 2, 7), which are the figures the void
// later takes back. The test ends by checking that a second void is refused without writing
// anything.
TEST_P(InventoryDocumentSaveTest, AnAdjustmentWithSerialsAndBatchesMovesStockAndItsVoidingPutsItBack) {
  const std::vector<std::string> before = FixtureStock();
  SaveAdjustment();

  // The first document of the fixture store gets folio 1.
  EXPECT_EQ(Cell("InventoryDocument", "INV-D1", "Folio"), "1");
  EXPECT_EQ(Cell("InventoryDocument", "INV-D1", "DocumentConceptID"), "8358");
  EXPECT_EQ(Cell("InventoryDocument", "INV-D1", "DocumentStatusID"), "1");  // the concept's status
  // The vector is in the order of FixtureStock: the plain, serial and batch rows.
  EXPECT_EQ(FixtureStock(), (std::vector<std::string>{"12", "2", "7"}));
  EXPECT_EQ(DetailQuantity("INV-IOHD-S2"), "1");
  EXPECT_EQ(DetailQuantity("INV-IOHD-L1"), "7");
  EXPECT_EQ(UnitQuantity("INV-IOHUD-8301"), "12/12");
  EXPECT_EQ(UnitQuantity("INV-IOHUD-L1"), "7/7");
  // The new serial got its unit row, in the unit of its line, which the movement then filled.
  const std::vector<std::string> serialUnit = Texts(
      "SELECT [UUID], [UnitID], [Quantity], [StoreID], [InventoryOnHandUUID] FROM [InventoryOnHandUnitDetail] "
      "WHERE [InventoryOnHandDetailUUID]='INV-IOHD-S2'");
  ASSERT_EQ(serialUnit.size(), 1u);
  // Texts joins the selected columns with "|", so the generated UUID comes first, followed by unit
  // 5, quantity 1, store 83 and the warehouse row of the serial item.
  EXPECT_THAT(serialUnit[0], HasSubstr("|5|1|83|INV-IOH-8302"));
  for (const std::string uuid : {"INV-D1", "INV-D1-L1", "INV-D1-L2", "INV-D1-L3", "INV-IOHD-S2"})
    EXPECT_TRUE(Queued(uuid)) << uuid;
  // The first 36 characters are the unit row's generated UUID, which is the length of a textual
  // UUID.
  EXPECT_TRUE(Queued(serialUnit[0].substr(0, 36)));

  // The void runs right after the save, so every restored figure below matches the values from
  // before the save.
  Documents().InventoryDocumentCancelRequest("INV-D1");

  // S-2 keeps its detail row at quantity 0 rather than losing it, while S-1 stays at 1.
  EXPECT_EQ(FixtureStock(), before);
  EXPECT_EQ(DetailQuantity("INV-IOHD-S1"), "1");
  EXPECT_EQ(DetailQuantity("INV-IOHD-S2"), "0");
  EXPECT_EQ(DetailQuantity("INV-IOHD-L1"), "4");
  EXPECT_EQ(UnitQuantity("INV-IOHUD-8301"), "10/10");
  EXPECT_EQ(UnitQuantity("INV-IOHUD-L1"), "4/4");
  // The voiding document mirrors the adjustment with the fixed voiding type of 58.
  EXPECT_EQ(Texts("SELECT [DocumentTypeID], [Folio], [Quantity], [Amount], [DocumentStatusID], [ErpSendStatusID], "
                  "[OriginInventoryDocumentID], [Comment] FROM [InventoryDocument] "
                  "WHERE [OriginInventoryDocumentUUID]='INV-D1'"),
            (std::vector<std::string>{"66|1|-6|-60|1|1|0|"}));
  // Each line is negated in both units (2, 1 and 3 become -2, -1 and -3), and only the serial line
  // keeps its Serial.
  EXPECT_EQ(Texts("SELECT IDD.[Line], IDD.[Quantity], IDD.[QuantityItemUnit], IDD.[Serial] "
                  "FROM [InventoryDocumentDetail] IDD "
                  "INNER JOIN [InventoryDocument] ID ON ID.[UUID]=IDD.[InventoryDocumentUUID] "
                  "WHERE ID.[OriginInventoryDocumentUUID]='INV-D1' ORDER BY IDD.[Line]"),
            (std::vector<std::string>{"1|-2|-2|", "2|-1|-1|S-2", "3|-3|-3|"}));
  // Exactly one queued change belongs to the voiding document's header.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] S INNER JOIN [InventoryDocument] ID ON ID.[UUID]=S.[UUID] "
                  "WHERE ID.[OriginInventoryDocumentUUID]='INV-D1'"),
            1);

  // Voided once: a second request is refused and writes nothing.
  const std::vector<std::string> voided = Everything();
  // Code 1078 is refused before anything is written, so the full snapshot is unchanged.
  EXPECT_EQ(Refusal([] { Documents().InventoryDocumentCancelRequest("INV-D1"); }).Code(), 1078);
  EXPECT_EQ(Everything(), voided);
}

// An entry type (56 or 61) refuses a line with cost 0 and a positive quantity. Quantity 0, type 55
// or a cost of 0.5 on type 58 pass. The second line is numbered 3, so the refusal reports "3"
// rather than its position.
TEST_P(InventoryDocumentSaveTest, EntriesRefuseALineOfCostZeroThatBringsGoodsIn) {
  const struct {
    int type;
    double cost;
    double quantity;
    bool refused;
  } cases[] = {
      {56, 0, 5, true},    {61, 0, 5, true}, {56, 0, 0, false},  // nothing comes in
      {55, 0, 5, false},                                         // not an entry that checks cost
      {58, 0.5, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " cost " + std::to_string(c.cost));
    // The quantity goes into the UUID, so the two type-56 cases (INV-C56-5 and INV-C56-0) do not
    // collide.
    const std::string uuid = "INV-C" + std::to_string(c.type) + "-" + std::to_string(static_cast<int>(c.quantity));
    const auto save = [&] {
      SaveDocument(Document(uuid, c.type), {Line(uuid, 1, kPlainItem, "INV-PLAIN", 1),
                                            Line(uuid, 3, kPlainItem, "INV-PLAIN", c.quantity, {{"Cost", c.cost}})});
    };
    const std::vector<std::string> before = Everything();
    if (c.refused) {
      // Code -105 carries the offending line number as its data, and the message shows the cost
      // with two decimals.
      const EBusinessRuleException e = Refusal(save);
      EXPECT_EQ(e.Code(), -105);
      EXPECT_EQ(e.Data(), "3");
      EXPECT_EQ(e.Msg(),
                "El producto \"INV-PLAIN\" tiene costo 0.00, por lo que no se puede procesar la entrada. Favor de "
                "corregir el costo en la orden e intentar nuevamente");
      EXPECT_EQ(Everything(), before);  // the first line's stock and the folio went back too
    } else {
      save();
      EXPECT_EQ(Cell("InventoryDocument", uuid, "DocumentTypeID"), std::to_string(c.type));
    }
  }
}

// Saves outgoing transfer INV-T1 together with its order in one call. The order arrives with
// StoreID and TargetStoreID set to 0, and the save fills both, on the header and on the line, as
// 83 and 84 from the two warehouses.
TEST_P(InventoryDocumentSaveTest, ATransferSentTakesStockOutAndItsOrderLinksTheStoresOfBothWarehouses) {
  // IOHD-V is a virtual stock detail under warehouse row -1. The order line points at it, and the
  // line is queued along with the documents.
  Cnn().Execute(
      "INSERT INTO [InventoryOnHandDetail] ([UUID], [InventoryOnHandID], [StoreID], [Serial], [Quantity]) VALUES "
      "('INV-IOHD-V', -1, 0, 'S-V', 0)");
  Documents().SaveInventoryDocument(
      Packet("InventoryDocument", {Document("INV-T1", 55, {{"OriginInventoryDocumentOrderUUID", "INV-TO1"}})}),
      Packet("InventoryDocumentDetail", {Line("INV-T1", 1, kPlainItem, "INV-PLAIN", -3)}),
      Packet("InventoryDocumentOrder", {{{"UUID", "INV-TO1"},
                                         {"DocumentTypeID", 52},
                                         {"WarehouseID", kInvWarehouse},
                                         {"TargetWarehouseID", kInvSourceWarehouse},
                                         {"StoreID", 0},
                                         {"TargetStoreID", 0}}}),
      Packet("InventoryDocumentOrderDetail", {{{"UUID", "INV-TO1-L1"},
                                               {"InventoryDocumentOrderUUID", "INV-TO1"},
                                               {"Line", 1},
                                               {"ItemID", kPlainItem},
                                               {"ItemCode", "INV-PLAIN"},
                                               {"UnitID", kPieceUnit},
                                               {"WarehouseID", kInvWarehouse},
                                               {"Quantity", 3.0},
                                               {"QuantityItemUnit", 3.0},
                                               {"InventoryOnHandDetailUUID", "INV-IOHD-V"}}}),
      Variant());

  // The -3 line takes on hand from 10 to 7.
  EXPECT_EQ(OnHand("INV-IOH-8301"), "7");
  // The order gets folio 1, status 3 and concept 8352 on the same save.
  EXPECT_EQ(Texts("SELECT [StoreID], [TargetStoreID], [Folio], [DocumentStatusID], [DocumentConceptID] "
                  "FROM [InventoryDocumentOrder] WHERE [UUID]='INV-TO1'"),
            (std::vector<std::string>{"83|84|1|3|8352"}));
  EXPECT_EQ(Texts("SELECT [StoreID], [TargetStoreID] FROM [InventoryDocumentOrderDetail] WHERE [UUID]='INV-TO1-L1'"),
            (std::vector<std::string>{"83|84"}));
  for (const std::string uuid : {"INV-T1", "INV-T1-L1", "INV-TO1", "INV-TO1-L1", "INV-IOHD-V"})
    EXPECT_TRUE(Queued(uuid)) << uuid;
}

// ---- order statuses --------------------------------------------------------------------------

TEST_P(InventoryDocumentSaveTest, OrderStatusesChangeOnlyAlongTheirPaths) {
  // Each pair is (current, next) in the status-transition table of
  // ValidateInventoryDocumentOrderStatus. Every refused pair raises 1041.
  const struct {
    int current;
    int next;
    bool allowed;
  } cases[] = {
      {3, 1, true},  {9, 1, true}, {5, 1, false}, {1, 1, false}, {9, 2, true}, {1, 2, false},
      {3, 2, false}, {9, 3, true}, {6, 3, false}, {1, 6, true},  {2, 9, true}, {6, 5, true},
  };
  // A single instance checks all pairs, so the validation keeps no state from one call to the
  // next.
  TPOSInventoryDocuments documents = Documents();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " -> " + std::to_string(c.next));
    if (c.allowed) {
      EXPECT_NO_THROW(documents.ValidateInventoryDocumentOrderStatus(c.current, c.next));
    } else {
      EXPECT_EQ(Refusal([&] { documents.ValidateInventoryDocumentOrderStatus(c.current, c.next); }).Code(), 1041);
    }
  }
  // The message names status 1 as "Surtida" and status 2 as "Cancelada".
  EXPECT_EQ(Refusal([&] { documents.ValidateInventoryDocumentOrderStatus(1, 2); }).Msg(),
            "Cambio no válido del estatus de la orden \"Surtida\" -> \"Cancelada\", favor de verificar la operación");
}

// Only order INV-O9, in status 9, may be cancelled, which moves it to 2. Order INV-O1, in status
// 1, is refused with 1041, matching the 1→2 case in the table above. An unknown UUID is refused
// with 1045.
TEST_P(InventoryDocumentSaveTest, CancellingAnOrderToSupplyIsAllowedOnlyFromNew) {
  InsertOrder("INV-O9", 9);
  InsertOrder("INV-O1", 1);
  Documents().CancelInventoryDocumentOrderToSupply("INV-O9");
  EXPECT_EQ(Cell("InventoryDocumentOrder", "INV-O9", "DocumentStatusID"), "2");
  // InsertOrder writes user 1, so the 7 shows that the cancel stamped the calling user.
  EXPECT_EQ(Cell("InventoryDocumentOrder", "INV-O9", "LastUpdateUserID"), "7");
  EXPECT_TRUE(Queued("INV-O9"));

  const std::vector<std::string> before = Everything();
  EXPECT_EQ(Refusal([] { Documents().CancelInventoryDocumentOrderToSupply("INV-O1"); }).Code(), 1041);
  const EBusinessRuleException missing = Refusal([] { Documents().CancelInventoryDocumentOrderToSupply("INV-NONE"); });
  EXPECT_EQ(missing.Code(), 1045);
  EXPECT_EQ(missing.Msg(), "La orden con ID: \"INV-NONE\" no fue encontrado");
  EXPECT_EQ(Everything(), before);
}

// Saves a supply order that names INV-O9 as its origin and moves INV-O9 to newStatusID. The supply
// order keeps the status it was sent with rather than its concept's 3, and gets store 84 from its
// source warehouse.
TEST_P(InventoryDocumentSaveTest, ASupplyStoresItsOrderAsSentAndMovesTheOrderItSupplies) {
  InsertOrder("INV-O9", 9);
  // sentStatusID is the status of the new supply order, and newStatusID is the status written onto
  // origin INV-O9.
  const auto supply = [](const std::string& uuid, int sentStatusID, int newStatusID) {
    Documents().SaveInventoryDocumentOrderSupply(
        newStatusID, Variant(), Variant(),
        Packet("InventoryDocumentOrder", {{{"UUID", uuid},
                                           {"DocumentTypeID", 52},
                                           {"DocumentStatusID", sentStatusID},
                                           {"WarehouseID", kInvSourceWarehouse},
                                           {"TargetWarehouseID", kInvWarehouse},
                                           {"OriginInventoryDocumentOrderUUID", "INV-O9"}}}),
        Variant());
  };
  const std::vector<std::string> before = Everything();
  // The pair (sent 1, new 2) is refused with 1041 and nothing is written. This matches the refused
  // 1→2 pair in the transition table, while the 9→1 pair used below is allowed there.
  EXPECT_EQ(Refusal([&] { supply("INV-S1", 1, 2); }).Code(), 1041);
  EXPECT_EQ(Everything(), before);

  supply("INV-S2", 9, 1);
  EXPECT_EQ(Cell("InventoryDocumentOrder", "INV-S2", "DocumentStatusID"), "9");  // kept, not the concept's 3
  EXPECT_EQ(Cell("InventoryDocumentOrder", "INV-S2", "StoreID"), "84");
  // Origin INV-O9 moves from 9 to 1 and is queued again.
  EXPECT_EQ(Cell("InventoryDocumentOrder", "INV-O9", "DocumentStatusID"), "1");
  EXPECT_TRUE(Queued("INV-O9"));
}

// ---- voiding ------------------------------------------------------------------------------------

TEST_P(InventoryDocumentSaveTest, AVoidRequestIsRefusedInTheOrderOfItsChecksAndWritesNothing) {
  // Voids are refused by the state of the origin order. An order in status 2 gives 1080. A closed
  // transfer (type 55, order in status 6) gives 1079. Type 71 on the same closed order gives 1081.
  // Every refusal leaves the snapshot untouched.
  InsertOrder("INV-OC", 2);
  InsertOrder("INV-OX", 6);
  const struct {
    std::string name;
    int type;
    std::string order;
    int code;
    std::string message;
  } cases[] = {
      {"order cancelled", 58, "INV-OC", 1080, "La orden está cancelada"},
      {"transfer closed", 55, "INV-OX", 1079, "La orden de traspaso ya fue cerrada"},
      {"distribution transfer closed", 71, "INV-OX", 1081, "La orden de traspaso CEDIS ya fue cerrada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The type and order go into the UUID, so the cases do not share a document.
    const std::string uuid = "INV-V" + std::to_string(c.type) + c.order;
    SaveDocument(Document(uuid, c.type, {{"OriginInventoryDocumentOrderUUID", c.order}}),
                 {Line(uuid, 1, kPlainItem, "INV-PLAIN", 1)});
    const std::vector<std::string> before = Everything();
    const EBusinessRuleException e = Refusal([&] { Documents().InventoryDocumentCancelRequest(uuid); });
    EXPECT_EQ(e.Code(), c.code);
    EXPECT_EQ(e.Msg(), c.message);
    EXPECT_EQ(Everything(), before);
  }

  // An unknown document is refused with 1077 before any order check.
  const EBusinessRuleException missing = Refusal([] { Documents().InventoryDocumentCancelRequest("INV-NONE"); });
  EXPECT_EQ(missing.Code(), 1077);
  EXPECT_EQ(missing.Msg(), "El movmiento de inventario con UUID: \"INV-NONE\" no fue encontrado");

  // Type 59 has no voiding path. It fails with a plain Exception, not an EBusinessRuleException,
  // and also writes nothing.
  SaveDocument(Document("INV-V59", 59), {Line("INV-V59", 1, kPlainItem, "INV-PLAIN", 1)});
  const std::vector<std::string> before = Everything();
  try {
    Documents().InventoryDocumentCancelRequest("INV-V59");
    ADD_FAILURE() << "type 59 was voided";
  } catch (const EBusinessRuleException&) {
    ADD_FAILURE() << "a business-rule error for type 59";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Movimiento de inventario no soportado para cancelación");
  }
  EXPECT_EQ(Everything(), before);
}

// Each case voids a document whose origin order is in status 1 and checks three results: the
// voiding type, the order's new status and the ERP send flag. Types 61 and 72 set the order back
// to 3, type 55 sets it to 2, and type 57 takes its voiding type 91 from the DocumentType row and
// leaves the order at 1.
TEST_P(InventoryDocumentSaveTest, VoidingPutsTheOriginOrderBackByTheKindOfDocument) {
  const struct {
    int type;
    const char* namedVoidType;  // the DocumentType row's VoidDocumentTypeID, or null
    int voidType;
    int orderStatus;
  } cases[] = {
      {61, nullptr, 69, 3},  // a reception is received again
      {72, nullptr, 74, 3},
      {55, nullptr, 63, 2},  // a transfer sent is cancelled
      {57, "91", 91, 1},     // the catalogue's voiding type; the order keeps its status
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    // Each type gets its own order and document, so the cases do not interfere.
    const std::string order = "INV-OB" + std::to_string(c.type), uuid = "INV-B" + std::to_string(c.type);
    InsertOrder(order, 1);
    // The DocumentType update only affects type 57, which is the case that names a catalogue
    // voiding type.
    if (c.namedVoidType)
      Cnn().Execute("UPDATE [DocumentType] SET [VoidDocumentTypeID]=" + std::string(c.namedVoidType) +
                    " WHERE [ID]=" + std::to_string(c.type));
    // An exit for 55, an entry otherwise.
    const double quantity = c.type == 55 ? -1 : 1;
    SaveDocument(Document(uuid, c.type, {{"OriginInventoryDocumentOrderUUID", order}}),
                 {Line(uuid, 1, kPlainItem, "INV-PLAIN", quantity)});
    // Stock is read after the save, so the check below sees only the void. For example, type 55
    // with quantity -1 puts one unit back.
    const std::string onHand = OnHand("INV-IOH-8301");
    Documents().InventoryDocumentCancelRequest(uuid);
    EXPECT_EQ(
        Texts("SELECT [DocumentTypeID] FROM [InventoryDocument] WHERE [OriginInventoryDocumentUUID]={0:s}", {uuid}),
        (std::vector<std::string>{std::to_string(c.voidType)}));
    EXPECT_EQ(Cell("InventoryDocumentOrder", order, "DocumentStatusID"), std::to_string(c.orderStatus));
    EXPECT_EQ(Cell("InventoryDocumentOrder", order, "ErpSendStatusID"), "1");
    EXPECT_EQ(std::stod(OnHand("INV-IOH-8301")), std::stod(onHand) - quantity);
    EXPECT_EQ(Refusal([&] { Documents().InventoryDocumentCancelRequest(uuid); }).Code(), 1078);
  }
}

// The entry of S-1 is saved, and then S-1's detail is set to 0. Voiding would then take the serial
// below zero, so the void fails with -101, leaves the snapshot as it was, and writes one error
// line with the given prefix that names S-1.
TEST_P(InventoryDocumentSaveTest, AVoidingThatBreaksAStockRuleIsRolledBackLoggedAndReported) {
  SaveDocument(Document("INV-D2", 58), {Line("INV-D2", 1, kSerialItem, "INV-SERIAL", 1, {{"Serial", "S-1"}})});
  // The serial left the store in the meantime: voiding the entry would take it below zero.
  Cnn().Execute("UPDATE [InventoryOnHandDetail] SET [Quantity]=0 WHERE [UUID]='INV-IOHD-S1'");
  const std::vector<std::string> before = Everything();
  TLogCapture log;
  const EBusinessRuleException e = Refusal([] { Documents().InventoryDocumentCancelRequest("INV-D2"); });
  EXPECT_EQ(e.Code(), -101);
  EXPECT_EQ(Everything(), before);
  const std::vector<std::string> logged = log.Lines(TLogLevel::llError, "InternalCancelInventoryDocument: ");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0], HasSubstr("S-1"));
}

// ---- virtual stock details and flags -------------------------------------------------------------

TEST_P(InventoryDocumentSaveTest, AVirtualStockDetailIsStoredOnceAndRefreshedAfterwards) {
  // Saves one virtual stock detail for serial S-NEW and returns the rows the call leaves in the
  // packet.
  const auto save = [](const std::string& uuid, const std::string& batch) {
    Variant data = Packet("InventoryOnHandDetail", {{{"UUID", uuid},
                                                     {"InventoryOnHandID", -1},
                                                     {"StoreID", 0},
                                                     {"Serial", "S-NEW"},
                                                     {"SerialGroup", batch + "-G"},
                                                     {"Quantity", 0.0}}});
    Documents().SaveVirtualInventoryOnHandDetail(data);
    return Rows(data);
  };
  // Sync is counted before both saves, so the final check shows that neither save queued anything.
  const std::int64_t queued = Count("SELECT COUNT(*) FROM [Sync]");
  DataSet first = save("INV-IOHD-N1", "A");
  EXPECT_EQ(first.RowCount(), 1u);
  EXPECT_EQ(first.Value("UUID").AsString(), "INV-IOHD-N1");

  // A second packet with a new UUID but the same serial does not add a row. It updates the first
  // row, returning UUID N1, SerialGroup "B-G" and user 7.
  DataSet second = save("INV-IOHD-N2", "B");
  EXPECT_EQ(second.Value("UUID").AsString(), "INV-IOHD-N1");
  EXPECT_EQ(second.Value("SerialGroup").AsString(), "B-G");
  EXPECT_EQ(second.Value("LastUpdateUserID").AsInt(), 7);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [InventoryOnHandDetail] WHERE [Serial]='S-NEW'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync]"), queued);
}

// Calls the registered method by name, the way a workstation does. The answer is an array of one
// element, and that element holds the stored detail.
TEST_P(InventoryDocumentSaveTest, TheStoredVirtualStockDetailTravelsBackInItsOwnArgument) {
  MethodRegistry registry;
  RegisterInventoryDocumentMethods(registry);
  const MethodEntry* entry = registry.Find("POS_SaveVirtualInventoryOnHandDetail");
  ASSERT_NE(entry, nullptr);
  const Variant sent = Packet("InventoryOnHandDetail",
                              {{{"UUID", "INV-IOHD-W"}, {"InventoryOnHandID", -1}, {"StoreID", 0}, {"Batch", "L-W"}}});
  // The first argument identifies store, workstation and user 7, and the second is the packet.
  const Variant answer = entry->Handler(CallArgs({Rid(kInvStore, kInvWorkstation, 7), sent}));
  ASSERT_EQ(answer.AsArray().size(), 1u);
  EXPECT_EQ(Rows(answer.AsArray()[0]).Value("UUID").AsString(), "INV-IOHD-W");
  EXPECT_EQ(Rows(answer.AsArray()[0]).Value("Batch").AsString(), "L-W");
}

// Only the lines of order ID 8390 are cleared. Order 8391's line keeps IsDuplicateSerial at 1.
TEST_P(InventoryDocumentSaveTest, ResettingFlagsClearsTheDuplicateSerialsOfOneOrder) {
  Cnn().Execute(
      "INSERT INTO [InventoryDocumentOrder] ([ID], [UUID], [StoreID]) VALUES (8390, 'INV-OF1', 84), "
      "(8391, 'INV-OF2', 84)");
  Cnn().Execute(
      "INSERT INTO [InventoryDocumentOrderDetail] ([ID], [UUID], [InventoryDocumentOrderID], "
      "[InventoryDocumentOrderUUID], [IsDuplicateSerial]) VALUES (83901, 'INV-OF1-1', 8390, 'INV-OF1', 1), "
      "(83902, 'INV-OF1-2', 8390, 'INV-OF1', 1), (83911, 'INV-OF2-1', 8391, 'INV-OF2', 1)");
  Documents().InventoryDocumentOrderResetFlags(8390);
  EXPECT_EQ(Texts("SELECT [UUID], [IsDuplicateSerial] FROM [InventoryDocumentOrderDetail] "
                  "WHERE [UUID] LIKE 'INV-OF%' ORDER BY [UUID]"),
            (std::vector<std::string>{"INV-OF1-1|0", "INV-OF1-2|0", "INV-OF2-1|1"}));
}

// ---- queries ----------------------------------------------------------------------------------

TEST_P(InventoryDocumentSaveTest, OrderLinesShowWhatReceptionsThatStandTookIn) {
  // Setting 64 as the voiding type of 56 makes INV-R3V, which has type 64 and origin INV-R3, count
  // as a void of reception INV-R3.
  Cnn().Execute("UPDATE [DocumentType] SET [VoidDocumentTypeID]=64 WHERE [ID]=56");
  Cnn().Execute(
      "INSERT INTO [InventoryDocumentOrder] ([ID], [UUID], [StoreID], [DocumentStatusID], [DocumentTypeID]) VALUES "
      "(8392, 'INV-OQ', 84, 3, 52)");
  Cnn().Execute(
      "INSERT INTO [InventoryDocumentOrderDetail] ([ID], [UUID], [InventoryDocumentOrderUUID], [Line], [ItemID], "
      "[UnitID], [Quantity]) VALUES (83921, 'INV-OQ-1', 'INV-OQ', 1, 8302, 5, 5), "
      "(83922, 'INV-OQ-2', 'INV-OQ', 2, 8301, 5, 5)");
  // Two receptions of line 1 (2 + 1), a third one voided, and an adjustment that is no reception.
  Cnn().Execute(
      "INSERT INTO [InventoryDocument] ([ID], [UUID], [StoreID], [DocumentTypeID], "
      "[OriginInventoryDocumentOrderUUID], [OriginInventoryDocumentUUID]) VALUES "
      "(0, 'INV-R1', 83, 56, 'INV-OQ', NULL), (0, 'INV-R2', 83, 61, 'INV-OQ', NULL), "
      "(0, 'INV-R3', 83, 56, 'INV-OQ', NULL), (0, 'INV-R3V', 83, 64, NULL, 'INV-R3'), "
      "(0, 'INV-R4', 83, 58, 'INV-OQ', NULL)");
  Cnn().Execute(
      "INSERT INTO [InventoryDocumentDetail] ([UUID], [InventoryDocumentUUID], [Line], [Quantity]) VALUES "
      "('INV-R1-1', 'INV-R1', 1, 2), ('INV-R2-1', 'INV-R2', 1, 1), ('INV-R3-1', 'INV-R3', 1, 4), "
      "('INV-R3V-1', 'INV-R3V', 1, -4), ('INV-R4-1', 'INV-R4', 1, 9)");
  Cnn().Execute(
      "INSERT INTO [StoreItem] ([UUID], [RecordStatusID], [ItemStatusID], [ItemID], [StoreID]) VALUES "
      "('INV-SI-1', 1, 5, 8302, 83), ('INV-SI-2', 1, 4, 8302, 84)");

  const Variant rows = Documents().GetInventoryDocumentOrderDetailsEx("InventoryDocumentOrderUUID='INV-OQ'", false);
  EXPECT_EQ(ColumnTexts(rows, "QuantityReceived"), (std::vector<std::string>{"3", "0"}));
  EXPECT_EQ(ColumnTexts(rows, "Item.UseSerial"), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(ColumnTexts(rows, "Unit.Name"), (std::vector<std::string>{"Pieza", "Pieza"}));
  EXPECT_EQ(ColumnTexts(rows, "StoreItem.ItemStatusID"), (std::vector<std::string>{"5", ""}));
  // QuantityReceived comes back as a Float field, not an Integer one.
  EXPECT_EQ(FromPacket(rows).FieldDefByName("QuantityReceived").Kind, FieldKind::Float);
}

// With the last argument false, queries run locally and join names, folio and unit decimals. With
// it true, each query sends its built SQL to the central server as the single parameter of one
// call. Order headers use GL_OpenQueryLock and everything else uses GL_OpenQuery.
TEST_P(InventoryDocumentSaveTest, QueriesJoinTheirNamesLocallyAndRunOnTheCentralServerWhenAsked) {
  InsertOrder("INV-OQ2", 3);
  SaveDocument(Document("INV-Q1", 58), {Line("INV-Q1", 1, kPlainItem, "INV-PLAIN", 1)});
  const Variant orders = Documents().GetInventoryDocumentOrdersEx("InventoryDocumentOrder.UUID='INV-OQ2'", false);
  EXPECT_EQ(ColumnTexts(orders, "SourceStore.Name"), (std::vector<std::string>{"Tienda Recibe"}));
  EXPECT_EQ(ColumnTexts(orders, "DocumentStatus.Name"), (std::vector<std::string>{"Por surtir"}));
  EXPECT_EQ(ColumnTexts(orders, "DocumentType.Name"), (std::vector<std::string>{"Tipo 52"}));
  EXPECT_EQ(
      ColumnTexts(Documents().GetInventoryDocumentDetailsEx("InventoryDocumentUUID='INV-Q1'", false), "Unit.Decimals"),
      (std::vector<std::string>{"0"}));
  EXPECT_EQ(ColumnTexts(Documents().GetInventoryDocuments("UUID='INV-Q1'", false), "Folio"),
            (std::vector<std::string>{"1"}));

  // The fake central server returns an empty order packet and records each call, including whether
  // the local connection was locked.
  FakeCentral central;
  central.answer = Packet("InventoryDocumentOrder", {});
  central.watched = &Cnn();
  using Query = Variant (TPOSInventoryDocuments::*)(const std::string&, bool);
  // The trailing "\r\n" in the table texts keeps the header tables from also matching their Detail
  // tables.
  const struct {
    Query query;
    const char* method;
    const char* table;
  } cases[] = {
      {&TPOSInventoryDocuments::GetInventoryDocuments, "GL_OpenQuery", "FROM InventoryDocument\r\n"},
      {&TPOSInventoryDocuments::GetInventoryDocumentDetails, "GL_OpenQuery", "FROM InventoryDocumentDetail"},
      {&TPOSInventoryDocuments::GetInventoryDocumentDetailsEx, "GL_OpenQuery", "FROM InventoryDocumentDetail"},
      {&TPOSInventoryDocuments::GetInventoryDocumentOrders, "GL_OpenQueryLock", "FROM InventoryDocumentOrder\r\n"},
      {&TPOSInventoryDocuments::GetInventoryDocumentOrdersEx, "GL_OpenQueryLock", "FROM InventoryDocumentOrder\r\n"},
      {&TPOSInventoryDocuments::GetInventoryDocumentOrderDetails, "GL_OpenQuery", "FROM InventoryDocumentOrderDetail"},
      {&TPOSInventoryDocuments::GetInventoryDocumentOrderDetailsEx, "GL_OpenQuery",
       "FROM InventoryDocumentOrderDetail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + std::string(" ") + c.table);
    central.calls.clear();
    // SqlTracing keeps the last built statement, which the checks compare with what the central
    // server received.
    SqlTracing<TPOSInventoryDocuments> documents(Rid(kInvStore, kInvWorkstation, 7), central.Link());
    EXPECT_EQ((documents.*c.query)("ID=5", true), central.answer);
    ASSERT_EQ(central.calls.size(), 1u);
    EXPECT_EQ(central.calls[0].method, c.method);
    EXPECT_FALSE(central.calls[0].localLocked);
    ASSERT_EQ(central.calls[0].params.size(), 1u);
    EXPECT_EQ(central.calls[0].params[0].AsString(), documents.SQL());
    EXPECT_THAT(documents.SQL(), HasSubstr(c.table));
    // The filter "ID=5" is appended after the fixed "WHERE 1=1" and an AND.
    EXPECT_THAT(documents.SQL(), HasSubstr("WHERE 1=1  AND\r\nID=5"));
  }
}

INSTANTIATE_POS_TEST(InventoryDocumentSaveTest);

}  // namespace
}  // namespace zant::test
