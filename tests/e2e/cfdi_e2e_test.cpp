// CFDi requests over the wire: the store service and the central server simulator as
// processes. A workstation asks for a CFDi that the central server answers at once, late,
// never, or with an error; resumes a request after a communication failure; uses the
// relays; and prepares the global invoice of a register. A cut answer of the central server
// gives a clear error and changes nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_builders.h"
#include "common/packet_codec.h"
#include "e2e/e2e_support.h"
#include "e2e/store_and_central.h"

namespace zant {
namespace {

using test::PacketColumn;
using test::RpcAnswer;
using test::StoreAndCentral;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

//! The texts of a packet column (numbers as numbers print).
std::vector<std::string> Texts(const boost::json::value& packet, const std::string& column) {
  // Builds one string per cell, in row order, so a whole column can be compared with a plain
  // vector of strings.
  std::vector<std::string> texts;
  for (const boost::json::value& cell : PacketColumn(packet, column)) {
    std::ostringstream text;
    // Every JSON number is read as a double and streamed with default formatting, so a stored 150
    // and a stored 150.0 both give "150". Any other cell goes through test::CellText.
    if (cell.is_number())
      text << cell.to_number<double>();
    else
      text << test::CellText(cell);
    texts.push_back(text.str());
  }
  return texts;
}

// One store and central-server pair serves the whole suite, and the rows loaded once in
// SetUpTestSuite are seen by every test. Each test's CFDi documents, files and recorded calls stay
// in place for the tests after it, which is why call counts are read as differences or filtered by
// a UUID.
class CFDiE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::StoreAndCentralOptions options;
    options.Demo = false;
    options.IntervalSync = 3600000;  // nothing is uploaded while the tests look
    pair_ = std::make_unique<StoreAndCentral>(options);
    pair_->StartStore(true);
    // Register E-REG-1: E-S1 (paid cash and on account), E-S2 (a return), E-S3 (invoiced on
    // the central server), E-S6 and E-S7 (on account; E-S7 has its CFDi there).
    // Register E-REG-2: E-S9, invoiced on the central server.
    test::StoreDatabase db = pair_->OpenStoreDatabase();
    // These rows go straight into the store's own database. Option 506 is set to 1000, which a
    // later test's ask delay of 1500 exceeds. Tender 1 maps to CFDi value "01" and tender 2 to
    // "99". E-S1 is paid 100 on tender 1 and 50 on tender 2.
    for (const std::string& statement : std::vector<std::string>{
             "INSERT INTO ConfigurationStoreOption (UUID, ConfigurationOptionDefinitionID, StoreID, Val) VALUES "
             "('E-506', 506, 1, '1000')",
             "INSERT INTO TenderType (ID, UUID, Code, CFDiValue) VALUES (1, 'E-TT-1', 'EF', '01'), "
             "(2, 'E-TT-2', 'OA', '99')",
             "INSERT INTO Item (ID, UUID, Code, Description) VALUES (1, 'E-I-1', 'A1', 'Libro')",
             "INSERT INTO Unit (ID, UUID, Name) VALUES (1, 'E-U-1', 'Pieza')",
             "INSERT INTO SaleDocument (ID, UUID, Folio, RegisterUUID, DocumentStatusID, Total) VALUES "
             "(0, 'E-S1', 'F01', 'E-REG-1', 1, 150), (0, 'E-S2', 'F02', 'E-REG-1', 1, -50), "
             "(0, 'E-S3', 'F03', 'E-REG-1', 1, 70), (0, 'E-S6', 'F06', 'E-REG-1', 1, 30), "
             "(0, 'E-S7', 'F07', 'E-REG-1', 1, 40), (0, 'E-S9', 'F09', 'E-REG-2', 1, 10)",
             "INSERT INTO SaleDocumentDetail (UUID, SaleDocumentUUID, Line, ItemID, UnitID, Quantity) VALUES "
             "('E-L1', 'E-S1', 1, 1, 1, 3)",
             "INSERT INTO SaleDocumentPayment (UUID, SaleDocumentUUID, RegisterUUID, TenderTypeID, Amount) VALUES "
             "('E-P1', 'E-S1', 'E-REG-1', 1, 100), ('E-P2', 'E-S1', 'E-REG-1', 2, 50), "
             "('E-P3', 'E-S2', 'E-REG-1', 1, -50), ('E-P6', 'E-S6', 'E-REG-1', 2, 30), "
             "('E-P7', 'E-S7', 'E-REG-1', 2, 40)",
         })
      db.Execute(statement);
    // These rows go to the central server's database through SIM_Execute. Registers 44 and 45
    // stand for E-REG-1 and E-REG-2. E-C3 and E-C9 are related to sales E-S3 and E-S9. E-ORPHAN
    // has status 10 and no relation. E-C7 names E-S7 as its source and has no register.
    for (const std::string& sql : std::vector<std::string>{
             "INSERT INTO Register (ID, UUID) VALUES (44, 'E-REG-1'), (45, 'E-REG-2')",
             "INSERT INTO CFDiDocument (UUID, Serial, Folio, SourceIdentifier, DocumentStatusID, RegisterID, "
             "SourceAPP) "
             "VALUES ('E-C3', 'A', '9', 'E-REG-1', 1, 44, 'Kelm.Zant.Erp.Remote.Service'), "
             "('E-ORPHAN', 'A', '10', 'E-REG-1', 10, 44, 'Kelm.Zant.Erp.Remote.Service'), "
             "('E-C7', 'B', 'B-77', 'E-S7', 1, NULL, 'Kelm.Zant.Erp.Remote.Service'), "
             "('E-C9', 'A', '11', 'E-REG-2', 1, 45, 'Kelm.Zant.Erp.Remote.Service')",
             "INSERT INTO CFDiRelation (CFDiDocumentUUID, TableUUID, TableName) VALUES "
             "('E-C3', 'E-S3', 'SaleDocument'), ('E-C9', 'E-S9', 'SaleDocument')",
         })
      pair_->Admin("SIM_Execute", {Variant(sql)});
  }
  // Releases the shared pair once, after the last test of the suite.
  static void TearDownTestSuite() { pair_.reset(); }
  void SetUp() override {
    // Tests install delays, cuts and other CFDi answer modes on the shared simulator, so each test
    // starts by clearing faults and restoring an immediate answer with no delay and no message.
    pair_->Admin("SIM_ClearFaults", {});
    pair_->Admin("SIM_SetCFDiAnswer", {Variant("now"), Variant(0), Variant("")});
  }

