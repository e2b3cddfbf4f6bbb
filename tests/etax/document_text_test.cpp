// The tax document texts are the contract with the gateway: each case is a whole
// document, built from sale rows written into the store database.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/date_time.h"
#include "etax/etax_fixture.h"

namespace zant {
namespace {

using test::EtaxTest;

// clang-format off
//! Chile: a plain invoice (33), a receipt half on credit with discounts (39) and a credit
//! note returning one line of the invoice (61).
const std::vector<std::string> kChileSales = {
    "INSERT INTO [SaleDocument] ([ID], [UUID], [Folio], [CreationDate], [Workstation], [StoreID], [CustomerUUID], "
    "[CurrencyID], [SubTotal], [Tax1], [Total], [Payment], [Credit], [Quantity], [SalesPersonUserID], [CreationUserID]) VALUES "
    "(1, 'SD-CL1', 'B-1001', '2024-03-15 10:20:30', '3', 1, 'C-1', 1, 10000, 1900, 11900, 11900, 0, 3, 8, 7), "
    "(2, 'SD-CL2', 'B-1002', '2024-03-15 10:20:30', '3', 1, 'C-1', 1, 11000, 2090, 13090, 6545, 6545, 3, 8, 7), "
    "(3, 'SD-CL3', 'NC-7', '2024-03-15 10:20:30', '3', 1, 'C-1', 1, -3000, -570, -3570, -3570, 0, -1, 8, 7), "
    "(4, 'SD-CL4', 'B-1004', '2024-03-15 10:20:30', '3', 1, 'C-1', 1, 10000, 1900, 11900, 0, 11900, 3, 8, 7)",
    "INSERT INTO [SaleDocumentDetail] ([UUID], [SaleDocumentUUID], [Line], [ItemCode], [ItemDescription], [Quantity], "
    "[OriginalPrice], [Price], [Discount], [Tax1], [Total], [UnitID], [ParentUUID]) VALUES "
    "('SDD-CL1-1', 'SD-CL1', 1, '7801', 'Cuaderno\tuniversitario', 2, 3570, 3570, 0, 570, 7140, 1, NULL), "
    "('SDD-CL1-2', 'SD-CL1', 2, '7802', 'Lápiz grafito', 1, 4760, 4760, 0, 760, 4760, 1, NULL), "
    "('SDD-CL2-1', 'SD-CL2', 1, '7803', 'Mochila', 2, 5950, 5950, 0, 950, 11900, 1, NULL), "
    "('SDD-CL2-2', 'SD-CL2', 2, '7804', 'Estuche', 1, 1190, 1071, 119, 171, 1071, 1, NULL), "
    "('SDD-CL3-1', 'SD-CL3', 1, '7801', 'Cuaderno\r\nuniversitario', -1, 3570, 3570, 0, -570, -3570, 1, 'SDD-CL1-1'), "
    "('SDD-CL4-1', 'SD-CL4', 1, '7801', 'Cuaderno', 3, 3966.67, 3966.67, 0, 633.33, 11900, 1, NULL)",
};

//! Peru: a receipt (03) with a kit of two components, cash with change and a card; a credit
//! note (07) returning a line of it; an invoice (01) in dollars without a customer.
const std::vector<std::string> kPeruSales = {
    "INSERT INTO [SaleDocument] ([ID], [UUID], [CreationDate], [StoreID], [CustomerUUID], [CurrencyID], [Tax1], "
    "[Total], [OriginSaleDocumentUUID], [ReasonUUID], [SalesPersonUserID], [CreationUserID]) VALUES "
    "(11, 'SD-PE1', '2024-05-20 18:05:09', 1, 'C-1', 2, 36, 236, NULL, NULL, 8, 7), "
    "(12, 'SD-PE2', '2024-05-21 09:00:00', 1, 'C-1', 2, -9, -59, 'SD-PE1', 'R-1', 8, 7), "
    "(13, 'SD-PE3', '2024-05-22 12:00:00', 1, NULL, 3, 18, 118, NULL, NULL, 8, 7)",
    "INSERT INTO [SaleDocumentDetail] ([UUID], [SaleDocumentUUID], [Line], [ItemID], [ItemCode], [ItemDescription], "
    "[Quantity], [Price], [Tax1], [Tax2], [Tax3], [UnitID], [ParentKitUUID]) VALUES "
    "('SDD-PE1-1', 'SD-PE1', 1, 1, '7801', 'Cuaderno', 2, 59, 9, 0, 0, 2, NULL), "
    "('SDD-PE1-2', 'SD-PE1', 2, NULL, '9001', 'Kit escolar', 2, 29.5, 4.5, 0, 0, 2, ''), "
    "('SDD-PE1-3', 'SD-PE1', 3, NULL, '9002', 'Regla', 4, 14.75, 2.25, 0, 0, 2, 'SDD-PE1-2'), "
    "('SDD-PE1-4', 'SD-PE1', 4, NULL, '9003', 'Goma', 2, 0, 0, 0, 0, 2, 'SDD-PE1-2'), "
    "('SDD-PE2-1', 'SD-PE2', 1, 1, '7801', 'Cuaderno', -1, 59, 9, 0, 0, 2, NULL), "
    "('SDD-PE3-1', 'SD-PE3', 1, 1, '7801', 'Cuaderno', 1, 118, 18, 0, 0, 2, NULL)",
    "INSERT INTO [SaleDocumentPayment] ([UUID], [SaleDocumentUUID], [TenderTypeID], [Amount], [Change]) VALUES "
    "('SDP-PE1-1', 'SD-PE1', 1, 186, 14), ('SDP-PE1-2', 'SD-PE1', 2, 50, 0), ('SDP-PE2-1', 'SD-PE2', 1, -59, 0), "
    "('SDP-PE3-1', 'SD-PE3', 2, 118, 0)",
    "INSERT INTO [PaperlessDocument] ([UUID], [SaleDocumentUUID], [TD], [Folio], [DocumentStatusID]) VALUES "
    "('PD-PE1', 'SD-PE1', 3, 'B001-00000042', 1)",
};
// clang-format on

class DocumentTextTest : public EtaxTest {
 protected:
  // Calls the base setup first and returns early when the fixture reports the test as skipped, so
  // no sale rows are written in that case; otherwise every test starts with the same Chilean and
  // Peruvian sales in the store database.
  void SetUp() override {
    EtaxTest::SetUp();
    if (IsSkipped()) return;
    AddSales();
  }

