// Receiving transfer orders: the entry document, stock, the closed order, surplus and
// shortage, the refusals, duplicate serials and concurrent receptions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pos/inventory_documents_fixture.h"
#include "service/request_context.h"

namespace zant::test {
namespace {

using ::testing::HasSubstr;

//! One received line: the order line it names and what was ordered and counted.
struct TArrival {
  int OrderLineID;
  int Line;
  double Ordered;
  double Arrived;
  std::string Serial;
  std::string Batch;
  std::vector<TRow> StockDetails;  //!< the IOHD packet of the row
};

class StockTransferReceptionTest : public InventoryDocumentsTest {
 protected:
  //! Inserts rows of `table` built as Packet() builds them.
  static void InsertRows(const std::string& table, const std::vector<TRow>& rows) {
    DataSet data = FromPacket(Packet(table, rows));
    for (data.First(); !data.Eof(); data.Next()) Cnn().Insert(table, data);
  }

  //! Transfer order `id` of type `type` from warehouse 841 to 831, status 3: line 1 three
  //! plain units (cost 5, price 15), line 2 two units of batch L-1 (cost 7, price 14); line
  //! IDs are id*10+line.
  static std::string InsertTransferOrder(int id, int type = 52, TRow order = {}, TRow line2 = {}) {
    const std::string uuid = "INV-TO" + std::to_string(id);
    TRow row = {{"ID", id},
                {"UUID", uuid},
                {"DocumentTypeID", type},
                {"DocumentStatusID", 3},
                {"StoreID", kInvSourceStore},
                {"TargetStoreID", kInvStore},
                {"WarehouseID", kInvSourceWarehouse},
                {"TargetWarehouseID", kInvWarehouse},
                {"CurrencyID", 1},
                {"Quantity", 5.0},
                {"Amount", 73.0},
                {"Folio", "T-" + std::to_string(id)}};
    for (auto& [column, value] : order) row[column] = value;
    InsertRows("InventoryDocumentOrder", {row});
    const auto line = [&](int n, int itemID, const char* code, double quantity, double cost, double price,
                          const char* batch) {
      return TRow{{"ID", id * 10 + n},
                  {"UUID", uuid + "-" + std::to_string(n)},
                  {"InventoryDocumentOrderID", id},
                  {"InventoryDocumentOrderUUID", uuid},
                  {"Line", n},
                  {"ItemID", itemID},
                  {"ItemCode", code},
                  {"UnitID", kPieceUnit},
                  {"WarehouseID", kInvSourceWarehouse},
                  {"Quantity", quantity},
                  {"QuantityItemUnit", quantity},
                  {"Cost", cost},
                  {"Price", price},
                  {"Batch", batch},
                  {"StoreID", kInvSourceStore},
                  {"TargetStoreID", kInvStore}};
    };
    TRow second = line(2, kBatchItem, "INV-BATCH", 2, 7, 14, "L-1");
    for (auto& [column, value] : line2) second[column] = value;
    InsertRows("InventoryDocumentOrderDetail", {line(1, kPlainItem, "INV-PLAIN", 3, 5, 15, ""), second});
    return uuid;
  }

