// The document life cycle against the gateway simulator: generate (with confirmation),
// cancel, the settings check, the request log, and every way the gateway can answer badly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/code_page.h"
#include "etax/etax_fixture.h"
#include "service/write_pattern.h"
#include "support/file_text.h"

namespace zant {
namespace {

using test::EtaxTest;

// clang-format off
const std::vector<std::string> kSales = {
    "INSERT INTO [SaleDocument] ([ID], [UUID], [Folio], [CreationDate], [Workstation], [StoreID], [CustomerUUID], "
    "[CurrencyID], [SubTotal], [Tax1], [Total], [Payment], [Credit], [Quantity], [SalesPersonUserID], [CreationUserID]) VALUES "
    "(1, 'SD-1', 'B-1001', '2024-03-15 10:20:30', '3', 1, 'C-1', 1, 100, 18, 118, 118, 0, 1, 8, 7), "
    "(2, 'SD-CREDIT', 'B-1002', '2024-03-15 10:20:30', '3', 1, 'C-1', 1, 100, 18, 118, 0, 118, 1, 8, 7)",
    "INSERT INTO [SaleDocumentDetail] ([UUID], [SaleDocumentUUID], [Line], [ItemCode], [ItemDescription], [Quantity], "
    "[OriginalPrice], [Price], [Discount], [Tax1], [Total], [UnitID]) VALUES "
    "('SDD-1', 'SD-1', 1, '7801', 'Cuaderno', 1, 118, 118, 0, 18, 118, 1), "
    "('SDD-2', 'SD-CREDIT', 1, '7801', 'Cuaderno', 1, 118, 118, 0, 18, 118, 1)",
};
// clang-format on

class PaperlessTest : public EtaxTest {
 protected:
  // The base SetUp runs first; when it skipped there is no connection, so the sales must not be
  // inserted.
  void SetUp() override {
    EtaxTest::SetUp();
    if (IsSkipped()) return;
    // Two sales of 118: SD-1 is paid in full, and SD-CREDIT is entirely on credit.
    for (const std::string& sql : kSales) Execute(sql);
  }

  // A new TPaperless on each call, over the fixture's RID packet and the answering central link.
  TPaperless Paperless() { return TPaperless(Rid(), central.Link()); }

  static std::int64_t Count(const std::string& sql) {
    const DataSet rows = Query(sql);
    // First column of the first row, or 0 when the query returns no row; it also reads a single
    // status value.
    return rows.RowCount() ? rows.Row(0)[0].AsInt64() : 0;
  }

  //! The log rows, oldest first: message, document, sent, received, code, text.
  static std::vector<std::vector<std::string>> LogRows() {
    // Nine columns: the six listed plus store, workstation and creating user. Ordering by
    // MessageId after LastUpdate keeps rows written at the same moment in message order.
    DataSet rows = Query(
        "SELECT [MessageId], [SaleDocumentUUID], [Sent], [Received], [ResponseCode], [ResponseText], [StoreID], "
        "[Workstation], [CreationUserID] FROM [PaperlessLog] ORDER BY [LastUpdate], [MessageId]");
    std::vector<std::vector<std::string>> out;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < rows.FieldCount(); ++i) row.push_back(Text(rows.Value(i)));
      out.push_back(row);
    }
    return out;
  }
};