  // Runs the Chilean statements, then the Peruvian ones. The error test calls it again after
  // ResetRows, so that each case edits a fresh copy of the same rows.
  static void AddSales() {
    for (const std::string& sql : kChileSales) Execute(sql);
    for (const std::string& sql : kPeruSales) Execute(sql);
  }

  // Builds a new TPaperless on each call, linked to the central object whose queries are recorded
  // in central.queries and answered with central.answer. No builder object is shared between two
  // documents.
  TPaperless Paperless() { return TPaperless(Rid(), central.Link()); }
};

// Builds each Chilean sale with its TD and compares the whole text. Only the credit note needs the
// central server, to find the invoice line it returns.
TEST_P(DocumentTextTest, ChileanDocuments) {
  // Uses the same global option value that the error test sets for its Chilean cases.
  SetGlobalOption(23206, "56");
  // The expected FH lines carry this store identifier as digits only, 761234567.
  SetStoreOption(804, "76.123.456-7");
  // The invoice line the credit note returns, as the central server has it.
  DataSet parents(
      {FieldDef{"SaleDocument.CreationDate", FieldKind::DateTime}, FieldDef{"SalesPerson.Login", FieldKind::String, 50},
       FieldDef{"SaleDocumentDetail.UUID", FieldKind::String, 36},
       FieldDef{"SaleDocumentDetail.Line", FieldKind::Integer}, FieldDef{"PaperlessDocument.TD", FieldKind::Integer},
       FieldDef{"PaperlessDocument.Folio", FieldKind::String, 30}});
  parents.AppendRow({Variant::FromDateTime(ParseDateTime("2024-03-15 10:20:30")), "ARUIZ", "SDD-CL1-1", 1, 33, "1"});
  // Every query sent to the central object is answered with this packet.
  central.answer = ToPacket(parents);

  // Worked numbers follow. SD-CL1 prices include 19% tax, so 3570 / 1.19 = 3000 net, and 2 units
  // give 6000. In SD-CL2, 6545 of 13090 is on credit, so half of each line becomes a discount.
  // Estuche is already 10% off (1071 of 1190), so its discount is 1 − 0.9 × 0.5 = 55%: 1000 net
  // less 550 leaves 450. The net total is 5000 + 450 = 5450, the tax is 1035.5, printed as 1036,
  // and the total is 6486. Tabs and CR LF in descriptions are dropped, as in
  // "Cuadernouniversitario".
  const struct {
    std::string sale;
    int td;
    std::string text;
  } cases[] = {
      {"SD-CL1", 33,
       "FH|33||20240315||||||||||||||||||||||761234567|Comercio al por menor|Av. Providencia "
       "1234|Providencia|Santiago|522000||80|2014-08-22|0012|0012||LIMA|LIMA|MIRAFLORES|ARUIZ||761234567|76543210K||"
       "Comercial Andes Ltda.|P1234567|CL||Venta al por menor|María Soto|maria@andes.cl|Los Aromos "
       "55|Ñuñoa|Santiago|||||||||||||||||||||||||||||||||||||||10000|0|||19.00|1900|||||||||11900|||||||||||||\n"
       "FHTP|20240315|11900||\n"
       "DH|1|||||||Cuadernouniversitario|Cuadernouniversitario|2|UN|3000|2||||3000||0|||6000|||\n"
       "DH|2|||||||Lápiz grafito|Lápiz grafito|1|UN|4000|1||||4000||0|||4000|||\n"
       "DHCD|EAN|7801|\n"
       "DHCD|EAN|7802|\n"
       "SI|3|Res. 80 de 2014|||||||\n"
       "PE|10:20:30|Cajaprincipal|3|Juan Pérez|B-1001|Ana Ruiz|"},
      {"SD-CL2", 39,
       "FH|39||20240315|||||1|||||||||||||||||761234567|Comercio al por menor|Av. Providencia "
       "1234|||||||0012|0012||LIMA|LIMA|MIRAFLORES|ARUIZ||761234567|76543210K||Comercial Andes Ltda.|||||María "
       "Soto||Los Aromos "
       "55|Ñuñoa|Santiago|||||||||||||||||||||||||||||||||||||||5450|0|||19.00|1036|||||||||6486|||||||||||||\n"
       "DH|1|||||||Mochila|Mochila||||2||||5000|50.00|2500|||5000|||\n"
       "DH|2|||||||Estuche|Estuche||||1||||1000|55.00|550|||450|||\n"
       "DHCD|EAN|7803|\n"
       "DHCD|EAN|7804|\n"
       "SI|3|Res. 80 de 2014|||||||\n"
       "PE|10:20:30|Cajaprincipal|3|Juan Pérez|B-1002|Ana Ruiz|"},
      {"SD-CL3", 61,
       "FH|61||20240315||||||||||||||||||||||761234567|Comercio al por menor|Av. Providencia "
       "1234|Providencia|Santiago|522000||80|2014-08-22|0012|0012||LIMA|LIMA|MIRAFLORES|ARUIZ||761234567|76543210K||"
       "Comercial Andes Ltda.|P1234567|CL||Venta al por menor|María Soto|maria@andes.cl|Los Aromos "
       "55|Ñuñoa|Santiago|||||||||||||||||||||||||||||||||||||||3000|0|||19.00|570|||||||||3570|||||||||||||\n"
       "FHTP|20240315|3570||\n"
       "DH|1|||||||Cuadernouniversitario|Cuadernouniversitario|1|UN|3000|1||||3000||0|||3000|||\n"
       "DHCD|EAN|7801|\n"
       "SI|1|Res. 80 de 2014|||||||\n"
       "RE|1|33||1|||20240315|1||ARUIZ||\n"
       "PE|10:20:30|Cajaprincipal|3|Juan Pérez|NC-7|Ana Ruiz|"},
      {"SD-CL4", 33, ""},  // entirely on credit: no document
  };
  // The sale UUID is streamed into each failure message, so a mismatch names the document that
  // produced it.
  for (const auto& c : cases) EXPECT_EQ(Paperless().BuildDocumentChile(c.sale, c.td), c.text) << c.sale;
  // All four builds together make exactly one central query, the credit note's parent lookup.
  // ASSERT stops the test before queries[0] is read if none was made.
  ASSERT_EQ(central.queries.size(), 1u);
  // The parent lookup lists the returned line UUIDs in an IN clause with CR LF line breaks and
  // orders the rows by UUID.
  EXPECT_NE(central.queries[0].find("WHERE SDD.UUID IN (\r\n  'SDD-CL1-1'\r\n)\r\nORDER BY SDD.UUID"),
            std::string::npos)
      << central.queries[0];
}

// The Peruvian builds take a source kind as well. Negative amounts on the credit note print as
// positive, so quantity −1 becomes 1.00 and −59 becomes 59.00.
TEST_P(DocumentTextTest, PeruvianDocuments) {
  // Same value that the error test sets for its Peruvian cases.
  SetGlobalOption(23206, "2");
  // The expected EN lines carry this identifier unchanged.
  SetStoreOption(804, "20123456789");
  // In SD-PE1 the components Regla and Goma get no DE lines of their own. The kit line shows 59.00
  // a unit: its own 2 × 29.5 plus Regla's 4 × 14.75 gives 118 for two kits, which is 100.00 net
  // after 18 of tax. Cash of 186 with 14 change and a card payment of 50 appear as ValorPago1,
  // ValorPago4 and ValorPago2. SD-PE2 takes the origin folio B001-00000042 from SD-PE1's
  // PaperlessDocument row. SD-PE3 has no customer, so the customer fields of its EN line are
  // empty.
  const struct {
    std::string sale;
    int td;
    std::string text;
  } cases[] = {
      {"SD-PE1", 3,
       "EN|03|||||2024-05-20|PEN|20123456789|TIENDA CENTRO SAC|Comercio al por menor|Comercio al por "
       "menor|150122|LIMA|MIRAFLORES|LIMA|Cajaprincipal|76543210K|6|Comercial Andes Ltda.|Los Aromos "
       "55|200.00|36.00|||236.00|||76543210K|6|\r\n"
       "DOC|1001|200.00\r\n"
       "DN|1|1000|DOSCIENTOS TREINTA Y SEIS y 00/100 SOLES\r\n"
       "DE|1|59.00|NIU|2.00|100.00|7801|01|50.00|50.00\r\n"
       "DEDI|Cuaderno\r\n"
       "DEIM|9.00|50.00|9.00|18.00||10||1000|IGV|VAT\r\n"
       "DE|2|59.00|NIU|2.00|100.00|9001|01|50.00|50.00\r\n"
       "DEDI|Kit escolar\r\n"
       "DEIM|9.00|50.00|9.00|18.00||10||1000|IGV|VAT\r\n"
       "DI|36.00|36.00|1000|IGV|VAT\r\n"
       "PE|DirSucursal|Av. Providencia 1234\r\n"
       "PE|DisSucursal|Santiago\r\n"
       "PE|ValorIGV|18%\r\n"
       "PE|PagWeb|www.tienda.pe\r\n"
       "PE|NomSucursal|Tienda Centro\r\n"
       "PE|Hora|18:05:09\r\n"
       "PE|Serie|\r\n"
       "PE|NomCajero|ARUIZ\r\n"
       "PE|TextoPago1|Efectivo\r\n"
       "PE|TextoPago2|Tarjeta\r\n"
       "PE|TextoPago3|Credito\r\n"
       "PE|TextoPago4|Vuelto\r\n"
       "PE|ValorPago1|186.00\r\n"
       "PE|ValorPago2|50.00\r\n"
       "PE|ValorPago3|0.00\r\n"
       "PE|ValorPago4|14.00\r\n"
       "PES|MensajesDt\r\n"
       "PESD|1|Gracias por su compra\r\n"
       "PESD|2|Vuelva pronto\r\n"
       "PESD|3|Cambios en 30 dias"},
      {"SD-PE2", 7,
       "EN|07||07|B001-00000042|Devolución por falla|2024-05-21|PEN|20123456789|TIENDA CENTRO SAC|Comercio al por "
       "menor|Comercio al por menor|150122|LIMA|MIRAFLORES|LIMA|Cajaprincipal|76543210K|6|Comercial Andes Ltda.|Los "
       "Aromos 55|50.00|9.00|||59.00|||76543210K|6|\r\n"
       "DOC|1001|50.00\r\n"
       "DN|1|1000|CINCUENTA Y NUEVE y 00/100 SOLES\r\n"
       "DE|1|59.00|NIU|1.00|50.00|7801|01|50.00|50.00\r\n"
       "DEDI|Cuaderno\r\n"
       "DEIM|9.00|50.00|9.00|18.00||10||1000|IGV|VAT\r\n"
       "DI|9.00|9.00|1000|IGV|VAT\r\n"
       "RE|B001-00000042|2024-05-20|03|03\r\n"
       "PE|DirSucursal|Av. Providencia 1234\r\n"
       "PE|DisSucursal|Santiago\r\n"
       "PE|ValorIGV|18%\r\n"
       "PE|PagWeb|www.tienda.pe\r\n"
       "PE|NomSucursal|Tienda Centro\r\n"
       "PE|Hora|09:00:00\r\n"
       "PE|Serie|\r\n"
       "PE|NomCajero|ARUIZ\r\n"
       "PE|TextoPago1|Efectivo\r\n"
       "PE|TextoPago2|Tarjeta\r\n"
       "PE|TextoPago3|Credito\r\n"
       "PE|TextoPago4|Vuelto\r\n"
       "PE|ValorPago1|59.00\r\n"
       "PE|ValorPago2|0.00\r\n"
       "PE|ValorPago3|0.00\r\n"
       "PE|ValorPago4|0.00\r\n"
       "PES|MensajesDt\r\n"
       "PESD|1|Gracias por su compra\r\n"
       "PESD|2|Vuelva pronto\r\n"
       "PESD|3|Cambios en 30 dias"},
      {"SD-PE3", 1,
       "EN|01|||||2024-05-22|USD|20123456789|TIENDA CENTRO SAC|Comercio al por menor|Comercio al por "
       "menor|150122|LIMA|MIRAFLORES|LIMA|Cajaprincipal|||||100.00|18.00|||118.00|||||\r\n"
       "DOC|1001|100.00\r\n"
       "DN|1|1000|CIENTO DIECIOCHO y 00/100 SOLES\r\n"
       "DE|1|118.00|NIU|1.00|100.00|7801|01|100.00|100.00\r\n"
       "DEDI|Cuaderno\r\n"
       "DEIM|18.00|100.00|18.00|18.00||10||1000|IGV|VAT\r\n"
       "DI|18.00|18.00|1000|IGV|VAT\r\n"
       "PE|DirSucursal|Av. Providencia 1234\r\n"
       "PE|DisSucursal|Santiago\r\n"
       "PE|ValorIGV|18%\r\n"
       "PE|PagWeb|www.tienda.pe\r\n"
       "PE|NomSucursal|Tienda Centro\r\n"
       "PE|Hora|12:00:00\r\n"
       "PE|Serie|\r\n"
       "PE|NomCajero|ARUIZ\r\n"
       "PE|TextoPago1|Efectivo\r\n"
       "PE|TextoPago2|Tarjeta\r\n"
       "PE|TextoPago3|Credito\r\n"
       "PE|TextoPago4|Vuelto\r\n"
       "PE|ValorPago1|0.00\r\n"
       "PE|ValorPago2|118.00\r\n"
       "PE|ValorPago3|0.00\r\n"
       "PE|ValorPago4|0.00\r\n"
       "PES|MensajesDt\r\n"
       "PESD|1|Gracias por su compra\r\n"
       "PESD|2|Vuelva pronto\r\n"
       "PESD|3|Cambios en 30 dias"},
  };
  // A new builder is made for each case, and the sale UUID labels any failure.
  for (const auto& c : cases)
    EXPECT_EQ(Paperless().BuildDocumentPeru(c.sale, c.td, kSourceSaleDocument), c.text) << c.sale;
  // No Peruvian build may query the central server.
  EXPECT_TRUE(central.queries.empty());
}

// One store credit produces three documents. The advance document comes from the payment. The
// later sale subtracts the advance and points to it with a PP line. Once the balance is restored,
// the credit note refers to the advance folio.
TEST_P(DocumentTextTest, PeruvianAdvancePaymentTheSaleItSettlesAndTheStoreCreditNote) {
  // A layaway's store credit (type 21) got a payment of 59 with its own advance document;
  // a later sale of 118 is paid half with that store credit.
  // clang-format off
  for (const char* sql : {
           "INSERT INTO [LayawayDocument] ([UUID], [CreationDate], [Tax1], [Total], [CurrencyID], [CustomerUUID], "
           "[SalesPersonUserID]) VALUES ('LD-1', '2024-06-01 10:00:00', 18, 118, 2, 'C-1', 8)",
           "INSERT INTO [StoreCredit] ([ID], [UUID], [LayawayDocumentUUID], [DocumentTypeID], [Balance]) VALUES "
           "(1, 'SC-1', 'LD-1', 21, 0)",
           "INSERT INTO [StoreCreditPayment] ([UUID], [CreationDate], [StoreCreditUUID], [TenderTypeID], [Amount], "
           "[Change]) VALUES ('SCP-1', '2024-06-01 11:00:00', 'SC-1', 1, 59, 1)",
           "INSERT INTO [PaperlessDocument] ([UUID], [CreationDate], [StoreCreditPaymentUUID], [TD], [Folio]) VALUES "
           "('PD-A', '2024-06-01 11:00:01', 'SCP-1', 3, 'B001-00000050')",
           "INSERT INTO [TenderType] ([ID], [UUID], [Code], [Name], [ExternalID2]) VALUES (4, 'TT-4', 'CN', 'Nota', 'NC')",
           "INSERT INTO [SaleDocument] ([ID], [UUID], [CreationDate], [StoreID], [CustomerUUID], [CurrencyID], [Tax1], "
           "[Total], [SalesPersonUserID]) VALUES (14, 'SD-PE4', '2024-06-02 12:30:00', 1, 'C-1', 2, 18, 118, 8)",
           "INSERT INTO [SaleDocumentDetail] ([UUID], [SaleDocumentUUID], [Line], [ItemID], [ItemCode], "
           "[ItemDescription], [Quantity], [Price], [Tax1], [Tax2], [Tax3], [UnitID]) VALUES "
           "('SDD-PE4-1', 'SD-PE4', 1, 1, '7801', 'Cuaderno', 2, 59, 9, 0, 0, 2)",
           "INSERT INTO [SaleDocumentPayment] ([UUID], [SaleDocumentUUID], [TenderTypeID], [Amount], [Change]) VALUES "
           "('SDP-PE4-1', 'SD-PE4', 1, 59, 0)",
           "INSERT INTO [StoreCreditUsed] ([UUID], [TargetSaleDocumentUUID], [StoreCreditUUID], [TenderTypeID], "
           "[Amount]) VALUES ('SCU-1', 'SD-PE4', 'SC-1', 4, 59)",
       })
    Execute(sql);
  // clang-format on
  SetGlobalOption(23206, "2");
  // Set after the rows are inserted and before any build.
  SetStoreOption(804, "20123456789");
  // Built from the payment row, keyed by SCP-1. The line becomes an "ANT"/"Anticipo" item with
  // unit ST: 59 paid is 50.00 net plus 9.00 tax. The change of 1 appears as ValorPago4, and Hora
  // comes from the payment's creation time.
  EXPECT_EQ(Paperless().BuildDocumentPeru("SCP-1", 3, kSourceStoreCreditPayment),
            "EN|03|||||2024-06-01|PEN|20123456789|TIENDA CENTRO SAC|Comercio al por menor|Comercio al por "
            "menor|150122|LIMA|MIRAFLORES|LIMA|Cajaprincipal|76543210K|6|Comercial Andes Ltda.|Los Aromos "
            "55|50.00|9.00|||59.00|||76543210K|6|||||||||||||||||||||||||||||||||04|\r\n"
            "DOC|1001|50.00\r\n"
            "DN|1|1000|CINCUENTA Y NUEVE y 00/100 SOLES\r\n"
            "DE|1|59.00|ST|1.00|50.00|ANT|01|50.00|50.00\r\n"
            "DEDI|Anticipo\r\n"
            "DEIM|9.00|50.00|9.00|18.00||10||1000|IGV|VAT\r\n"
            "DI|9.00|9.00|1000|IGV|VAT\r\n"
            "PE|DirSucursal|Av. Providencia 1234\r\n"
            "PE|DisSucursal|Santiago\r\n"
            "PE|ValorIGV|18%\r\n"
            "PE|PagWeb|www.tienda.pe\r\n"
            "PE|NomSucursal|Tienda Centro\r\n"
            "PE|Hora|11:00:00\r\n"
            "PE|Serie|\r\n"
            "PE|NomCajero|ARUIZ\r\n"
            "PE|TextoPago1|Efectivo\r\n"
            "PE|TextoPago2|Tarjeta\r\n"
            "PE|TextoPago3|Credito\r\n"
            "PE|TextoPago4|Vuelto\r\n"
            "PE|ValorPago1|59.00\r\n"
            "PE|ValorPago2|0.00\r\n"
            "PE|ValorPago3|0.00\r\n"
            "PE|ValorPago4|1.00\r\n"
            "PES|MensajesDt\r\n"
            "PESD|1|Gracias por su compra\r\n"
            "PESD|2|Vuelva pronto\r\n"
            "PESD|3|Cambios en 30 dias");
  // The sale totals 118, but its EN line shows 50.00 net, 9.00 tax and 59.00 total, with 50.00 at
  // the end. This is 118 less the 59 settled by the advance. The item line still shows both units
  // at 100.00, and the PP line names the advance's TD 3 and folio B001-00000050.
  EXPECT_EQ(Paperless().BuildDocumentPeru("SD-PE4", 3, kSourceSaleDocument),
            "EN|03|||||2024-06-02|PEN|20123456789|TIENDA CENTRO SAC|Comercio al por menor|Comercio al por "
            "menor|150122|LIMA|MIRAFLORES|LIMA|Cajaprincipal|76543210K|6|Comercial Andes Ltda.|Los Aromos "
            "55|50.00|9.00|||59.00|||76543210K|6||||||||||||||||||||||||||||||||||50.00\r\n"
            "DOC|1001|50.00\r\n"
            "DN|1|1000|CIENTO DIECIOCHO y 00/100 SOLES\r\n"
            "DE|1|59.00|NIU|2.00|100.00|7801|01|50.00|50.00\r\n"
            "DEDI|Cuaderno\r\n"
            "DEIM|9.00|50.00|9.00|18.00||10||1000|IGV|VAT\r\n"
            "DI|9.00|9.00|1000|IGV|VAT\r\n"
            "PP|03|50.00||||3|B001-00000050\r\n"
            "PE|DirSucursal|Av. Providencia 1234\r\n"
            "PE|DisSucursal|Santiago\r\n"
            "PE|ValorIGV|18%\r\n"
            "PE|PagWeb|www.tienda.pe\r\n"
            "PE|NomSucursal|Tienda Centro\r\n"
            "PE|Hora|12:30:00\r\n"
            "PE|Serie|\r\n"
            "PE|NomCajero|ARUIZ\r\n"
            "PE|TextoPago1|Efectivo\r\n"
            "PE|TextoPago2|Tarjeta\r\n"
            "PE|TextoPago3|Credito\r\n"
            "PE|TextoPago4|Vuelto\r\n"
            "PE|ValorPago1|118.00\r\n"
            "PE|ValorPago2|0.00\r\n"
            "PE|ValorPago3|0.00\r\n"
            "PE|ValorPago4|0.00\r\n"
            "PES|MensajesDt\r\n"
            "PESD|1|Gracias por su compra\r\n"
            "PESD|2|Vuelva pronto\r\n"
            "PESD|3|Cambios en 30 dias");

  // The layaway cancelled: its store credit's balance goes back as a credit note that refers
  // to the advance document of each payment.
  Execute("UPDATE [StoreCredit] SET [Balance]=59 WHERE [UUID]='SC-1'");
  // Keyed by the layaway UUID and built only after the balance is set to 59. The RE line cites the
  // advance folio and its date, and Hora is the layaway's creation time.
  EXPECT_EQ(Paperless().BuildDocumentPeru("LD-1", 7, kSourceStoreCredit),
            "EN|07||01|B001-00000050|ANULACIÓN DE LA OPERACIÓN|2024-06-01|PEN|20123456789|TIENDA CENTRO SAC|Comercio "
            "al por menor|Comercio al por menor|150122|LIMA|MIRAFLORES|LIMA|Cajaprincipal|76543210K|6|Comercial Andes "
            "Ltda.|Los Aromos 55|50.00|9.00|||59.00|||76543210K|6|||||||||||||||||||||||||||||||||04|\r\n"
            "DOC|1001|50.00\r\n"
            "DN|1|1000|CINCUENTA Y NUEVE y 00/100 SOLES\r\n"
            "DE|1|59.00|ST|1.00|50.00|ANT|01|50.00|50.00\r\n"
            "DEDI|Anticipo\r\n"
            "DEIM|9.00|50.00|9.00|18.00||10||1000|IGV|VAT\r\n"
            "DI|9.00|9.00|1000|IGV|VAT\r\n"
            "RE|B001-00000050|2024-06-01|03|03\r\n"
            "PE|DirSucursal|Av. Providencia 1234\r\n"
            "PE|DisSucursal|Santiago\r\n"
            "PE|ValorIGV|18%\r\n"
            "PE|PagWeb|www.tienda.pe\r\n"
            "PE|NomSucursal|Tienda Centro\r\n"
            "PE|Hora|10:00:00\r\n"
            "PE|Serie|\r\n"
            "PE|NomCajero|ARUIZ\r\n"
            "PE|TextoPago1|Efectivo\r\n"
            "PE|TextoPago2|Tarjeta\r\n"
            "PE|TextoPago3|Credito\r\n"
            "PE|TextoPago4|Vuelto\r\n"
            "PE|ValorPago1|0.00\r\n"
            "PE|ValorPago2|0.00\r\n"
            "PE|ValorPago3|0.00\r\n"
            "PE|ValorPago4|0.00\r\n"
            "PES|MensajesDt\r\n"
            "PESD|1|Gracias por su compra\r\n"
            "PESD|2|Vuelva pronto\r\n"
            "PESD|3|Cambios en 30 dias");

  // The advance documents must add up to the payment, within 0.1.
  Execute("UPDATE [StoreCreditUsed] SET [Amount]=58.95 WHERE [UUID]='SCU-1'");
  // 58.95 differs from the 59 payment by 0.05, which is inside the 0.1 tolerance, so the build
  // must succeed.
  EXPECT_NO_THROW(Paperless().BuildDocumentPeru("SD-PE4", 3, kSourceSaleDocument));
  // 58.8 differs by 0.2, which is outside the tolerance, so the next build must throw.
  Execute("UPDATE [StoreCreditUsed] SET [Amount]=58.8 WHERE [UUID]='SCU-1'");
  // Reaching ADD_FAILURE means no exception was thrown. Only EBusinessRuleException is caught, so
  // any other exception fails the test on its own.
  try {
    Paperless().BuildDocumentPeru("SD-PE4", 3, kSourceSaleDocument);
    ADD_FAILURE() << "built a document whose advance does not match its payment";
  } catch (const EBusinessRuleException& e) {
    EXPECT_EQ(e.Msg(), "El pago regularizado no corresponde con el saldo de la factura/boleta anticipo");
  }
}

//! One change to the fixture rows and the error it must give.
struct TBuildErrorCase {
  // Label streamed into each failure message.
  const char* name;
  // Chooses the Peruvian or the Chilean builder, and the matching global option value.
  bool peru;
  // SQL statements run on freshly reset rows before the build. An empty list tests the unchanged
  // fixture.
  std::vector<std::string> changes;
  std::string sale;
  int td;
  // The expected EBusinessRuleException::Code(). Every Peruvian case in the table expects 0.
  int code;
  std::string message;
};

// Each case resets and re-adds the rows, so edits made by one case never reach the next.
TEST_P(DocumentTextTest, BuildErrorsStopTheDocument) {
  // "zero price on the last line" deletes both components, so the zero-priced kit becomes the last
  // line. "exempt last line" zeroes the tax of the kit and of Regla. TD 34 is not one the Chilean
  // builder accepts.
  const TBuildErrorCase cases[] = {
      {"unsupported TD", false, {}, "SD-CL1", 34, 11003, "TD \"34\" no soportado"},
      {"manual return",
       false,
       {"UPDATE [SaleDocumentDetail] SET [ParentUUID]=NULL WHERE [UUID]='SDD-CL3-1'"},
       "SD-CL3",
       61,
       11004,
       "Para la interfaz con paperless, no estan permitidas las devoluciones manuales"},
      {"origin line unknown",
       false,
       {"UPDATE [SaleDocumentDetail] SET [ParentUUID]='SDD-XX' WHERE [UUID]='SDD-CL3-1'"},
       "SD-CL3",
       61,
       11005,
       "No se encontró el registro padre del renglon devuelto, favor de verificar"},
      {"zero price on the last line",
       true,
       {"UPDATE [SaleDocumentDetail] SET [Price]=0, [Tax1]=0 WHERE [UUID]='SDD-PE1-2'",
        "DELETE FROM [SaleDocumentDetail] WHERE [UUID] IN ('SDD-PE1-3', 'SDD-PE1-4')"},
       "SD-PE1",
       3,
       0,
       "Por disposición fiscal no se permiten ventas con precio = 0.00"},
      {"exempt line among taxed ones",
       true,
       {"UPDATE [SaleDocumentDetail] SET [Tax1]=0 WHERE [UUID]='SDD-PE1-1'"},
       "SD-PE1",
       3,
       0,
       "La venta de artículos con diferentes tasas de impuestos no esta soportada para el enlace de paperless"},
      {"exempt last line",
       true,
       {"UPDATE [SaleDocumentDetail] SET [Tax1]=0 WHERE [UUID] IN ('SDD-PE1-2', 'SDD-PE1-3')"},
       "SD-PE1",
       3,
       0,
       "La venta de artículos con diferentes tasas de impuestos no esta soportada para el enlace de paperless"},
      {"two extra taxes",
       true,
       {"UPDATE [SaleDocumentDetail] SET [Tax2]=1, [Tax3]=1 WHERE [UUID]='SDD-PE1-4'"},
       "SD-PE1",
       3,
       0,
       "La venta de artículos con mas de un impuesto no esta soportada para el enlace de paperless"},
      {"credit note without origin",
       true,
       {"UPDATE [SaleDocument] SET [OriginSaleDocumentUUID]=NULL WHERE [UUID]='SD-PE2'"},
       "SD-PE2",
       7,
       0,
       "La nota de credito no tiene un documento origen en paerless"},
  };
  // The answer has the parent field but no rows, so "origin line unknown" finds no parent for
  // SDD-XX.
  central.answer = ToPacket(DataSet({FieldDef{"SaleDocumentDetail.UUID", FieldKind::String, 36}}));
  for (const TBuildErrorCase& c : cases) {
    // Restores the fixture rows before this case's changes are applied.
    ResetRows();
    AddSales();
    // Set for every case, because the previous case may have left the other country's value.
    SetGlobalOption(23206, c.peru ? "2" : "56");
    for (const std::string& sql : c.changes) Execute(sql);
    try {
      // The builder is made inside the try block, so a rule exception raised while building it is
      // also checked against the case.
      TPaperless paperless = Paperless();
      const std::string text = c.peru ? paperless.BuildDocumentPeru(c.sale, c.td, kSourceSaleDocument)
                                      : paperless.BuildDocumentChile(c.sale, c.td);
      // Reaching this line means the build succeeded. The text it produced is shown with the
      // failure.
      ADD_FAILURE() << c.name << ": built " << text;
    } catch (const EBusinessRuleException& e) {
      // Code and message are both compared, and each mismatch is labelled with the case name.
      EXPECT_EQ(e.Code(), c.code) << c.name;
      EXPECT_EQ(e.Msg(), c.message) << c.name;
    }
  }
}

// A tax of 17.99 on 100.00 net is a 17.99% rate, and 18.01 is 18.01%. Each time the DEIM line
// still prints 18.00 as the rate, and the build raises no mixed-rate error against the kit's
// lines.
TEST_P(DocumentTextTest, RatesWithinAHundredthOfAPercentAreTheSameRate) {
  SetGlobalOption(23206, "2");
  const struct {
    std::string price, tax, deim;
  } cases[] = {
      {"117.99", "17.99", "DEIM|17.99|100.00|17.99|18.00||10||1000|IGV|VAT"},
      {"118.01", "18.01", "DEIM|18.01|100.00|18.01|18.00||10||1000|IGV|VAT"},
  };
  // Each update sets both Price and Tax1, so the second case does not depend on the first.
  for (const auto& c : cases) {
    Execute("UPDATE [SaleDocumentDetail] SET [Price]=" + c.price + ", [Tax1]=" + c.tax + " WHERE [UUID]='SDD-PE1-1'");
    const std::string text = Paperless().BuildDocumentPeru("SD-PE1", 3, kSourceSaleDocument);
    // Searching with CR LF on both sides makes the test match the whole DEIM line, not a prefix of
    // a longer one.
    EXPECT_NE(text.find("\r\n" + c.deim + "\r\n"), std::string::npos) << text;
  }
}

// Registers this fixture's TEST_P cases through the fixture's own instantiation macro, which
// supplies the parameter values.
INSTANTIATE_ETAX_TEST(DocumentTextTest);

}  // namespace
}  // namespace zant