  //! The reception packet of order `orderID`.
  static Variant ReceptionPacket(int orderID, const std::vector<TArrival>& arrivals) {
    FieldDef stockDetails{"IOHD", FieldKind::DataSet};
    stockDetails.Children = Cnn().SelectDataSet("SELECT * FROM [InventoryOnHandDetail] WHERE 1=0").Fields();
    const auto field = [](const char* name, FieldKind kind) { return FieldDef{name, kind, 100}; };
    DataSet packet(
        {field("InventoryDocumentOrderID", FieldKind::Integer), field("WorkStationLicenseID", FieldKind::Integer),
         field("InventoryDocumentOrderDetailID", FieldKind::Integer), field("Line", FieldKind::Integer),
         field("Quantity", FieldKind::Float), field("QuantityRequired", FieldKind::Float),
         field("QuantityItemUnit", FieldKind::Float), field("QuantityItemUnitRequired", FieldKind::Float),
         field("Serial", FieldKind::String), field("Batch", FieldKind::String), field("CustomsInfo", FieldKind::String),
         field("AuthorizationUserID", FieldKind::Integer), stockDetails});
    for (const TArrival& a : arrivals) {
      packet.Append();
      for (const auto& [column, value] :
           std::vector<std::pair<const char*, Variant>>{{"InventoryDocumentOrderID", orderID},
                                                        {"WorkStationLicenseID", 1},
                                                        {"InventoryDocumentOrderDetailID", a.OrderLineID},
                                                        {"Line", a.Line},
                                                        {"Quantity", a.Ordered},
                                                        {"QuantityRequired", a.Arrived},
                                                        {"QuantityItemUnit", a.Ordered},
                                                        {"QuantityItemUnitRequired", a.Arrived},
                                                        {"Serial", a.Serial},
                                                        {"Batch", a.Batch},
                                                        {"CustomsInfo", ""},
                                                        {"AuthorizationUserID", 3}})
        packet.SetValue(column, value);
      if (!a.StockDetails.empty())
        packet.SetNested("IOHD", FromPacket(Packet("InventoryOnHandDetail", a.StockDetails)));
      packet.Post();
    }
    return ToPacket(packet);
  }

  //! Both lines of a fixture order arriving as ordered.
  static std::vector<TArrival> Complete(int orderID) {
    return {{orderID * 10 + 1, 1, 3, 3, "", "", {}}, {orderID * 10 + 2, 2, 2, 2, "", "L-1", {}}};
  }

  static void Receive(int orderID, const std::vector<TArrival>& arrivals,
                      const std::string& machine = kInvWorkstation) {
    Documents(machine).SaveStockTransferReception(ReceptionPacket(orderID, arrivals));
  }

  //! The UUID of the one document received from the order.
  static std::string ReceptionOf(const std::string& orderUUID) {
    const std::vector<std::string> found =
        Texts("SELECT [UUID] FROM [InventoryDocument] WHERE [OriginInventoryDocumentOrderUUID]={0:s}", {orderUUID});
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? std::string() : found[0];
  }
};

TEST_P(StockTransferReceptionTest, ACompleteReceptionEntersTheGoodsAndClosesTheOrder) {
  const struct {
    int orderType;
    int documentType;
  } cases[] = {{51, 61}, {52, 56}, {54, 72}};
  int id = 8350;
  for (const auto& c : cases) {
    SCOPED_TRACE("order type " + std::to_string(c.orderType));
    const double plain = std::stod(OnHand("INV-IOH-8301")), batch = std::stod(DetailQuantity("INV-IOHD-L1"));
    const std::string order = InsertTransferOrder(++id, c.orderType);
    Receive(id, Complete(id));

    const std::string document = ReceptionOf(order);
    EXPECT_EQ(
        Texts("SELECT [DocumentTypeID], [WarehouseID], [StoreID], [Workstation], [OriginInventoryDocumentOrderID], "
              "[Quantity], [Amount], [CurrencyID], [Comment], [ErpSendStatusID], [DocumentStatusID], "
              "[WorkstationLicenseID] FROM [InventoryDocument] WHERE [UUID]={0:s}",
              {document}),
        (std::vector<std::string>{std::to_string(c.documentType) + "|831|83|INV1|" + std::to_string(id) +
                                  "|5|73|1|Se recibe mercancía completa|1|1|1"}));
    EXPECT_EQ(Texts("SELECT [Line], [ItemID], [WarehouseID], [Quantity], [Cost], [Batch], [AuthorizationUserID] "
                    "FROM [InventoryDocumentDetail] WHERE [InventoryDocumentUUID]={0:s} ORDER BY [Line]",
                    {document}),
              (std::vector<std::string>{"1|8301|831|3|5||3", "2|8303|831|2|7|L-1|3"}));
    EXPECT_EQ(std::stod(OnHand("INV-IOH-8301")), plain + 3);
    EXPECT_EQ(std::stod(DetailQuantity("INV-IOHD-L1")), batch + 2);
    EXPECT_EQ(Texts("SELECT [DocumentStatusID], [RecordStatusID], [LastUpdateUserID] FROM [InventoryDocumentOrder] "
                    "WHERE [UUID]={0:s}",
                    {order}),
              (std::vector<std::string>{"6|7|7"}));
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM [InventoryDocumentOrder] WHERE [OriginInventoryDocumentUUID]={0:s}", {document}),
        0);
    EXPECT_TRUE(Queued(document));
    EXPECT_TRUE(Queued(order));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] S INNER JOIN [InventoryDocumentDetail] IDD ON IDD.[UUID]=S.[UUID] "
                    "WHERE IDD.[InventoryDocumentUUID]={0:s}",
                    {document}),
              2);
  }
}

