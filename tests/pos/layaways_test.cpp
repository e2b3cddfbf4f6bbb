// Layaways on SQLite and MariaDB: a new layaway with its folios, reservation, payments and
// credits used; the no-stock refusal and its exceptions; goods taken and the closing payment
// with their sales; cancellation and its penalty; payments at another store; tax documents
// and their cancellation when the save fails; repeated payments; the plain update.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/util.h"
#include "pos/layaways_fixture.h"

namespace zant::test {
namespace {

using ::testing::HasSubstr;

TEST_P(LayawayTest, ALayawayIsStoredWithItsFoliosReservationPaymentsAndCreditsUsed) {
  LayawayPackets p = NewLayaway("LY-L1", 150);
  AddLayawayLine(p, "LY-L1-1", 1, 7001, 3);
  AddLayawayLine(p, "LY-L1-2", 2, 7002, 1, "SER-1");
  AddLayawayPayment(p, "LY-L1-P1", 100);
  AddCreditUsed(p, "LY-L1-U1", "LY-GIFT", 50);
  // The central server charges the gift credit and answers with what is left of it.
  DataSet gift = EmptyPacket("StoreCredit");
  // This packet is what GL_OpenQuery returns while the credit used is charged. Its Used of 50 is
  // what the local copy of LY-GIFT is refreshed to further down.
  AddRow(gift, {{"UUID", "LY-GIFT"}, {"DocumentTypeID", 33}, {"Balance", 0.0}, {"Used", 50.0}});
  central.answers["GL_OpenQuery"] = ToPacket(gift);
  SaveLayaway(p);

  const DataSet layaway = Row("LayawayDocument", "LY-L1");
  ASSERT_EQ(layaway.RowCount(), 1u);
  EXPECT_EQ(CellText(layaway.Value("Folio")), "1");  // the workstation's folio is replaced
  EXPECT_EQ(CellText(Row("StoreCredit", "LY-L1-SC").Value("Folio")), "1");
  // Handing out folio 1 leaves the Folio counter row of that document type at 2.
  EXPECT_EQ(Scalar("SELECT [Number] FROM [Folio] WHERE [DocumentTypeID]=7601"), "2");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [LayawayDocumentDetail] WHERE [LayawayDocumentUUID]='LY-L1'"), 2);
  EXPECT_EQ(Number("SELECT [Amount] FROM [StoreCreditPayment] WHERE [UUID]='LY-L1-P1'"), 100);
  EXPECT_EQ(Number("SELECT [Amount] FROM [StoreCreditUsed] WHERE [UUID]='LY-L1-U1'"), 50);

  // Reserved, not taken: the serial's stock detail too.
  EXPECT_EQ(Reserved(7001), 3);
  // On hand stays at 10 while 3 are reserved, because a reservation takes nothing out of stock.
  EXPECT_EQ(OnHand(7001), 10);
  EXPECT_EQ(Reserved(7002), 1);
  // The line with serial SER-1 also reserves its stock detail row, SA-IOHD-2.
  EXPECT_EQ(Number("SELECT [QuantityReserved] FROM [InventoryOnHandDetail] WHERE [UUID]='SA-IOHD-2'"), 1);

  // The credit used was charged on the central server, and its local copy refreshed.
  const auto charged = central.CallsOf("POS_SaveCreditUsed");
  ASSERT_EQ(charged.size(), 1u);
  // Only the credit-used row LY-L1-U1 goes in the charge's second parameter.
  EXPECT_EQ(ColumnTexts(charged[0].params.at(1), "UUID"), std::vector<std::string>{"LY-L1-U1"});
  EXPECT_EQ(Number("SELECT [Used] FROM [StoreCredit] WHERE [UUID]='LY-GIFT'"), 50);
  EXPECT_EQ(SyncCount("STORECREDIT", "LY-GIFT"), 0);  // a copy of a central row

  for (const auto& [table, uuid] :
       std::vector<std::pair<std::string, std::string>>{{"LAYAWAYDOCUMENT", "LY-L1"},
                                                        {"LAYAWAYDOCUMENTDETAIL", "LY-L1-1"},
                                                        {"LAYAWAYDOCUMENTDETAIL", "LY-L1-2"},
                                                        {"STORECREDIT", "LY-L1-SC"},
                                                        {"STORECREDITPAYMENT", "LY-L1-P1"},
                                                        {"STORECREDITUSED", "LY-L1-U1"}})
    EXPECT_EQ(SyncCount(table, uuid), 1) << table << " " << uuid;
  // Two FOLIO entries are queued, as many as the folios handed out to the layaway and its store
  // credit.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='FOLIO'"), 2);
  EXPECT_TRUE(GatewayMessages().empty());  // no payment asked for a tax document
  // A header packet with no rows raises an exception rather than saving nothing.
  EXPECT_THROW(Layaways().SaveLayawayDocument(ToPacket(EmptyPacket("LayawayDocument")), Variant::Null(),
                                              Variant::Null(), Variant::Null(), Variant::Null()),
               Exception);
}

TEST_P(LayawayTest, AReservationBeyondTheStockIsRefusedUnlessItMayGoNegative) {
  // Item 7601 has 2 units; each layaway asks for 3.
  const struct {
    const char* name;
    bool skipNegatives;
    const char* option20101;
    double reservedAfter;
  } cases[] = {
      {"plain line", false, "", 0},
      {"line that skips the check", true, "", 3},
      {"negatives allowed", false, "1", 6},
  };
  int n = 0;
  // reservedAfter also tells the branch: 0 means the save must be refused. Reservations add up
  // across the cases, so on an item with 2 units the second case reaches 3 and the third 3 + 3 =
  // 6.
  for (const auto& c : cases) {
    // The option is rewritten before every case, so no case inherits the previous case's value.
    SetGlobalOption(20101, c.option20101);
    const std::string uuid = "LY-N" + std::to_string(++n);
    LayawayPackets p = NewLayaway(uuid);
    AddLayawayLine(p, uuid + "-1", 1, 7601, 3, "", c.skipNegatives);
    AddLayawayPayment(p, uuid + "-P", 10);
    if (c.reservedAfter == 0) {
      const std::vector<double> before = LayawayFootprint();
      // Refusal runs the save and returns its business-rule exception. An equal footprint shows
      // that nothing of the refused layaway was kept.
      const EBusinessRuleException e = Refusal([&] { SaveLayaway(p); });
      EXPECT_EQ(e.Code(), -101) << c.name;
      EXPECT_EQ(e.Data(), "1") << c.name;
      EXPECT_EQ(e.Msg(), "No hay mercancía disponible para realizar la operación. Producto: \"LY1\"") << c.name;
      EXPECT_EQ(LayawayFootprint(), before) << c.name;
    } else {
      SaveLayaway(p);
    }
    EXPECT_EQ(Reserved(7601), c.reservedAfter) << c.name;
  }
}

TEST_P(LayawayTest, GoodsTakenLeaveTheReservationAndTheClosingPaymentReleasesTheRestWithTheFinalSale) {
  LayawayPackets p = NewLayaway("LY-L3", 100);
  AddLayawayLine(p, "LY-L3-1", 1, 7001, 5);
  AddLayawayPayment(p, "LY-L3-P1", 100);
  SaveLayaway(p);
  ASSERT_EQ(Reserved(7001), 5);

  // Two units taken home: the reservation lets them go and their sale takes them out of stock.
  LayawayPackets retreat = NextStep(p);
  retreat.lines.First();
  retreat.lines.SetValue("CurrentShipping", 2.0);
  retreat.lines.SetValue("QuantityShipped", 2.0);
  retreat.lines.Post();
  SalePackets taken = NewSale("LY-S1", 20);
  AddLine(taken, 7651, "LY-S1-L1", 1, 7001, 2);
  SaveRetreat(retreat, taken);
  // Reserved 5 - 2 = 3 and on hand 10 - 2 = 8: the reservation lets the 2 units go and the sale of
  // 2 takes them from stock.
  EXPECT_EQ(Reserved(7001), 3);
  EXPECT_EQ(OnHand(7001), 8);
  const DataSet sale = Row("SaleDocument", "LY-S1");
  ASSERT_EQ(sale.RowCount(), 1u);
  EXPECT_EQ(CellText(sale.Value("Folio")), "1");
  // The sale gets folio 1 of its own series and an 18-character InvoiceKioskFolio.
  EXPECT_EQ(CellText(sale.Value("InvoiceKioskFolio")).size(), 18u);
  EXPECT_EQ(Number("SELECT [QuantityShipped] FROM [LayawayDocumentDetail] WHERE [UUID]='LY-L3-1'"), 2);
  EXPECT_EQ(SyncCount("SALEDOCUMENT", "LY-S1"), 1);
  EXPECT_EQ(SyncCount("SALEDOCUMENTDETAIL", "LY-S1-L1"), 1);

  // A payment that keeps the layaway open changes no stock.
  LayawayPackets payment = NextStep(retreat);
  // The credit balance is set by the caller and stored as given.
  SetHeader(payment.credit, "Balance", 130.0);
  AddLayawayPayment(payment, "LY-L3-P2", 50);
  SavePayment(payment);
  EXPECT_EQ(Number("SELECT [Balance] FROM [StoreCredit] WHERE [UUID]='LY-L3-SC'"), 130);
  EXPECT_EQ(SyncCount("STORECREDITPAYMENT", "LY-L3-P2"), 1);
  EXPECT_EQ(Reserved(7001), 3);

  // Paid in full already, the closing payment carries no money: the layaway is closed all
  // the same, its last 3 units leave the reservation and the final sale takes them.
  LayawayPackets closing = NextStep(payment);
  // DocumentStatusID 1 on the header is what makes this payment the closing one.
  SetHeader(closing.layaway, "DocumentStatusID", 1);
  AddLayawayPayment(closing, "LY-L3-P3", 0);
  SalePackets closingSale = NewSale("LY-S2", 30);
  AddLine(closingSale, 7652, "LY-S2-L1", 1, 7001, 3);
  // Read before the closing, so the check after it counts only the entry the closing adds.
  const std::int64_t headerQueued = SyncCount("LAYAWAYDOCUMENT", "LY-L3");
  SavePayment(closing, &closingSale);
  // The 3 units still reserved are released and sold: reserved 3 - 3 = 0, on hand 8 - 3 = 5, and
  // the final sale takes folio 2.
  EXPECT_EQ(Reserved(7001), 0);
  EXPECT_EQ(OnHand(7001), 5);
  EXPECT_EQ(Number("SELECT [DocumentStatusID] FROM [LayawayDocument] WHERE [UUID]='LY-L3'"), 1);
  const DataSet line = Row("LayawayDocumentDetail", "LY-L3-1");
  // After closing, the line's ID becomes -100, the same value a cancelled line gets below.
  EXPECT_EQ(line.Value("ID").AsInt(), -100);
  EXPECT_EQ(line.Value("Quantity").AsDouble(), 5);  // the stored quantity, not the released one
  EXPECT_EQ(Scalar("SELECT [Folio] FROM [SaleDocument] WHERE [UUID]='LY-S2'"), "2");
  EXPECT_EQ(SyncCount("LAYAWAYDOCUMENT", "LY-L3"), headerQueued + 1);
  EXPECT_EQ(SyncCount("LAYAWAYDOCUMENTDETAIL", "LY-L3-1"), 3);  // saved, goods taken, closed

  // A closed layaway takes nothing more.
  LayawayPackets late = NextStep(closing);
  AddLayawayPayment(late, "LY-L3-P4", 5);
  // A further payment and a further shipment are both refused with the same closed message.
  EXPECT_EQ(Refusal([&] { SavePayment(late); }).Msg(), "El apartado ya se encuentra cerrado");
  EXPECT_EQ(Refusal([&] { SaveRetreat(NextStep(closing), NewSale("LY-S3", 10)); }).Msg(),
            "El apartado ya se encuentra cerrado");
}

TEST_P(LayawayTest, TheSaleOfGoodsTakenIsCheckedAndARefusalLeavesNothing) {
  LayawayPackets p = NewLayaway("LY-L4", 50);
  AddLayawayLine(p, "LY-L4-1", 1, 7001, 2);
  SaveLayaway(p);
  // Each case spoils one field of an otherwise valid sale. It expects the code and message of the
  // check that field fails, which is code 0 for the register-opening date.
  const struct {
    const char* name;
    std::function<void(SalePackets&)> change;
    int code;
    std::string message;
  } cases[] = {
      {"before the register opened",
       [](SalePackets& s) { s.header.SetValue("CreationDate", Variant::FromDateTime(EncodeDate(2025, 12, 31))); }, 0,
       "La Fecha de la nota debe ser mayor que la Apertura de Caja"},
      {"no currency", [](SalePackets& s) { s.header.SetValue("CurrencyID", 0); }, 1002,
       "La moneda es un campo requerido para la forma de pago"},
      {"no exchange rate", [](SalePackets& s) { s.header.SetValue("ExchangeRate", 0.0); }, 1004,
       "El tipo de cambio de la actividad de caja es un valor requerido \"0\""},
      {"unknown customer", [](SalePackets& s) { s.header.SetValue("CustomerUUID", "LY-NOBODY"); }, 1026,
       "La venta no puede continuar, favor de seleccionar un cliente valido"},
  };
  // One footprint serves all cases, because each refusal must leave things as the plain save did.
  // That is also why every case can reuse the sale UUID LY-S4.
  const std::vector<double> before = LayawayFootprint();
  for (const auto& c : cases) {
    LayawayPackets retreat = NextStep(p);
    retreat.lines.First();
    retreat.lines.SetValue("CurrentShipping", 1.0);
    retreat.lines.Post();
    SalePackets sale = NewSale("LY-S4", 10);
    AddLine(sale, 7651, "LY-S4-L1", 1, 7001, 1);
    c.change(sale);
    // Post commits the header change before the save reads the packet.
    sale.header.Post();
    const EBusinessRuleException e = Refusal([&] { SaveRetreat(retreat, sale); });
    EXPECT_EQ(e.Code(), c.code) << c.name;
    EXPECT_EQ(e.Msg(), c.message) << c.name;
    EXPECT_EQ(LayawayFootprint(), before) << c.name;
  }
}

TEST_P(LayawayTest, CancellingReleasesTheReservationAndLeavesAnOrdinaryCreditLessThePenalty) {
  // Against the 100 paid: a penalty of 150 is capped at 100, leaving 0; a penalty of 30 leaves 70;
  // a penalty of -5 keeps nothing and leaves 100. validDays follows option 21005: "15" gives a
  // 15-day expiry, while "" and "quince" give none.
  const struct {
    const char* name;
    double penalty;
    const char* option21005;
    double balance;
    double penaltyKept;
    int validDays;  // 0: no expiry
  } cases[] = {
      {"penalty above the balance", 150, "", 0, 100, 0},
      {"part of the balance, credit valid 15 days", 30, "15", 70, 30, 15},
      {"negative penalty, option not a number", -5, "quince", 100, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SetGlobalOption(21005, c.option21005);
    const std::string uuid = "LY-C" + std::to_string(++n);
    LayawayPackets p = NewLayaway(uuid, 100);
    AddLayawayLine(p, uuid + "-1", 1, 7001, 4);
    AddLayawayPayment(p, uuid + "-P", 100);
    SaveLayaway(p);
    // One unit was taken already: only 3 are still reserved.
    Cnn().Execute("UPDATE [LayawayDocumentDetail] SET [QuantityShipped]=1 WHERE [UUID]='" + uuid + "-1'");
    // The inventory row is made to match the 3 units left reserved after one was shipped, so the
    // release can be seen reaching 0.
    Cnn().Execute("UPDATE [InventoryOnHand] SET [QuantityReserved]=3 WHERE [UUID]='SA-IOH-1'");

    // Taken before the call so the expiry can be bracketed between start and end, each widened by
    // one second (1/86400 of a day).
    const TDateTime start = Now();
    Layaways().CancelLayawayDocument(uuid, "LY-REG-2", c.penalty);
    EXPECT_EQ(Reserved(7001), 0) << c.name;
    const DataSet layaway = Row("LayawayDocument", uuid);
    EXPECT_EQ(layaway.Value("DocumentStatusID").AsInt(), 2) << c.name;
    EXPECT_EQ(CellText(layaway.Value("RegisterUUID")), "LY-REG-2") << c.name;
    // The line keeps its stored 4 units although only 3 were released. It also gets ID -100 and is
    // stamped with user 7.
    const DataSet line = Row("LayawayDocumentDetail", uuid + "-1");
    EXPECT_EQ(line.Value("ID").AsInt(), -100) << c.name;
    EXPECT_EQ(line.Value("Quantity").AsDouble(), 4) << c.name;
    EXPECT_EQ(line.Value("LastUpdateUserID").AsInt(), 7) << c.name;
    const DataSet credit = Row("StoreCredit", uuid + "-SC");
    // The credit becomes document type 2 and keeps what was paid less the penalty kept.
    EXPECT_EQ(credit.Value("DocumentTypeID").AsInt(), 2) << c.name;
    EXPECT_DOUBLE_EQ(credit.Value("Balance").AsDouble(), c.balance) << c.name;
    EXPECT_DOUBLE_EQ(credit.Value("Penalty").AsDouble(), c.penaltyKept) << c.name;
    if (c.validDays == 0) {
      EXPECT_TRUE(credit.Value("ExpirationDate").IsEmpty()) << c.name;
    } else {
      const double expires = TUtil::VarToDate(credit.Value("ExpirationDate"));
      EXPECT_GE(expires, start + c.validDays - 1.0 / 86400) << c.name;
      EXPECT_LE(expires, Now() + c.validDays + 1.0 / 86400) << c.name;
    }
    for (const auto& [table, key] : std::vector<std::pair<std::string, std::string>>{
             {"LAYAWAYDOCUMENT", uuid}, {"LAYAWAYDOCUMENTDETAIL", uuid + "-1"}, {"STORECREDIT", uuid + "-SC"}})
      EXPECT_EQ(SyncCount(table, key), 2) << c.name << " " << table;  // saved, then cancelled
  }

  // A cancelled, closed or unknown layaway is not cancelled; a cancelled one takes no payment.
  SaveLayaway(NewLayaway("LY-CLOSED", 0, 1));
  // LY-CLOSED is saved with 1 as the third argument and is then refused as closed. LY-C1 was
  // cancelled by the first case. None of the refusals below may change this footprint.
  const std::vector<double> saved = LayawayFootprint();
  EXPECT_EQ(Refusal([&] { Layaways().CancelLayawayDocument("LY-C1", "LY-REG-2", 0); }).Msg(),
            "El apartado está cancelado");
  EXPECT_EQ(Refusal([&] { Layaways().CancelLayawayDocument("LY-CLOSED", "LY-REG-2", 0); }).Msg(),
            "El apartado ya se encuentra cerrado");
  EXPECT_EQ(Refusal([&] { Layaways().CancelLayawayDocument("LY-NONE", "LY-REG-2", 0); }).Msg(),
            "Documento no encontrado, favor de verificar");
  // Packets for the cancelled LY-C1 are built but not saved, so the payment reaches the cancelled
  // check.
  LayawayPackets payment = NextStep(NewLayaway("LY-C1", 100));
  AddLayawayPayment(payment, "LY-C1-P2", 10);
  EXPECT_EQ(Refusal([&] { SavePayment(payment); }).Msg(), "El apartado está cancelado");
  EXPECT_EQ(LayawayFootprint(), saved);
}

TEST_P(LayawayTest, WithTheEPOSInterfaceACancelledLayawayKeepsItsCreditAndGetsItsTaxDocument) {
  StartPeruGateway();
  SetGlobalOption(23201, "1");
  LayawayPackets p = NewLayaway("LY-E1", 100);
  AddLayawayLine(p, "LY-E1-1", 1, 7001, 1);
  // The fourth argument asks a tax document for the payment. The gateway then sees one generate
  // and one confirm message for it.
  AddLayawayPayment(p, "LY-E1-P", 100, 3);
  SaveLayaway(p);
  ASSERT_EQ(GatewayMessages(), (std::vector<std::string>{"2", "3"}));

  // With option 23201 at "1", the 150 asked is not taken: the credit keeps its whole 100 and no
  // penalty is recorded.
  Layaways().CancelLayawayDocument("LY-E1", "SA-REG", 150);
  const DataSet credit = Row("StoreCredit", "LY-E1-SC");
  EXPECT_EQ(credit.Value("Balance").AsDouble(), 100);
  EXPECT_EQ(credit.Value("Penalty").AsDouble(), 0);
  // The credit note of the store credit refers to the payment's document.
  EXPECT_EQ(GatewayMessages(), (std::vector<std::string>{"2", "3", "2", "3"}));
  const DataSet document = Query("SELECT * FROM [PaperlessDocument] WHERE [SaleDocumentUUID]='LY-E1'");
  ASSERT_EQ(document.RowCount(), 1u);
  // The store credit's document is stored under the layaway's UUID with TD 7.
  EXPECT_EQ(document.Value("TD").AsInt(), 7);
  EXPECT_TRUE(TPaperless::ConfirmedDTEs().empty());
}

TEST_P(LayawayTest, APaymentToAnotherStoresLayawayGoesToTheCentralServerAndIsKeptAsALocalCopy) {
  LayawayPackets p = NewLayaway("LY-R1", 150);
  AddLayawayPayment(p, "LY-R1-P1", 100);
  AddCreditUsed(p, "LY-R1-U1", "LY-GIFT", 50);
  // A single lambda, so the refused send and the accepted send carry exactly the same packets.
  const auto send = [&] {
    Layaways().SaveLayawayPartialPaymentRemote(ToPacket(p.layaway), ToPacket(p.credit), ToPacket(p.payments),
                                               ToPacket(p.used));
  };

  // Refused before anything is sent while the e-POS interface is on.
  SetGlobalOption(23201, "1");
  // The refusal comes before any call, so the fake records none.
  EXPECT_EQ(Refusal(send).Msg(), "Esta funcionalidad no esta disponible con la interfaz e-POS Paperless habilitada");
  EXPECT_TRUE(central.calls.empty());

  SetGlobalOption(23201, "0");
  send();
  const auto sent = central.CallsOf("POS_LayawayPartialPaymentOtherStore");
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].params.size(), 5u);  // the RID and the four packets
  EXPECT_EQ(ColumnTexts(sent[0].params[1], "UUID"), std::vector<std::string>{"LY-R1"});
  EXPECT_EQ(ColumnTexts(sent[0].params[3], "UUID"), std::vector<std::string>{"LY-R1-P1"});
  EXPECT_EQ(ColumnTexts(sent[0].params[4], "UUID"), std::vector<std::string>{"LY-R1-U1"});
  EXPECT_EQ(central.calls.size(), 1u);  // the central server charges the credit used itself
  // Copies of the other store's rows: kept, not uploaded, and no layaway of this store.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [StoreCreditPayment] WHERE [UUID]='LY-R1-P1'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [StoreCreditUsed] WHERE [UUID]='LY-R1-U1'"), 1);
  EXPECT_EQ(SyncCount("STORECREDITPAYMENT", "LY-R1-P1") + SyncCount("STORECREDITUSED", "LY-R1-U1"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [LayawayDocument] WHERE [UUID]='LY-R1'"), 0);

  // Sent again (the answer was lost): the other store's layaway is not paid twice.
  send();
  // The repeated send makes no second call to the central server.
  EXPECT_EQ(central.calls.size(), 1u);
}

TEST_P(LayawayTest, TaxDocumentsOfASaveThatFailsAreCancelledAndNothingIsWritten) {
  StartPeruGateway();
  // One payment asks a document and one does not, so a good save sends one generate and one
  // confirm message.
  LayawayPackets p = NewLayaway("LY-T1", 150);
  AddLayawayLine(p, "LY-T1-1", 1, 7001, 1);
  AddLayawayPayment(p, "LY-T1-P1", 100, 3);
  AddLayawayPayment(p, "LY-T1-P2", 50);  // asks for no document
  SaveLayaway(p);
  EXPECT_EQ(GatewayMessages(), (std::vector<std::string>{"2", "3"}));  // generate, confirm
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [PaperlessDocument] WHERE [StoreCreditPaymentUUID]='LY-T1-P1' AND [TD]=3"), 1);

  // The second document is refused by its builder (a credit note without origin) after the
  // first was confirmed at the gateway.
  const std::vector<double> before = LayawayFootprint();
  LayawayPackets failing = NewLayaway("LY-T2", 150);
  AddLayawayLine(failing, "LY-T2-1", 1, 7001, 1);
  AddLayawayPayment(failing, "LY-T2-P1", 100, 3);
  // The credit used asks document 7. Its builder refuses it after the payment's document was
  // already confirmed, and the save then sends a cancel for that document, the trailing "4".
  AddCreditUsed(failing, "LY-T2-U1", "LY-GIFT", 50, 7);
  const EBusinessRuleException e = Refusal([&] { SaveLayaway(failing); });
  EXPECT_EQ(e.Msg(), "La nota de credito no tiene un documento origen en paerless");
  EXPECT_EQ(GatewayMessages(), (std::vector<std::string>{"2", "3", "2", "3", "4"}));  // ..., cancel
  // Neither the failed layaway nor its payment or credit used remains.
  EXPECT_EQ(LayawayFootprint(), before);
  EXPECT_TRUE(TPaperless::ConfirmedDTEs().empty());
}

TEST_P(LayawayTest, APaymentSentAgainIsAnsweredAsSavedAndOnePartlyStoredIsRefused) {
  LayawayPackets p = NewLayaway("LY-P1", 0);
  AddLayawayLine(p, "LY-P1-1", 1, 7001, 2);
  SaveLayaway(p);

  // Starting from the saved layaway, this payment charges the gift credit once on the central
  // server.
  LayawayPackets payment = NextStep(p);
  SetHeader(payment.credit, "Balance", 80.0);
  AddLayawayPayment(payment, "LY-P1-P1", 30);
  AddCreditUsed(payment, "LY-P1-U1", "LY-GIFT", 50);
  SavePayment(payment);
  const std::vector<double> saved = LayawayFootprint();
  ASSERT_EQ(central.CallsOf("POS_SaveCreditUsed").size(), 1u);

  // The identical packets sent again count as already saved: the footprint and the number of
  // charges stay the same.
  SavePayment(payment);
  EXPECT_EQ(LayawayFootprint(), saved);
  EXPECT_EQ(central.CallsOf("POS_SaveCreditUsed").size(), 1u);  // the gift credit is not charged twice

  // The stored LY-P1-P1 mixed with a new LY-P1-P2 is refused as a whole, so not even P2 is
  // written.
  LayawayPackets mixed = NextStep(p);
  AddLayawayPayment(mixed, "LY-P1-P1", 30);
  AddLayawayPayment(mixed, "LY-P1-P2", 10);
  // Uses try with ADD_FAILURE rather than EXPECT_THROW, so the message can be matched and the
  // footprint check below still runs.
  try {
    SavePayment(mixed);
    ADD_FAILURE() << "a payment reusing a stored row was accepted";
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("\"LY-P1-P1\" ya existe"));
  }
  EXPECT_EQ(LayawayFootprint(), saved);
}

TEST_P(LayawayTest, AnUpdateStoresEveryRowStampedAndQueued) {
  LayawayPackets p = NewLayaway("LY-U1");
  AddLayawayLine(p, "LY-U1-1", 1, 7001, 1);
  AddLayawayLine(p, "LY-U1-2", 2, 7001, 1);
  SaveLayaway(p);
  // The user stamps are reset to 0, so the update's stamp of user 7 can be told apart from the one
  // the save left.
  Cnn().Execute("UPDATE [LayawayDocument] SET [LastUpdateUserID]=0 WHERE [UUID]='LY-U1'");
  Cnn().Execute("UPDATE [LayawayDocumentDetail] SET [LastUpdateUserID]=0 WHERE [LayawayDocumentUUID]='LY-U1'");

  SetHeader(p.layaway, "CustomerUUID", "CU-1");
  p.lines.Last();
  p.lines.SetValue("Quantity", 2.0);
  p.lines.Post();
  Layaways().UpdateLayawayDocument(ToPacket(p.layaway), ToPacket(p.lines));
  EXPECT_EQ(Scalar("SELECT [CustomerUUID] FROM [LayawayDocument] WHERE [UUID]='LY-U1'"), "CU-1");
  EXPECT_EQ(Number("SELECT [Quantity] FROM [LayawayDocumentDetail] WHERE [UUID]='LY-U1-2'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [LayawayDocument] WHERE [UUID]='LY-U1' AND [LastUpdateUserID]=7"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [LayawayDocumentDetail] WHERE [LayawayDocumentUUID]='LY-U1' AND "
                  "[LastUpdateUserID]=7"),
            2);
  // Every detail row is queued again, not only the changed one: each has the save's entry and the
  // update's.
  for (const char* uuid : {"LY-U1-1", "LY-U1-2"}) EXPECT_EQ(SyncCount("LAYAWAYDOCUMENTDETAIL", uuid), 2);
  EXPECT_EQ(SyncCount("LAYAWAYDOCUMENT", "LY-U1"), 2);
  EXPECT_EQ(Reserved(7001), 2);  // as the layaway reserved it: an update moves no stock
}

INSTANTIATE_POS_TEST(LayawayTest);

}  // namespace
}  // namespace zant::test
