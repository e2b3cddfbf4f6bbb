// Saving a sale on SQLite and MariaDB: every row written and queued, folios, stock, the
// rules that refuse a sale, returns on and off line, dispatch by combination, serials sold
// twice, store credits used and the bonus sale, the JSON passenger, tax documents, and the
// credit note.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dataset_util.h"
#include "pos/sales_fixture.h"

namespace zant::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Saves a sale of two lines with a cash and a card payment, then checks the header folios, the
// lines, stock, the card's reference row and the sync queue, and finally that a second sale takes
// the next folio. The payments, 10 and 20, add up to the total of 30 given to NewSale.
TEST_P(SalesTest, ASaleIsStoredWithItsRowsFolioAndStock) {
  SalePackets sale = NewSale("SA-S1", 30);
  AddLine(sale, 7101, "SA-S1-L1", 1, 7001, 2);
  // The serial line sells the single unit of item 7002 under serial SER-1, so both the item's
  // total and its serial's detail row must drop to 0.
  AddLine(sale, 7102, "SA-S1-L2", 2, 7002, 1, "SER-1");
  AddPayment(sale, "SA-S1-P1", 7001, 10);
  AddPayment(sale, "SA-S1-P2", 7002, 20, "4111");
  Save(sale);

  const DataSet header = Query("SELECT * FROM [SaleDocument] WHERE [UUID]='SA-S1'");
  ASSERT_EQ(header.RowCount(), 1u);
  EXPECT_EQ(CellText(header.Value("Folio")), "1");  // the workstation's folio is replaced
  const std::string kiosk = CellText(header.Value("InvoiceKioskFolio"));
  // The kiosk folio is checked only by shape: 18 characters, all digits, with the prefix explained
  // below.
  EXPECT_EQ(kiosk.size(), 18u);
  EXPECT_THAT(kiosk, StartsWith("00011"));  // store number, then folio 1 of type 46
  EXPECT_EQ(kiosk.find_first_not_of("0123456789"), std::string::npos);

  // Lines come back in the order of their Line column, so this also checks that both UUIDs were
  // kept as sent.
  EXPECT_EQ(ColumnTexts(Cnn().Select("SELECT [UUID] FROM [SaleDocumentDetail] WHERE [SaleDocumentUUID]='SA-S1' "
                                     "ORDER BY [Line]"),
                        "UUID"),
            (std::vector<std::string>{"SA-S1-L1", "SA-S1-L2"}));
  // The fixture's 10 units of 7001 minus the 2 sold leave 8.
  EXPECT_EQ(OnHand(7001), 8);
  EXPECT_EQ(OnHand(7002), 0);
  EXPECT_EQ(Number("SELECT [Quantity] FROM [InventoryOnHandDetail] WHERE [UUID]='SA-IOHD-2'"), 0);

  // The card payment carries its reference data in a PaymentReference row of its own.
  const DataSet payment = Query("SELECT * FROM [SaleDocumentPayment] WHERE [UUID]='SA-S1-P2'");
  // The save creates the reference row itself; 36 is the length of a UUID written as hyphenated
  // text.
  const std::string referenceUUID = CellText(payment.Value("PaymentReferenceUUID"));
  ASSERT_EQ(referenceUUID.size(), 36u);
  const DataSet reference = Query("SELECT * FROM [PaymentReference] WHERE [UUID]='" + referenceUUID + "'");
  EXPECT_EQ(CellText(reference.Value("CardNumber")), "4111");
  EXPECT_EQ(reference.Value("CreationUserID").AsInt(), 7);
  // The cash payment carries no card data, so it gets no reference and its column stays empty.
  EXPECT_EQ(
      CellText(Query("SELECT [PaymentReferenceUUID] FROM [SaleDocumentPayment] WHERE [UUID]='SA-S1-P1'").Value(0)), "");

  // Every row the save wrote, including the generated reference, must be queued for sync exactly
  // once. Table names are given to SyncCount in upper case.
  for (const auto& [table, uuid] :
       std::vector<std::pair<std::string, std::string>>{{"SALEDOCUMENT", "SA-S1"},
                                                        {"SALEDOCUMENTDETAIL", "SA-S1-L1"},
                                                        {"SALEDOCUMENTDETAIL", "SA-S1-L2"},
                                                        {"SALEDOCUMENTPAYMENT", "SA-S1-P1"},
                                                        {"SALEDOCUMENTPAYMENT", "SA-S1-P2"},
                                                        {"PAYMENTREFERENCE", referenceUUID}})
    EXPECT_EQ(SyncCount(table, uuid), 1) << table << " " << uuid;
  EXPECT_TRUE(central.calls.empty());  // no return line: the central server is not needed

  // A second sale on the same counter gets folio 2 and takes one more unit, leaving 7.
  SalePackets next = NewSale("SA-S2", 10);
  AddLine(next, 7103, "SA-S2-L1", 1, 7001, 1);
  Save(next);
  EXPECT_EQ(Scalar("SELECT [Folio] FROM [SaleDocument] WHERE [UUID]='SA-S2'"), "2");
  EXPECT_EQ(OnHand(7001), 7);
}