TEST_P(PaperlessTest, ChileanDocumentIsIssuedConfirmedStoredAndCancelled) {
  StartGateway(false);
  TPaperless paperless = Paperless();
  // 33 goes to the gateway as the document type and is stored as TD; the result is the new
  // document's 36-character UUID.
  const std::string uuid = paperless.GenerateDTE("SD-1", 33, kSourceSaleDocument);
  ASSERT_EQ(uuid.size(), 36u);

  DataSet doc = Query("SELECT * FROM [PaperlessDocument] WHERE [UUID]='" + uuid + "'");
  ASSERT_EQ(doc.RowCount(), 1u);
  EXPECT_EQ(Text(doc.Value("SaleDocumentUUID")), "SD-1");
  EXPECT_TRUE(doc.Value("StoreCreditPaymentUUID").IsEmpty());
  EXPECT_EQ(doc.Value("TD").AsInt(), 33);
  // Folio 1 is the first folio the simulator issues.
  EXPECT_EQ(Text(doc.Value("Folio")), "1");
  EXPECT_EQ(doc.Value("DocumentStatusID").AsInt(), 1);
  EXPECT_EQ(doc.Value("CreationUserID").AsInt(), 7);
  EXPECT_EQ(Text(doc.Value("TED")),
            "<TED version=\"1.0\"><DD><TD>33</TD><F>1</F><FRMA algoritmo=\"SHA1withRSA\">"
            "c2ltdWxhZG8=</FRMA></DD></TED>");

  // Generate, then confirm, each logged with what went out and what came back.
  const std::string document = paperless.BuildDocumentChile("SD-1", 33);
  const std::vector<std::vector<std::string>> log = LogRows();
  ASSERT_EQ(log.size(), 2u);
  // Sent holds message 2 in the ANSI code page. Received keeps the gateway's bytes, whose UTF-8
  // text is decoded only in ResponseText.
  EXPECT_EQ(log[0], (std::vector<std::string>{"2", "SD-1", CodePage().FromUtf8("@**@2\t7\t" + document + "\t2\t*@@*"),
                                              "0\tOperaci\xC3\xB3n Exitosa\t1\t" + Text(doc.Value("TED")), "0",
                                              "Operación Exitosa", "1", "3", "7"}));
  // Message 3 confirms with 76123456, which is the 76.123.456-7 set by StartGateway without its
  // dots and the part after the dash, followed by type 33 and folio 1.
  EXPECT_EQ(log[1], (std::vector<std::string>{"3", "SD-1", "@**@3\t7\t76123456\t33\t1*@@*",
                                              "0\tOperaci\xC3\xB3n Exitosa", "0", "Operación Exitosa", "1", "3", "7"}));
  ASSERT_EQ(TPaperless::ConfirmedDTEs().size(), 1u);
  EXPECT_EQ(TPaperless::ConfirmedDTEs()[0].Folio, "1");
  // Every write is queued for upload: the document once, each log row at each change.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='PAPERLESSDOCUMENT' AND [UUID]='" + uuid + "'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='PAPERLESSLOG'"), 6);

  // A cancellation of a folio the gateway never issued fails and changes nothing.
  try {
    // Folio 99 was never issued, so the error joins the gateway text for code 14 and the
    // simulator's detail with CR LF.
    paperless.CancelDTE("SD-1", 33, "99");
    ADD_FAILURE() << "cancelled an unknown folio";
  } catch (const EBusinessRuleException& e) {
    EXPECT_EQ(e.Code(), 14);
    EXPECT_EQ(e.Msg(), "Documento no encontrado (Generación, Confirmación, Impresión)\r\nFolio 99 no emitido");
  }
  // Count reads the status here, and it is still 1.
  EXPECT_EQ(Count("SELECT [DocumentStatusID] FROM [PaperlessDocument] WHERE [UUID]='" + uuid + "'"), 1);

  // Folio 1 exists, so the document moves to status 2, gets its update user and time, and is
  // queued for upload a second time.
  paperless.CancelDTE("SD-1", 33, "1");
  doc = Query("SELECT * FROM [PaperlessDocument] WHERE [UUID]='" + uuid + "'");
  EXPECT_EQ(doc.Value("DocumentStatusID").AsInt(), 2);
  EXPECT_EQ(doc.Value("LastUpdateUserID").AsInt(), 7);
  EXPECT_FALSE(doc.Value("LastUpdate").IsEmpty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='PAPERLESSDOCUMENT' AND [UUID]='" + uuid + "'"), 2);
  // Message 4 is the cancellation; the request file holds it without the framing markers.
  EXPECT_EQ(GatewayRequests().back(), "4\t7\t76123456\t33\t1");
}

TEST_P(PaperlessTest, PeruvianMessagesAndAStampDeliveredAsAFile) {
  StartGateway(true, /*stampFiles=*/true);
  Execute(
      "INSERT INTO [SaleDocumentPayment] ([UUID], [SaleDocumentUUID], [TenderTypeID], [Amount], [Change]) VALUES "
      "('SDP-1', 'SD-1', 1, 118, 0)");
  TPaperless paperless = Paperless();
  // SettingEPOS sends message 1 with store number 0012 before any document is generated.
  paperless.SettingEPOS();
  const std::string uuid = paperless.GenerateDTE("SD-1", 3, kSourceSaleDocument);
  const std::vector<std::string> requests = GatewayRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], "1\t7\t20123456789\t3\t0012");
  // Only the first 27 characters are compared: message 2, type 3 written as 03, and then the start
  // of the document text.
  EXPECT_EQ(requests[1].substr(0, 27), "2\t7\t20123456789\t3\t03\tEN|03|");
  EXPECT_EQ(requests[2], "3\t7\t20123456789\t3\t03\t1");
  // The stamp file's bytes are stored, not its name.
  const DataSet doc = Query("SELECT [TED] FROM [PaperlessDocument] WHERE [UUID]='" + uuid + "'");
  EXPECT_EQ(Text(doc.Value("TED")), test::ReadFile(folder.Path() / "TED_3_1.xml"));
  // The settings check names no document.
  EXPECT_EQ(LogRows().front()[1], "");
}