  //! One call; the answer may take as long as a wait for a CFDi does (six polls of the
  //! central server, each up to a second plus the pause between them).
  static RpcAnswer Call(const std::string& method, boost::json::array params) {
    // Every call goes out as workstation CAJA01, with the 60-second limit given to the client.
    return pair_->PosAs("CAJA01", method, std::move(params), std::chrono::seconds(60));
  }
  static boost::json::value Ok(const std::string& method, boost::json::array params) {
    return pair_->PosOk("CAJA01", method, std::move(params), std::chrono::seconds(60));
  }
  static std::string Failure(const std::string& method, boost::json::array params) {
    // Succeeding is itself a test failure here. The empty text returned in that case also makes
    // any later comparison of messages fail.
    const RpcAnswer answer = Call(method, std::move(params));
    if (!answer.Error) ADD_FAILURE() << method << " did not fail";
    return answer.Error.value_or("");
  }
  //! The -102 refusal of a request whose answer did not come.
  static EBusinessRuleException NoAnswer(const std::string& requestUUID) {
    // Sends a request for sale E-X1. An empty requestUUID starts a new request, and a UUID resumes
    // an earlier one.
    const std::string error = Failure("POS_CreateCFDiDocument", {Request("E-X1"), requestUUID});
    auto refusal = EBusinessRuleException::FromTransportText(error);
    // When the error is not a business rule, a placeholder refusal is returned after the failure
    // is recorded, so callers can still read it.
    if (!refusal) {
      ADD_FAILURE() << "not a business-rule error: " << error;
      return EBusinessRuleException("none");
    }
    // Callers use the refusal's Data() as the request UUID to resume with, and one test checks
    // that it has 36 characters.
    EXPECT_EQ(refusal->Code(), -102);
    EXPECT_EQ(refusal->Msg(), "Error in communication");
    return *refusal;
  }