// A header packet emptied of its row, and a null header passed straight to the service with only
// the lines, must both be accepted without writing anything or calling the central server.
TEST_P(SalesTest, AHeaderPacketWithoutARowStoresNothing) {
  const std::vector<double> before = Footprint();
  SalePackets sale = NewSale("SA-E1", 10);
  AddLine(sale, 7101, "SA-E1-L1", 1, 7001, 1);
  // The lines packet still holds its row; only the header is emptied.
  sale.header.EmptyDataSet();
  Save(sale);
  // The trailing false and empty text are the same remote-validation flag and JSON text that Save
  // passes.
  Sales().SaveSaleDocument(Variant::Null(), ToPacket(sale.lines), Variant::Null(), Variant::Null(), Variant::Null(),
                           false, "");
  EXPECT_EQ(Footprint(), before);
  EXPECT_TRUE(central.calls.empty());
}

// Each case breaks one rule and must be refused with its own code, data and message. The earlier
// sale gives every case a line to return.
TEST_P(SalesTest, BrokenRulesRefuseTheSaleAndLeaveNothing) {
  AddEarlierSale();
  const struct {
    const char* name;
    void (*change)(SalePackets&);
    int code;
    std::string data;
    std::string message;
  } cases[] = {
      {"before the register opened",
       [](SalePackets& s) { s.header.SetValue("CreationDate", Variant::FromDateTime(EncodeDate(2025, 12, 31))); }, 0,
       "", "La Fecha de la nota debe ser mayor que la Apertura de Caja"},
      {"no currency", [](SalePackets& s) { s.header.SetValue("CurrencyID", 0); }, 1002, "",
       "La moneda es un campo requerido para la forma de pago"},
      {"no exchange rate", [](SalePackets& s) { s.header.SetValue("ExchangeRate", 0.0); }, 1004, "",
       "El tipo de cambio de la actividad de caja es un valor requerido \"0\""},
      {"unknown customer", [](SalePackets& s) { s.header.SetValue("CustomerUUID", "SA-NOBODY"); }, 1026, "",
       "La venta no puede continuar, favor de seleccionar un cliente valido"},
      // Found after the folio was taken and the rows written: all of it is rolled back.
      {"serial item without serial", [](SalePackets& s) { AddLine(s, 7102, "SA-R-L2", 2, 7002, 1); }, -101, "2",
       "El articulo \"SA2\" está configurado para ser vendido con número de serie y el renglón no cuenta con este "
       "dato, favor de verificar los datos de la venta"},
  };
  // One footprint serves all cases, so a refused case that left anything behind would also fail
  // every case after it.
  const std::vector<double> before = Footprint();
  for (const auto& c : cases) {
    SalePackets sale = NewSale("SA-R", 10);
    // A return of one unit of the earlier sale's line (parent 7500), so any case that reaches the
    // returned-line step calls the central server.
    AddLine(sale, 7101, "SA-R-L1", 1, 7001, -1, "", 7500, "SA-OLD-L1");
    c.change(sale);
    // Posted after the change so that edits to header fields are part of the packet; the serial
    // case changes only the lines.
    sale.header.Post();
    const EBusinessRuleException e = Refusal([&] { Save(sale); });
    EXPECT_EQ(e.Code(), c.code) << c.name;
    // Data holds the Line number of the offending row: 2 for the added serial line, and empty for
    // the header rules.
    EXPECT_EQ(e.Data(), c.data) << c.name;
    EXPECT_EQ(e.Msg(), c.message) << c.name;
    EXPECT_EQ(Footprint(), before) << c.name;
  }
  // Only the sale that got as far as the returned lines told the central server, and took
  // the marks back when it failed.
  const auto marks = central.CallsOf("POS_MarkSaleDocumentDetailAsReturned");
  ASSERT_EQ(marks.size(), 2u);
  // The second call sends the same line with its quantity negated, which undoes the first mark.
  EXPECT_EQ(Rows(marks[0].params.at(1)).Value("Quantity").AsDouble(), 1);
  EXPECT_EQ(Rows(marks[1].params.at(1)).Value("Quantity").AsDouble(), -1);
}