TEST_P(PaperlessTest, ASaleEntirelyOnCreditNeedsNoDocument) {
  StartGateway(false);
  // The all-credit sale gives an empty UUID and reaches neither the gateway nor the tables.
  EXPECT_EQ(Paperless().GenerateDTE("SD-CREDIT", 33, kSourceSaleDocument), "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [PaperlessLog]"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [PaperlessDocument]"), 0);
  EXPECT_TRUE(GatewayRequests().empty());
}

TEST_P(PaperlessTest, BadAnswersGiveTheirErrorsAndStayInTheLog) {
  const struct {
    std::string mode;
    int argument;
    int code;
    std::string message;
    std::string responseCode;  //!< the log row's, "" when the answer had fewer than two fields
  } cases[] = {
      {"code", 4, 4, "No hay folios disponibles\r\nFalla simulada del servidor", "4"},
      {"code", 42, 42, "Error no documentado del servidor e-POS (código 42)\r\nFalla simulada del servidor", "42"},
      {"close", 0, 11001, "No se registro respuesta del servidor e-POS", ""},
      {"garbage", 0, 11002, "Formato de respuesta incorrecto del servidor e-POS", ""},
      {"short", 0, 11002, "Formato de respuesta incorrecto del servidor e-POS", "0"},
  };
  // One simulator serves all cases, and each Behave sets its mode until the next Behave.
  StartGateway(false);
  for (const auto& c : cases) {
    // Cleared for each case, so each case sees only its own log row.
    Execute("DELETE FROM [PaperlessLog]");
    Behave(c.mode, c.argument);
    try {
      Paperless().GenerateDTE("SD-1", 33, kSourceSaleDocument);
      ADD_FAILURE() << c.mode << ": no error";
    } catch (const EBusinessRuleException& e) {
      EXPECT_EQ(e.Code(), c.code) << c.mode;
      EXPECT_EQ(e.Msg(), c.message) << c.mode;
    }
    const auto log = LogRows();
    ASSERT_EQ(log.size(), 1u) << c.mode;
    EXPECT_EQ(log[0][0], "2") << c.mode;
    // Each failure is logged on message 2, the generate request, and its sent text starts with the
    // document's FH| field.
    EXPECT_EQ(log[0][2].substr(0, 11), "@**@2\t7\tFH|") << c.mode;
    EXPECT_EQ(log[0][4], c.responseCode) << c.mode;
    // A failed answer leaves no document row.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM [PaperlessDocument]"), 0) << c.mode;
  }
  // An answer without framing is used whole.
  Behave("unframed");
  // In unframed mode ExtractEPOSPayload uses the whole answer, so generation succeeds.
  EXPECT_EQ(Paperless().GenerateDTE("SD-1", 33, kSourceSaleDocument).size(), 36u);
}

TEST_P(PaperlessTest, TheLogOutlivesTheCallersRollbackWithPerThreadConnections) {
  StartGateway(false);
  Behave("code", 5);
  {
    TWriteScope write(Cnn());
    // GenerateDTE throws inside the write scope, which then closes without a commit.
    EXPECT_THROW(Paperless().GenerateDTE("SD-1", 33, kSourceSaleDocument), EBusinessRuleException);
  }  // rolled back
  // MariaDB: the log row was written on its own connection. SQLite: one connection, so the
  // log row was part of the caller's transaction.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [PaperlessLog]"), GetParam() == "MariaDB" ? 1 : 0);
}

TEST_P(PaperlessTest, CancellingTheConfirmedListCancelsEveryDocumentIssued) {
  StartGateway(false);
  // With no credit left, SD-CREDIT now needs a document, so two documents are issued.
  Execute("UPDATE [SaleDocument] SET [Credit]=0 WHERE [UUID]='SD-CREDIT'");
  TPaperless paperless = Paperless();
  paperless.GenerateDTE("SD-1", 33, kSourceSaleDocument);
  paperless.GenerateDTE("SD-CREDIT", 33, kSourceSaleDocument);
  ASSERT_EQ(TPaperless::ConfirmedDTEs().size(), 2u);
  // Cancels each document in the static confirmed list at the gateway.
  paperless.DoCancelDTEsConfirmed();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM [PaperlessDocument] WHERE [DocumentStatusID]=2"), 2);
}

// Runs once against SQLite and once against MariaDB.
INSTANTIATE_ETAX_TEST(PaperlessTest);

}  // namespace
}  // namespace zant