  //! A CFDi request for the sale `source`: two concepts, one relation.
  static boost::json::value Request(const std::string& source) {
    // The packet has one header row. Its total of 150 equals the two concept amounts: 2 × 50 = 100
    // and 1 × 50 = 50.
    DataSet packet = CreateCFDiPacketDataSet();
    packet.Append();
    packet.SetValue("SourceIdentifier", source);
    packet.SetValue("total", 150.0);
    packet.SetValue("ReceptorRfc", "XAXX010101000");
    DataSet concepts = packet.Nested("Conceptos");
    concepts.AppendRow({2.0, "Pieza", "A1", "Libro", 50.0, 100.0});
    concepts.AppendRow({1.0, "Pieza", "A2", "Cuaderno", 50.0, 50.0});
    // Each nested table is set back on the packet before the single Post of the header row.
    packet.SetNested("Conceptos", concepts);
    DataSet relations = packet.Nested("Relations");
    // This relation is what POS_GetCFDiRelationss later returns as TableUUID E-X1.
    relations.AppendRow({source, "SaleDocument"});
    packet.SetNested("Relations", relations);
    packet.Post();
    return boost::json::parse(EncodePacket(packet));
  }

  //! The calls the central server recorded of `method` whose parameters name `text`.
  static int CentralCalls(const std::string& method, const std::string& text = "") {
    // SIM_GetCalls lists the calls of `method` the simulator recorded. A row counts when its
    // Params text contains `text`. With the default "" every row counts, since find("") is always
    // 0.
    const DataSet calls = FromPacket(pair_->Admin("SIM_GetCalls", {Variant(method)}));
    int count = 0;
    for (std::size_t i = 0; i < calls.RowCount(); ++i)
      if (calls.Row(i)[calls.FieldIndex("Params")].AsString().find(text) != std::string::npos) ++count;
    return count;
  }

  // Static so that the suite-level setup, teardown and every test share one pair.
  static inline std::unique_ptr<StoreAndCentral> pair_;
};

TEST_F(CFDiE2ETest, ARequestAnsweredAtOnceAndTheRelaysOfItsDocument) {
  // The empty second parameter asks for a new request, not a resumed one.
  const boost::json::value document = Ok("POS_CreateCFDiDocument", {Request("E-X1"), ""});
  const std::string uuid = Texts(document, "UUID").at(0);
  EXPECT_EQ(Texts(document, "SourceIdentifier"), std::vector<std::string>{"E-X1"});
  EXPECT_EQ(Texts(document, "Total"), std::vector<std::string>{"150"});
  EXPECT_EQ(pair_->CentralCount("SELECT COUNT(*) FROM SimCFDiRequest WHERE CFDiDocumentUUID='" + uuid +
                                "' AND StartRequestDate IS NOT NULL"),
            1);

  EXPECT_EQ(Texts(Ok("POS_GetCFDiDocument", {uuid}), "UUID"), std::vector<std::string>{uuid});
  // The answer is two packets: the parsed header, then its details.
  const boost::json::array parsed = Ok("POS_RetriveCFDiXMLParseRecord", {uuid}).as_array();
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(Texts(parsed[0], "CFDiDocumentUUID"), std::vector<std::string>{uuid});  // the header first
  EXPECT_EQ(Texts(parsed[1], "CFDiParseXMLHeaderUUID").size(), 2u);                 // a detail per concept
  EXPECT_EQ(Texts(Ok("POS_GetCFDiDocuments", {"UUID='" + uuid + "'"}), "Folio"), Texts(document, "Folio"));
  EXPECT_EQ(Texts(Ok("POS_GetCFDiRelationss", {"CFDiDocumentUUID='" + uuid + "'"}), "TableUUID"),
            std::vector<std::string>{"E-X1"});

  Ok("POS_SaveCFDiPDF", {uuid, boost::json::object{{"bytes", "JVBERi0xLjQK"}}});
  Ok("POS_SendCFDiMail", {boost::json::object{{"bytes", "UEsDBAo="}}, "factura.zip", "cliente@example.com", 1});
  // Rows come in ID order, so the PDF saved first is row 0 and the mail is row 1. Indexes follow
  // the selected columns: 1 is the document, 2 the file name, 3 the address, 4 the CFDi type, 5
  // the size.
  const DataSet files = pair_->CentralQuery(
      "SELECT Kind, CFDiDocumentUUID, FileName, ToAddress, TypeCFDi, Size FROM SimCFDiFile ORDER BY ID");
  ASSERT_EQ(files.RowCount(), 2u);
  EXPECT_EQ(files.Row(0)[1].AsString(), uuid);
  EXPECT_EQ(files.Row(0)[5].AsInt(), 9);  // "%PDF-1.4\n"
  EXPECT_EQ(files.Row(1)[2].AsString(), "factura.zip");
  EXPECT_EQ(files.Row(1)[3].AsString(), "cliente@example.com");
  EXPECT_EQ(files.Row(1)[4].AsInt(), 1);

  Ok("POS_CancelCFDiDocument", {uuid});
  // CentralCount is used here to read the status value of the single row, which is 2 after the
  // cancellation.
  EXPECT_EQ(pair_->CentralCount("SELECT DocumentStatusID FROM CFDiDocument WHERE UUID='" + uuid + "'"), 2);
  EXPECT_THAT(Failure("POS_CancelCFDiDocument", {"E-NONE"}), HasSubstr("CFDi document \"E-NONE\" does not exist"));
}