// Checks that type 11 draws its folio from the series of type 1, and that a folio another
// workstation already holds is refused only when folios are compared across all workstations.
TEST_P(SalesTest, FoliosFollowTheSeriesAndADuplicateFolioIsRefused) {
  // Type 11 draws from the series of type 1 (per workstation here, so the store's own
  // counter of type 1 stays untouched).
  SetGlobalOption(20004, "1");
  // The third argument makes this a document of type 11.
  SalePackets sale = NewSale("SA-F11", 10, 11);
  AddLine(sale, 7101, "SA-F11-L1", 1, 7001, 1);
  Save(sale);
  EXPECT_EQ(Scalar("SELECT [Folio] FROM [SaleDocument] WHERE [UUID]='SA-F11'"), "1");
  // The counter holds the next number to give: after handing out 1 it reads 2, and no counter row
  // of type 11 is created.
  EXPECT_EQ(Scalar("SELECT [Number] FROM [Folio] WHERE [DocumentTypeID]=1 AND [Workstation]='SA-WS'"), "2");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Folio] WHERE [DocumentTypeID]=11"), 0);

  // A document of another workstation already holds folio 1 of type 7001 (its counter is
  // behind). Compared with every workstation's newest it is a duplicate; per workstation
  // it is not.
  Cnn().Execute(
      "INSERT INTO [SaleDocument] ([UUID], [Folio], [DocumentTypeID], [Workstation], [CreationDate]) VALUES "
      "('SA-OTHER', '1', 7001, 'OTRA', '2099-01-01 00:00:00')");
  // The store-wide comparison runs first, then the per-workstation one.
  for (const bool perWorkstation : {false, true}) {
    SetGlobalOption(20004, perWorkstation ? "1" : "0");
    const std::string uuid = perWorkstation ? "SA-D2" : "SA-D1";
    SalePackets duplicate = NewSale(uuid, 10);
    // Each pass uses its own line ID and UUIDs, so the second pass cannot collide with rows from
    // the first.
    AddLine(duplicate, perWorkstation ? 7103 : 7102, uuid + "-L1", 1, 7001, 1);
    if (perWorkstation) {
      // Per workstation, this workstation's counter of type 7001 is still at 1, and the other
      // workstation's folio 1 is no conflict.
      Save(duplicate);
      EXPECT_EQ(Scalar("SELECT [Folio] FROM [SaleDocument] WHERE [UUID]='SA-D2'"), "1");
      continue;
    }
    // Store-wide, the new folio 1 matches SA-OTHER's. It must be refused as a plain Exception
    // naming the folio, not as a business-rule refusal, hence the separate handler ahead of it.
    try {
      Save(duplicate);
      ADD_FAILURE() << "a duplicate folio was stored";
    } catch (const EBusinessRuleException& e) {
      ADD_FAILURE() << "a business-rule error: " << e.what();
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Folio: \"'1'\" ya existe en la base de datos");
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM [SaleDocument] WHERE [UUID]='SA-D1'"), 0);
  }
}