class StockTransferDifferenceTest : public StockTransferReceptionTest {};

TEST_P(StockTransferDifferenceTest, SurplusAndShortageBecomeOrdersAndTheSurplusLeavesStockAgain) {
  for (const bool returnToSource : {false, true}) {
    SCOPED_TRACE(returnToSource ? "difference mode 2" : "difference mode 0");
    const int id = returnToSource ? 8362 : 8361;
    if (returnToSource) {
      SetGlobalOption(20506, "2");
      SetGlobalOption(20509, "8355");
    }
    const double plain = std::stod(OnHand("INV-IOH-8301")), batch = std::stod(DetailQuantity("INV-IOHD-L1"));
    const std::string order = InsertTransferOrder(id);
    Receive(id, {{id * 10 + 1, 1, 3, 5, "", "", {}}, {id * 10 + 2, 2, 2, 1.5, "", "L-1", {}}});

    const std::string document = ReceptionOf(order);
    // The surplus went back out; what is left is what was ordered (line 1) or counted (line 2).
    EXPECT_EQ(std::stod(OnHand("INV-IOH-8301")), plain + 3);
    EXPECT_EQ(std::stod(DetailQuantity("INV-IOHD-L1")), batch + 1.5);

    const std::string surplusType = returnToSource ? "52" : "75", shortageType = returnToSource ? "52" : "76";
    const std::string status = returnToSource ? "3" : "5", target = returnToSource ? "84|841" : "83|831";
    EXPECT_EQ(Texts("SELECT [DocumentTypeID], [DocumentStatusID], [StoreID], [WarehouseID], [TargetStoreID], "
                    "[TargetWarehouseID], [Quantity], [Amount], [Workstation], [DocumentConceptID], [ErpSendStatusID] "
                    "FROM [InventoryDocumentOrder] WHERE [OriginInventoryDocumentUUID]={0:s} ORDER BY [Quantity] DESC",
                    {document}),
              (std::vector<std::string>{surplusType + "|" + status + "|83|831|" + target + "|2|15|INV1|0|1",
                                        shortageType + "|" + status + "|83|831|" + target + "|0.5|14|INV1|0|1"}));
    EXPECT_EQ(Texts("SELECT IDOD.[Line], IDOD.[Quantity], IDOD.[Cost], IDOD.[Batch], IDOD.[InventoryDocumentOrderID] "
                    "FROM [InventoryDocumentOrderDetail] IDOD INNER JOIN [InventoryDocumentOrder] IDO ON "
                    "IDO.[UUID]=IDOD.[InventoryDocumentOrderUUID] WHERE IDO.[OriginInventoryDocumentUUID]={0:s} "
                    "ORDER BY IDOD.[Line]",
                    {document}),
              (std::vector<std::string>{"1|2|5||", "2|0.5|7|L-1|"}));

    const std::vector<std::string> surplusDocument = Texts(
        "SELECT ID.[DocumentTypeID], ID.[Quantity], ID.[ErpSendStatusID], ID.[DocumentConceptID], ID.[WarehouseID], "
        "IDD.[Quantity], IDD.[WarehouseID] FROM [InventoryDocument] ID "
        "INNER JOIN [InventoryDocumentOrder] IDO ON IDO.[UUID]=ID.[OriginInventoryDocumentOrderUUID] "
        "INNER JOIN [InventoryDocumentDetail] IDD ON IDD.[InventoryDocumentUUID]=ID.[UUID] "
        "WHERE IDO.[OriginInventoryDocumentUUID]={0:s}",
        {document});
    EXPECT_EQ(surplusDocument, (std::vector<std::string>{(returnToSource ? "55|-2|8|8355|831" : "57|-2|8|8357|831") +
                                                         std::string("|-2|831")}));
    Cnn().Execute("DELETE FROM [ConfigurationGlobalOption] WHERE [UUID] LIKE 'INV-%'");
  }
}