TEST_F(CFDiE2ETest, ALateAnswerIsWaitedFor) {
  // With the answer held back for 2500, one ask is not enough, so at least two asks naming the
  // request are expected.
  pair_->Admin("SIM_SetCFDiAnswer", {Variant("after"), Variant(2500), Variant("")});
  const std::string uuid = Texts(Ok("POS_CreateCFDiDocument", {Request("E-X1"), ""}), "UUID").at(0);
  // The request UUID is found through the document UUID on the central side, then used to filter
  // the recorded asks.
  const DataSet request =
      pair_->CentralQuery("SELECT RequestUUID FROM SimCFDiRequest WHERE CFDiDocumentUUID='" + uuid + "'");
  EXPECT_GE(CentralCalls("GL_AskForAsynchronousRequest", request.Row(0)[0].AsString()), 2);
}

TEST_F(CFDiE2ETest, AnAnswerThatCouldNotBeReachedIsFoundLaterWithTheRequestUUID) {
  // Each ask takes longer than option 506 allows: the sixth failure ends the wait.
  pair_->Admin("SIM_Delay", {Variant("GL_AskForAsynchronousRequest"), Variant(1500)});
  // The empty request UUID starts a new request. The 36 characters checked below are the length of
  // a dashed UUID string.
  const std::string requestUUID = NoAnswer("").Data();
  ASSERT_EQ(requestUUID.size(), 36u);

  pair_->Admin("SIM_Delay", {Variant("GL_AskForAsynchronousRequest"), Variant(0)});
  // Resuming with the UUID from the refusal returns the document without sending
  // CFDi_CreateDocument a second time.
  const boost::json::value document = Ok("POS_CreateCFDiDocument", {Request("E-X1"), requestUUID});
  EXPECT_EQ(Texts(document, "SourceIdentifier"), std::vector<std::string>{"E-X1"});
  EXPECT_EQ(CentralCalls("CFDi_CreateDocument", requestUUID), 1);  // the request was sent once
  EXPECT_EQ(CentralCalls("GL_ConfirmAsynchronousRequest", requestUUID), 1);
}

TEST_F(CFDiE2ETest, ARequestThatNeverFinishesEndsTheWait) {
  // In "never" mode the request is created but never finished, so no confirmation is recorded.
  pair_->Admin("SIM_SetCFDiAnswer", {Variant("never"), Variant(0), Variant("")});
  const std::string requestUUID = NoAnswer("").Data();
  EXPECT_EQ(CentralCalls("CFDi_CreateDocument", requestUUID), 1);
  EXPECT_EQ(CentralCalls("GL_ConfirmAsynchronousRequest", requestUUID), 0);
}

TEST_F(CFDiE2ETest, AFailedRequestReportsTheCentralMessage) {
  pair_->Admin("SIM_SetCFDiAnswer", {Variant("error"), Variant(0), Variant("RFC del receptor invalido")});
  // The central server's message reaches the workstation word for word as the error text.
  EXPECT_EQ(Failure("POS_CreateCFDiDocument", {Request("E-X1"), ""}), "RFC del receptor invalido");
}