// Runs one return offline and then one online. Only the offline one may count the return on the
// earlier line locally; the online one tells the central server instead.
TEST_P(SalesTest, ReturnLinesCountLocallyOnlyWhileTheCentralServerIsUnreachable) {
  AddEarlierSale();
  for (const bool online : {false, true}) {
    central.reachable = online;
    central.calls.clear();
    const std::string uuid = online ? "SA-RET-ON" : "SA-RET-OFF";
    SalePackets sale = NewSale(uuid, -10);
    // A quantity of -1 with parent ID 7500 and parent UUID SA-OLD-L1 makes the line a return of
    // the earlier sale's line.
    AddLine(sale, online ? 7202 : 7201, uuid + "-L1", 1, 7001, -1, "", 7500, "SA-OLD-L1");
    Save(sale);
    const auto marks = central.CallsOf("POS_MarkSaleDocumentDetailAsReturned");
    if (online) {
      ASSERT_EQ(marks.size(), 1u);
      DataSet list = Rows(marks[0].params.at(1));
      ASSERT_EQ(list.RowCount(), 1u);
      EXPECT_EQ(list.Value("ID").AsInt(), 7202);
      EXPECT_EQ(list.Value("ParentID").AsInt(), 7500);
      EXPECT_EQ(list.Value("ParentUUID").AsString(), "SA-OLD-L1");
      // The mark carries the returned amount as a positive 1, although the line's quantity is -1.
      EXPECT_EQ(list.Value("Quantity").AsDouble(), 1);
      EXPECT_EQ(Rows(marks[0].params.at(0)).Value("StoreID").AsInt(), 1);  // the request's identity
    } else {
      EXPECT_TRUE(marks.empty());
    }
    // Counted locally once (by the offline return), queued once; the online one left it.
    EXPECT_EQ(Number("SELECT [QuantityReturn] FROM [SaleDocumentDetail] WHERE [UUID]='SA-OLD-L1'"), 1);
    // After the online pass the count is still 1 and nothing more was queued, so the online save
    // left the local row alone.
    EXPECT_EQ(SyncCount("SALEDOCUMENTDETAIL", "SA-OLD-L1"), 1);
  }
  // Starting from 10, each of the two returns adds a unit: 10 + 1 + 1 = 12.
  EXPECT_EQ(OnHand(7001), 12);  // both returns brought their unit back
}

// A sale dispatched by combination is stored with document status 0 and both lines at record
// status 3. Stock of both items is unchanged, and a dispatch with folio 1 gets one detail row per
// unit, so the 2-unit line has 2.
TEST_P(SalesTest, ASaleDispatchedByCombinationIsHeldAndMovesNoStock) {
  SalePackets sale = NewSale("SA-DC", 30);
  AddLine(sale, 7101, "SA-DC-L1", 1, 7001, 1);
  AddLine(sale, 7102, "SA-DC-L2", 2, 7003, 2);
  Save(sale);
  EXPECT_EQ(Number("SELECT [DocumentStatusID] FROM [SaleDocument] WHERE [UUID]='SA-DC'"), 0);
  EXPECT_EQ(ColumnTexts(Cnn().Select("SELECT [RecordStatusID] FROM [SaleDocumentDetail] "
                                     "WHERE [SaleDocumentUUID]='SA-DC'"),
                        "RecordStatusID"),
            (std::vector<std::string>{"3", "3"}));
  EXPECT_EQ(OnHand(7001), 10);
  EXPECT_EQ(OnHand(7003), 5);
  EXPECT_EQ(Scalar("SELECT [Folio] FROM [SaleDispatch] WHERE [SaleDocumentUUID]='SA-DC'"), "1");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [SaleDispatchDetail] WHERE [SaleDocumentDetailUUID]='SA-DC-L2'"), 2);
}