TEST_P(StockTransferReceptionTest, ARefusedReceptionWritesNothing) {
  const auto plainOrder = [](int id, TRow order = {}, TRow line2 = {}) {
    InsertTransferOrder(id, 52, std::move(order), std::move(line2));
  };
  const struct {
    std::string name;
    std::function<void(int)> prepare;
    std::function<std::vector<TArrival>(int)> arrivals;
    int code;
    std::string message;
  } cases[] = {
      {"no such order", [](int) {}, Complete, 1045, "La orden con ID: \"8371\" no fue encontrado"},
      {"locked",
       [&](int id) {
         plainOrder(id, {{"RecordStatusID", 6}});
       },
       Complete, 0,
       "El documento que intenta procesar esta bloqueado por un proceso previo, favor de esperar 10 minutos para "
       "reintentar su procesamiento"},
      {"closed",
       [&](int id) {
         plainOrder(id, {{"DocumentStatusID", 6}});
       },
       Complete, 1043, "La orden ya se encuentra cerrada"},
      {"cancelled",
       [&](int id) {
         plainOrder(id, {{"DocumentStatusID", 2}});
       },
       Complete, 1080, "La orden está cancelada"},
      {"type 53", [](int id) { InsertTransferOrder(id, 53); }, Complete, 0, "Tipo de orden no soportado"},
      {"unknown line", plainOrder,
       [](int id) {
         return std::vector<TArrival>{{id * 10 + 1, 1, 3, 3, "", "", {}}, {id * 10 + 9, 7, 1, 1, "", "", {}}};
       },
       1047, "El renglón \"7\" no existe en el detalle del traspaso \"8376\""},
      {"cost 0.00",
       [&](int id) {
         plainOrder(id, {}, {{"Cost", 0.0}});
       },
       Complete, -105,
       "El producto \"INV-BATCH\" tiene costo 0.00, por lo que no se puede procesar la entrada. Favor de corregir el "
       "costo en la orden e intentar nuevamente"},
      {"batch not here yet",
       [&](int id) {
         plainOrder(id, {}, {{"Batch", "L-9"}});
       },
       [](int id) {
         return std::vector<TArrival>{{id * 10 + 1, 1, 3, 3, "", "", {}}, {id * 10 + 2, 2, 2, 2, "", "L-9", {}}};
       },
       0, "Falta información local para poder procesar la orden, favor de intenatr mas tarde"},
  };
  int id = 8370;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare(++id);
    const std::vector<std::string> before = Everything();
    const EBusinessRuleException e = Refusal([&] { Receive(id, c.arrivals(id)); });
    EXPECT_EQ(e.Code(), c.code);
    EXPECT_EQ(e.Msg(), c.message);
    EXPECT_EQ(Everything(), before);
  }
}

TEST_P(StockTransferReceptionTest, ASerialTakenInTwiceRefusesTheReceptionAndStaysFlaggedUntilReset) {
  const std::string order = InsertTransferOrder(
      8381, 52, {}, {{"ItemID", kSerialItem}, {"ItemCode", "INV-SERIAL"}, {"Batch", ""}, {"Serial", "S-1"}});
  const std::vector<std::string> before = Everything();
  const EBusinessRuleException e = Refusal([] {
    Receive(8381, {{83811, 1, 3, 3, "", "", {}}, {83812, 2, 1, 1, "S-1", "", {}}});
  });
  EXPECT_EQ(e.Code(), -100);
  EXPECT_EQ(e.Msg(),
            "Esta orden tiene uno o más renglones con series duplicadas. Favor de corregir los renglones en color rojo "
            "desde la orden origen y una vez que se acutalice re-intentar la recepción");
  const std::vector<std::string> flagged = Everything();
  EXPECT_NE(flagged, before);
  EXPECT_EQ(Texts("SELECT [UUID], [IsDuplicateSerial] FROM [InventoryDocumentOrderDetail] "
                  "WHERE [InventoryDocumentOrderUUID]={0:s} ORDER BY [Line]",
                  {order}),
            (std::vector<std::string>{order + "-1|0", order + "-2|1"}));
  Documents().InventoryDocumentOrderResetFlags(8381);
  EXPECT_EQ(Everything(), before);  // the flag was all that stayed of the refused reception
}