TEST_F(CFDiE2ETest, TheGlobalInvoiceOfARegister) {
  // E-REG-1 has five sales (E-S1, E-S2, E-S3, E-S6, E-S7), and all five are counted.
  EXPECT_EQ(Ok("POS_GetCountSaleDocumentsToCFDi", {"E-REG-1"}).to_number<int>(), 5);
  // With true, the answer is three packets: sale headers, their details, then payments. E-S2, with
  // a negative total, and E-S3, invoiced on the central server, are not among the headers.
  const boost::json::array income = Ok("POS_GetSaleDocumentsToCFDi", {"E-REG-1", true}).as_array();
  ASSERT_EQ(income.size(), 3u);
  EXPECT_EQ(Texts(income[0], "UUID"), (std::vector<std::string>{"E-S1", "E-S6", "E-S7"}));
  EXPECT_EQ(Texts(income[1], "Item.Description"), std::vector<std::string>{"Libro"});
  EXPECT_EQ(Texts(income[1], "Unit.Name"), std::vector<std::string>{"Pieza"});
  EXPECT_EQ(Texts(income[2], "TenderType.CFDiValue"), (std::vector<std::string>{"99", "01"}));
  // Payments are summed per CFDi value. "99" gets 50 from E-S1, 30 from E-S6 and 40 from E-S7,
  // which is 120. "01" gets E-S1's 100. E-S2's -50 is not in this set.
  EXPECT_EQ(Texts(income[2], "SaleDocumentPayment.Amount"), (std::vector<std::string>{"120", "100"}));
  // The sale the central server invoiced is linked and queued; the orphan CFDi is cancelled.
  EXPECT_EQ(pair_->PosQuery("SELECT CFDiDocumentUUID, CFDiDocumentFolio FROM SaleDocument WHERE UUID='E-S3'"),
            (boost::json::array{boost::json::array{"E-C3", "A-9"}}));
  EXPECT_EQ(pair_->PosQuery("SELECT COUNT(*) FROM Sync WHERE TableName='SALEDOCUMENT' AND UUID='E-S3'"),
            (boost::json::array{boost::json::array{1}}));
  // The orphan goes from status 10 to 2, the status a cancellation leaves. E-C3, which is linked
  // to a sale, keeps status 1.
  EXPECT_EQ(pair_->CentralCount("SELECT DocumentStatusID FROM CFDiDocument WHERE UUID='E-ORPHAN'"), 2);
  EXPECT_EQ(pair_->CentralCount("SELECT DocumentStatusID FROM CFDiDocument WHERE UUID='E-C3'"), 1);

  // With false, the only sale listed is E-S2, the one with a negative total.
  const boost::json::array credit = Ok("POS_GetSaleDocumentsToCFDi", {"E-REG-1", false}).as_array();
  EXPECT_EQ(Texts(credit[0], "UUID"), std::vector<std::string>{"E-S2"});

  // E-S7 also has an on-account payment but is missing here, because its CFDi E-C7 is linked to
  // it, as the query below shows.
  const boost::json::array onAccount = Ok("POS_GetSaleDocumentsOnAccountWithoutCFDi", {"E-REG-1"}).as_array();
  ASSERT_EQ(onAccount.size(), 1u);
  EXPECT_THAT(Texts(onAccount[0], "UUID"), UnorderedElementsAre("E-S1", "E-S6"));
  EXPECT_EQ(pair_->PosQuery("SELECT CFDiDocumentUUID, CFDiDocumentFolio FROM SaleDocument WHERE UUID='E-S7'"),
            (boost::json::array{boost::json::array{"E-C7", "B-77"}}));
}

TEST_F(CFDiE2ETest, ACutAnswerOfTheCentralServerChangesNothing) {
  // Only the next GL_OpenQuery answer is cut. The failure is a transport error, not a business
  // rule, and E-S9 stays unlinked even though E-C9 names it on the central server.
  pair_->Admin("SIM_CutNext", {Variant("GL_OpenQuery"), Variant(1)});
  const std::string error = Failure("POS_GetSaleDocumentsToCFDi", {"E-REG-2", true});
  EXPECT_THAT(error, HasSubstr("Call of GL_OpenQuery"));
  EXPECT_FALSE(EBusinessRuleException::FromTransportText(error));
  EXPECT_EQ(pair_->PosQuery("SELECT CFDiDocumentUUID FROM SaleDocument WHERE UUID='E-S9'"),
            (boost::json::array{boost::json::array{nullptr}}));

  // The confirmation is tried twice, then its failure reaches the workstation.
  const int confirmations = CentralCalls("GL_ConfirmAsynchronousRequest");
  pair_->Admin("SIM_CutNext", {Variant("GL_ConfirmAsynchronousRequest"), Variant(2)});
  EXPECT_THAT(Failure("POS_CreateCFDiDocument", {Request("E-X9"), ""}),
              HasSubstr("Call of GL_ConfirmAsynchronousRequest"));
  // Exactly two more confirmations are expected: both cut attempts and no third.
  EXPECT_EQ(CentralCalls("GL_ConfirmAsynchronousRequest"), confirmations + 2);
}

}  // namespace
}  // namespace zant