TEST_P(SalesTest, ASerialStillSoldElsewhereIsRefusedWithTheLineOfThisSale) {
  SalePackets first = NewSale("SA-SER1", 10);
  AddLine(first, 7101, "SA-SER1-L1", 1, 7002, 1, "SER-1");
  Save(first);
  // The unit is on hand again without a return (a count put it back): the stock allows the
  // sale, the serial is still sold.
  Cnn().Execute("UPDATE [InventoryOnHandDetail] SET [Quantity]=1 WHERE [UUID]='SA-IOHD-2'");
  // Both the serial's detail row and the item's total are raised, so only the serial check can
  // refuse the sale.
  Cnn().Execute("UPDATE [InventoryOnHand] SET [QuantityOnHand]=1 WHERE [UUID]='SA-IOH-2'");
  SalePackets second = NewSale("SA-SER2", 20);
  AddLine(second, 7102, "SA-SER2-L1", 1, 7001, 1);
  AddLine(second, 7103, "SA-SER2-L2", 2, 7002, 1, "SER-1");
  const EBusinessRuleException e = Refusal([&] { Save(second); });
  EXPECT_EQ(e.Code(), -101);
  EXPECT_EQ(e.Data(), "2");
  EXPECT_EQ(e.Msg(), "No hay mercancía disponible para realizar la operación. Producto: \"SA2\" Serie: \"SER-1\"");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [SaleDocument] WHERE [UUID]='SA-SER2'"), 0);
  EXPECT_EQ(OnHand(7001), 10);

  // Once the first sale is cancelled the serial is free.
  Cnn().Execute("UPDATE [SaleDocument] SET [DocumentStatusID]=2 WHERE [UUID]='SA-SER1'");
  // The refused packets are saved again unchanged; the refusal left nothing, so their UUIDs are
  // still free.
  Save(second);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [SaleDocument] WHERE [UUID]='SA-SER2'"), 1);
}

// Each offer row counts toward the store's limit with the sign of the line it names. A line sold
// adds its applied units, and a line returned subtracts them.
TEST_P(SalesTest, OffersCountTheirUnitsAsSalesOrAsReturnsByTheirLine) {
  Cnn().Execute(
      "INSERT INTO [Offer] ([ID], [UUID], [LimitedUnitsQuantity], [LimitedUnitsByCustomer]) VALUES "
      "(7001, 'SA-OF', 100, 0)");
  SalePackets sale = NewSale("SA-OFR", 0);
  AddLine(sale, 7101, "SA-OFR-L1", 1, 7001, 3);
  AddLine(sale, 7102, "SA-OFR-L2", 2, 7001, -1);
  AddRow(sale.offers,
         {{"UUID", "SA-OFR-O1"}, {"SaleDocumentDetailUUID", "SA-OFR-L1"}, {"OfferID", 7001}, {"QuantityApplied", 3.0}});
  AddRow(sale.offers,
         {{"UUID", "SA-OFR-O2"}, {"SaleDocumentDetailUUID", "SA-OFR-L2"}, {"OfferID", 7001}, {"QuantityApplied", 1.0}});
  // A line the packet does not hold counts as a sale.
  AddRow(
      sale.offers,
      {{"UUID", "SA-OFR-O3"}, {"SaleDocumentDetailUUID", "SA-NO-LINE"}, {"OfferID", 7001}, {"QuantityApplied", 5.0}});
  Save(sale);
  // L1 sells 3 so it adds 3, L2's quantity of -1 turns its 1 applied unit into -1, and the unknown
  // line adds its 5, giving 7.
  EXPECT_EQ(Number("SELECT [UnitsQuantity] FROM [OfferStore] WHERE [OfferID]=7001 AND [StoreID]=1"), 3 - 1 + 5);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [SaleDocumentDetailOffer] WHERE [UUID] LIKE 'SA-OFR-%'"), 3);
  // The offer row of the returned line is stored and queued like the others.
  EXPECT_EQ(SyncCount("SALEDOCUMENTDETAILOFFER", "SA-OFR-O2"), 1);
}