TEST_P(StockTransferReceptionTest, StockDetailsThatCameWithALineAreStoredAndNamedByItsEntry) {
  InsertTransferOrder(8382, 52, {},
                      {{"ItemID", kSerialItem}, {"ItemCode", "INV-SERIAL"}, {"Batch", ""}, {"Serial", "S-7"}});
  Receive(8382, {{83821, 1, 3, 3, "", "", {}},
                 {83822,
                  2,
                  1,
                  1,
                  "S-7",
                  "",
                  {{{"UUID", "INV-IOHD-S7"},
                    {"InventoryOnHandID", 9999},
                    {"InventoryOnHandUUID", "INV-IOH-8302"},
                    {"StoreID", kInvStore},
                    {"Serial", "S-7"},
                    {"Quantity", 0.0}}}}});
  EXPECT_EQ(Texts("SELECT [InventoryOnHandID], [Serial] FROM [InventoryOnHandDetail] WHERE [UUID]='INV-IOHD-S7'"),
            (std::vector<std::string>{"|S-7"}));
  EXPECT_TRUE(Queued("INV-IOHD-S7"));
  EXPECT_EQ(Texts("SELECT [InventoryOnHandDetailUUID] FROM [InventoryDocumentDetail] WHERE [Line]=2 AND "
                  "[InventoryDocumentUUID]={0:s}",
                  {ReceptionOf("INV-TO8382")}),
            (std::vector<std::string>{"INV-IOHD-S7"}));
  EXPECT_EQ(OnHand("INV-IOH-8302"), "2");
}

TEST_P(StockTransferReceptionTest, AnOrderIsReceivedOnceWhenTwoWorkstationsReceiveItAtOnce) {
  const std::string order = InsertTransferOrder(8391);
  const Variant packet = ReceptionPacket(8391, Complete(8391));
  std::atomic<int> ready{0};
  std::vector<std::optional<int>> refusals(2);
  std::vector<std::thread> workstations;
  for (int i = 0; i < 2; ++i)
    workstations.emplace_back([&, i] {
      const std::string machine = i == 0 ? "INV1" : "INV2";
      ++ready;
      while (ready < 2) std::this_thread::yield();
      try {
        Documents(machine).SaveStockTransferReception(packet);
      } catch (const EBusinessRuleException& e) {
        refusals[i] = e.Code();
      }
      FreeThreadConnection();
    });
  for (std::thread& t : workstations) t.join();

  EXPECT_EQ(refusals[0].has_value() + refusals[1].has_value(), 1);
  EXPECT_EQ(refusals[0].value_or(0) + refusals[1].value_or(0), 1043);
  ReceptionOf(order);
  EXPECT_EQ(OnHand("INV-IOH-8301"), "13");
  EXPECT_EQ(DetailQuantity("INV-IOHD-L1"), "6");

  const std::vector<std::string> before = Everything();
  EXPECT_EQ(Refusal([&] { Documents().SaveStockTransferReception(packet); }).Code(), 1043);
  EXPECT_EQ(Everything(), before);
}

TEST_P(StockTransferReceptionTest, AWorkstationWithoutItsLicenseRowCannotReceive) {
  InsertTransferOrder(8392);
  const std::vector<std::string> before = Everything();
  try {
    Receive(8392, Complete(8392), "INV9");
    ADD_FAILURE() << "received without a warehouse";
  } catch (const EBusinessRuleException& e) {
    ADD_FAILURE() << e.what();
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("INV9"));
  }
  EXPECT_EQ(Everything(), before);
}

INSTANTIATE_POS_TEST(StockTransferReceptionTest);
INSTANTIATE_POS_TEST(StockTransferDifferenceTest);

}  // namespace
}  // namespace zant::test