// The JSON text brings a passenger, flight data and a whole bonus sale. The main sale is paid by a
// 50 bonus credit and three ordinary 5 credits, two of them on SA-SC-2, validated remotely.
TEST_P(SalesTest, TheJsonTextCarriesAPassengerAndABonusSalePaidByABonusCredit) {
  DataSet person = EmptyPacket("Person");
  AddRow(person, {{"UUID", "SA-PER"}, {"Passport", "SA-PASS-1"}, {"Name", "Pasajero Uno"}});
  DataSet flight = EmptyPacket("FlightInfo");
  AddRow(flight, {{"UUID", "SA-FLT"}, {"SaleDocumentUUID", "SA-MAIN"}, {"FlightNumber", "LA800"}});
  SalePackets bonus = NewSale("SA-BONUS", 0);
  AddLine(bonus, 7301, "SA-BONUS-L1", 1, 7001, 1);
  const std::string json = "{\"Passenger\":\"" + ZippedHex(person) + "\",\"FlightInfo\":\"" + ZippedHex(flight) +
                           "\",\"Bonus.SaleDocument\":\"" + ZippedHex(bonus.header) +
                           "\",\"Bonus.SaleDocumentDetail\":\"" + ZippedHex(bonus.lines) + "\",\"Other\":1}";

  SalePackets sale = NewSale("SA-MAIN", 60);
  AddLine(sale, 7302, "SA-MAIN-L1", 1, 7001, 2);
  AddRow(sale.credits, {{"UUID", "SA-SCU-1"},
                        {"StoreCreditUUID", "SA-SC-BONUS"},
                        {"Amount", 50.0},
                        {"TargetSaleDocumentUUID", "SA-MAIN"},
                        {"Bonus.IsBonus", 1}});
  for (const auto& [uuid, credit] :
       {std::pair{"SA-SCU-2", "SA-SC-2"}, std::pair{"SA-SCU-3", "SA-SC-3"}, std::pair{"SA-SCU-4", "SA-SC-2"}})
    AddRow(sale.credits, {{"UUID", uuid},
                          {"StoreCreditUUID", credit},
                          {"Amount", 5.0},
                          {"TargetSaleDocumentUUID", "SA-MAIN"},
                          {"Bonus.IsBonus", 0}});
  // The central server's copies of the credits validated remotely.
  central.respond = [](const std::string& method, const VariantArray& params) {
    // Any other central method gets an empty answer.
    if (method != "GL_OpenQuery") return Variant();
    const std::string sql = params.at(0).AsString();
    // Any query that does not name SA-SC-2 is answered as SA-SC-3.
    const std::string uuid = sql.find("'SA-SC-2'") != std::string::npos ? "SA-SC-2" : "SA-SC-3";
    DataSet credit = EmptyPacket("StoreCredit");
    // For example, "SA-SC-2".substr(6) is "2", so the copy of SA-SC-2 comes back with folio CR9-2
    // and a balance of 0.
    AddRow(credit, {{"UUID", uuid}, {"Folio", "CR9-" + uuid.substr(6)}, {"Issued", 10.0}, {"Balance", 0.0}});
    return ToPacket(credit);
  };
  // With remote validation on, the ordinary credit uses are sent to the central server.
  Save(sale, /*remoteValidate=*/true, json);

  // The bonus sale is saved first, with a folio and stock of its own.
  EXPECT_EQ(Scalar("SELECT [Folio] FROM [SaleDocument] WHERE [UUID]='SA-BONUS'"), "1");
  EXPECT_EQ(Scalar("SELECT [Folio] FROM [SaleDocument] WHERE [UUID]='SA-MAIN'"), "2");
  // The bonus sale's 1 unit and the main sale's 2 leave 10 - 1 - 2 = 7.
  EXPECT_EQ(OnHand(7001), 7);
  EXPECT_EQ(Scalar("SELECT [PersonUUID] FROM [FlightInfo] WHERE [UUID]='SA-FLT'"), "SA-PER");

  const DataSet bonusCredit = Query("SELECT * FROM [StoreCredit] WHERE [UUID]='SA-SC-BONUS'");
  ASSERT_EQ(bonusCredit.RowCount(), 1u);
  // This test does not insert SA-SC-BONUS; the save creates it with type 84 and ties it to the
  // bonus sale, not to the main one.
  EXPECT_EQ(bonusCredit.Value("DocumentTypeID").AsInt(), 84);
  EXPECT_EQ(CellText(bonusCredit.Value("SaleDocumentUUID")), "SA-BONUS");

  // Only the ordinary credits went for validation, in one call; every credit they used is
  // read back from the central server once, and its copy is stored, not queued.
  const auto validated = central.CallsOf("POS_SaveCreditUsed");
  ASSERT_EQ(validated.size(), 1u);
  EXPECT_EQ(ColumnTexts(validated[0].params.at(1), "UUID"),
            (std::vector<std::string>{"SA-SCU-2", "SA-SCU-3", "SA-SCU-4"}));
  const auto refreshed = central.CallsOf("GL_OpenQuery");
  // Three ordinary uses name only two credits, so there are two reads, in the order the uses name
  // them.
  ASSERT_EQ(refreshed.size(), 2u);
  EXPECT_THAT(refreshed[0].params.at(0).AsString(), HasSubstr("'SA-SC-2'"));
  EXPECT_THAT(refreshed[1].params.at(0).AsString(), HasSubstr("'SA-SC-3'"));
  EXPECT_EQ(Scalar("SELECT [Folio] FROM [StoreCredit] WHERE [UUID]='SA-SC-2'"), "CR9-2");
  EXPECT_EQ(Scalar("SELECT [Folio] FROM [StoreCredit] WHERE [UUID]='SA-SC-3'"), "CR9-3");
  // The copy read back is stored but not queued for sync.
  EXPECT_EQ(SyncCount("STORECREDIT", "SA-SC-2"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [StoreCreditUsed] WHERE [TargetSaleDocumentUUID]='SA-MAIN'"), 4);
  // The bonus use is queued like any row this store writes.
  EXPECT_EQ(SyncCount("STORECREDITUSED", "SA-SCU-1"), 1);
}

// Each of the four texts lacks a usable Passenger, FlightInfo or bonus sale member. In every case
// the sale must still be stored, and nothing else.
TEST_P(SalesTest, JsonTextWithoutTheMembersReadIsIgnored) {
  int n = 0;
  for (const std::string json : {"not json", "[1,2]", "{\"Passenger\":\"00\"}", "{\"Bonus.SaleDocument\":1}"}) {
    const std::string uuid = "SA-J" + std::to_string(++n);
    SalePackets sale = NewSale(uuid, 10);
    // Line IDs 7101 to 7104 follow n, so no two sales share a line ID.
    AddLine(sale, 7100 + n, uuid + "-L1", 1, 7001, 1);
    Save(sale, false, json);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM [SaleDocument] WHERE [UUID]='" + uuid + "'"), 1) << json;
  }
  // Exactly four SA- sales means no text produced an extra bonus sale.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [SaleDocument] WHERE [UUID] LIKE 'SA-%'"), 4);
}

TEST_P(SalesTest, ATaxDocumentIsIssuedOnlyForANonZeroTotal) {
  StartGateway();
  // A total of 0.0000001 is treated as zero, so no message reaches the gateway.
  SalePackets tiny = NewSale("SA-T0", 0.0000001);
  tiny.header.SetValue("Paperless.TD", 33);
  tiny.header.Post();
  AddLine(tiny, 7101, "SA-T0-L1", 1, 7001, 1);
  Save(tiny);
  EXPECT_TRUE(GatewayMessages().empty());

  SalePackets sale = NewSale("SA-T1", 118);
  sale.header.SetValue("Paperless.TD", 33);
  // The workstation names the origin document in two more header fields; they are checked below.
  sale.header.SetValue("Paperless.Origin.TD", 39);
  sale.header.SetValue("Paperless.Origin.Folio", "B-77");
  sale.header.Post();
  AddLine(sale, 7102, "SA-T1-L1", 1, 7001, 1);
  Save(sale);
  EXPECT_EQ(GatewayMessages(), (std::vector<std::string>{"2", "3"}));  // generate, confirm
  const DataSet document = Query("SELECT * FROM [PaperlessDocument] WHERE [SaleDocumentUUID]='SA-T1'");
  ASSERT_EQ(document.RowCount(), 1u);
  EXPECT_EQ(document.Value("TD").AsInt(), 33);
  // The stored document row keeps the requested TD of 33 and a status of 1 after generation and
  // confirmation.
  EXPECT_EQ(document.Value("DocumentStatusID").AsInt(), 1);
  // The origin the workstation named is what the builders read.
  EXPECT_EQ(TPaperless::OriginReference().TD, 39);
  EXPECT_EQ(TPaperless::OriginReference().Folio, "B-77");
}

// Saves three credit notes, each with a return sale of one unit. Types 84 and 21 get generated
// folios when none is given, and a folio sent by the workstation is kept; an empty note without
// packets must throw.
TEST_P(SalesTest, ACreditNoteWithoutFolioGetsOneOfItsType) {
  const struct {
    std::string uuid;
    int type;
    Variant folio;
    std::string expected;
  } cases[] = {
      {"SA-CN-84", 84, Variant::Null(), "NC1-1B"},
      {"SA-CN-21", 21, Variant::Null(), "NC1-1"},
      {"SA-CN-POS", 84, Variant("NC-DEL-POS"), "NC-DEL-POS"},  // the workstation's folio is kept
  };
  int line = 7100;
  for (const auto& c : cases) {
    DataSet note = EmptyPacket("StoreCredit");
    AddRow(note, {{"UUID", c.uuid},
                  {"DocumentTypeID", c.type},
                  {"StoreID", 1},
                  {"Folio", c.folio},
                  {"Issued", 10.0},
                  {"Balance", 10.0},
                  {"SaleDocumentUUID", c.uuid + "-S"}});
    SalePackets sale = NewSale(c.uuid + "-S", -10);
    AddLine(sale, ++line, c.uuid + "-S-L1", 1, 7001, -1);
    Sales().SaveCreditNote(ToPacket(note), ToPacket(sale.header), ToPacket(sale.lines), ToPacket(sale.offers),
                           ToPacket(sale.payments));
    const DataSet stored = Query("SELECT * FROM [StoreCredit] WHERE [UUID]='" + c.uuid + "'");
    ASSERT_EQ(stored.RowCount(), 1u) << c.uuid;
    EXPECT_EQ(CellText(stored.Value("Folio")), c.expected);
    // The packet carries no dates, so both are set by the save.
    EXPECT_FALSE(stored.Value("CreationDate").IsEmpty());
    EXPECT_FALSE(stored.Value("LastUpdate").IsEmpty());
    EXPECT_EQ(SyncCount("STORECREDIT", c.uuid), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM [SaleDocument] WHERE [UUID]='" + c.uuid + "-S'"), 1);
  }
  EXPECT_EQ(OnHand(7001), 13);  // each credit note's sale took one unit back
  // An empty note packet with no sale packets is refused with an Exception.
  EXPECT_THROW(Sales().SaveCreditNote(ToPacket(EmptyPacket("StoreCredit")), Variant::Null(), Variant::Null(),
                                      Variant::Null(), Variant::Null()),
               Exception);
}

// Runs every SalesTest case once for each database parameter; GetParam() names the database.
INSTANTIATE_POS_TEST(SalesTest);

}  // namespace
}  // namespace zant::test
