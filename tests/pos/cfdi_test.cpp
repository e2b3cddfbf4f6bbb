// CFDi requests on SQLite and MariaDB with a scripted central server: the request and its
// wait (answered, resumed, communication failures, a request that never finishes, the
// confirmation tried twice), the global invoice of a register with the links and
// cancellations that come first, the on-account sales, and the local parsed XML records.

#include "pos/cfdi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "central/rpc_client.h"
#include "common/business_rule_exception.h"
#include "common/dataset_builders.h"
#include "common/date_time.h"
#include "pos/pos_fixture.h"
#include "pos/scripted_central.h"

namespace zant::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

constexpr const char* kRegister = "CFT-REG-1";

// Register CFT-REG-1: CFT-S1 (income, paid cash and on account), CFT-S2 (a return),
// CFT-S3 (invoiced on the central server), CFT-S4 (cancelled), CFT-S5 (has its CFDi),
// CFT-S6 and CFT-S7 (paid on account only). Tender 91 is cash ("01"), 92 on account.
// clang-format off
const std::vector<std::string> kCFDiRows = {
    "INSERT INTO [TenderType] ([ID], [UUID], [Code], [CFDiValue]) VALUES (91, 'CFT-TT-91', 'EF', '01'), "
    "(92, 'CFT-TT-92', 'OA', '99')",
    "INSERT INTO [SaleDocument] ([ID], [UUID], [Folio], [RegisterUUID], [DocumentStatusID], [Total], "
    "[CFDiDocumentUUID], [OriginSaleDocumentUUID]) VALUES "
    "(0, 'CFT-S1', 'F01', 'CFT-REG-1', 1, 150, NULL, NULL), "
    "(0, 'CFT-S2', 'F02', 'CFT-REG-1', 1, -50, '', 'CFT-S5'), "
    "(0, 'CFT-S3', 'F03', 'CFT-REG-1', 1, 70, NULL, NULL), "
    "(0, 'CFT-S4', 'F04', 'CFT-REG-1', 2, 90, NULL, NULL), "
    "(0, 'CFT-S5', 'F05', 'CFT-REG-1', 1, 60, 'C-5', NULL), "
    "(0, 'CFT-S6', 'F06', 'CFT-REG-1', 1, 30, NULL, NULL), "
    "(0, 'CFT-S7', 'F07', 'CFT-REG-1', 1, 40, NULL, NULL)",
    "INSERT INTO [SaleDocumentDetail] ([UUID], [SaleDocumentUUID], [Line], [ItemID], [UnitID], [Quantity]) VALUES "
    "('CFT-L1', 'CFT-S1', 1, 1, 5, 2), ('CFT-L2', 'CFT-S2', 1, 1, 5, -1), ('CFT-L3', 'CFT-S1', 2, 2, 5, 1)",
    "INSERT INTO [SaleDocumentPayment] ([UUID], [SaleDocumentUUID], [RegisterUUID], [TenderTypeID], [Amount]) VALUES "
    "('CFT-P1', 'CFT-S1', 'CFT-REG-1', 91, 100), ('CFT-P2', 'CFT-S1', 'CFT-REG-1', 92, 50), "
    "('CFT-P3', 'CFT-S2', 'CFT-REG-1', 91, -50), ('CFT-P6', 'CFT-S6', 'CFT-REG-1', 92, 30), "
    "('CFT-P7', 'CFT-S7', 'CFT-REG-1', 92, 40)",
    "INSERT INTO [CFDiParseXMLHeader] ([UUID], [CFDiDocumentUUID]) VALUES ('CFT-H1', 'C-DEL'), ('CFT-H2', 'C-KEEP')",
    "INSERT INTO [CFDiParseXMLDetail] ([UUID], [CFDiParseXMLHeaderUUID]) VALUES ('CFT-D1', 'CFT-H1'), "
    "('CFT-D2', 'CFT-H1'), ('CFT-D3', 'CFT-H2')",
};
const std::vector<std::string> kCFDiCleanUp = {
    "DELETE FROM [TenderType] WHERE [UUID] LIKE 'CFT-%'",
    "DELETE FROM [SaleDocument] WHERE [UUID] LIKE 'CFT-%'",
    "DELETE FROM [SaleDocumentDetail] WHERE [UUID] LIKE 'CFT-%'",
    "DELETE FROM [SaleDocumentPayment] WHERE [UUID] LIKE 'CFT-%'",
    "DELETE FROM [CFDiParseXMLHeader] WHERE [UUID] LIKE 'CFT-%'",
    "DELETE FROM [CFDiParseXMLDetail] WHERE [UUID] LIKE 'CFT-%'",
    "DELETE FROM [Sync] WHERE [UUID] LIKE 'CFT-%'",
    "DELETE FROM [ConfigurationGlobalOption] WHERE [UUID] LIKE 'CFT-%'",
    "DELETE FROM [ConfigurationStoreOption] WHERE [UUID] LIKE 'CFT-%'",
};
// clang-format on

//! Polls every millisecond, so that a wait of many polls stays short.
constexpr TRemoteRequestPolling kFastPolling{std::chrono::milliseconds(1), std::chrono::milliseconds(2),
                                             std::chrono::milliseconds(50)};

class CFDiTest : public PosTest {
 protected:
  void SetUp() override {
    PosTest::SetUp();
    if (IsSkipped()) return;
    for (const std::string& statement : kCFDiRows) Cnn().Execute(statement);
    // Every request made without an earlier request UUID starts with GL_GetDateTime, and the
    // request is stamped with this clock value (checked as StartRequestDate in the first test).
    central.Answer("GL_GetDateTime", Variant::FromDateTime(EncodeDateTime({2026, 3, 4, 5, 6, 7, 0})));
    // By default the first ask reports an empty message and a finished request, so the wait ends
    // after one poll.
    central.Answer("GL_AskForAsynchronousRequest", Variant(VariantArray{Variant(""), Variant(true)}));
    // The confirmation answers with the document UUID, a rows packet with a UUID column, and a
    // third value; the first test reads its result from the rows packet.
    central.Answer("GL_ConfirmAsynchronousRequest",
                   Variant(VariantArray{Variant("C-NEW"), RowsPacket({"UUID"}, {{Variant("C-NEW")}}), Variant("d2")}));
  }
  void TearDown() override {
    if (!IsSkipped())
      for (const std::string& statement : kCFDiCleanUp) Cnn().Execute(statement);
    PosTest::TearDown();
  }

  static void SetStoreOption(int id, const std::string& value) {
    Cnn().Execute(
        "INSERT INTO [ConfigurationStoreOption] ([UUID], [ConfigurationOptionDefinitionID], [StoreID], "
        "[Val]) VALUES ('CFT-" +
        std::to_string(id) + "', " + std::to_string(id) + ", 1, '" + value + "')");
  }

  // A fresh subject on each call, bound to the scripted central link and the one-millisecond
  // polling, so tests can build several in a row against the same script.
  TPOSCFDi CFDi() { return TPOSCFDi(Rid(), central.Link(), kFastPolling); }

  //! A request packet with one row and one concept.
  static Variant Request() {
    // The packet has the columns of the CFDi packet dataset; only SourceIdentifier and total are
    // filled, and the first test finds SourceIdentifier again in what is sent.
    DataSet packet = CreateCFDiPacketDataSet();
    packet.Append();
    packet.SetValue("SourceIdentifier", "CFT-S1");
    packet.SetValue("total", 150.0);
    packet.Post();
    return ToPacket(packet);
  }

  //! Asks answer "not finished" `pending` times, then as scripted in SetUp.
  void FinishAfter(int pending) {
    // The counter lives in the mutable lambda. For pending = 2, asks 1 and 2 return false and ask
    // 3 returns true, which is why the first test expects three asks.
    central.Answer("GL_AskForAsynchronousRequest", [pending, asked = 0](const VariantArray&) mutable {
      return Variant(VariantArray{Variant(""), Variant(++asked > pending)});
    });
  }

  ScriptedCentral central;
};

// With no earlier request UUID, the full sequence runs: clock, create, three asks
// (FinishAfter(2)), then one confirmation.
TEST_P(CFDiTest, RequestIsStampedWithTheCentralClockAndItsAnswerReturned) {
  FinishAfter(2);
  const DataSet result = Rows(CFDi().CreateCFDiDocument(Request(), ""));
  EXPECT_EQ(result.Value("UUID").AsString(), "C-NEW");  // the first data value, not the table UUID

  EXPECT_THAT(central.Methods(), ElementsAre("GL_GetDateTime", "CFDi_CreateDocument", "GL_AskForAsynchronousRequest",
                                             "GL_AskForAsynchronousRequest", "GL_AskForAsynchronousRequest",
                                             "GL_ConfirmAsynchronousRequest"));
  const ScriptedCentral::Call create = central.CallsOf("CFDi_CreateDocument").at(0);
  const std::string requestUUID = create.params.at(1).AsString();
  // 36 characters is the length of a hyphenated textual UUID, which shows the request UUID is
  // generated rather than left empty.
  EXPECT_EQ(requestUUID.size(), 36u);
  DataSet sent = Rows(create.params.at(2));
  EXPECT_EQ(FormatDateTimeMs(sent.Value("StartRequestDate").AsDateTime()), "2026-03-04 05:06:07.000");
  EXPECT_EQ(sent.Value("SourceIdentifier").AsString(), "CFT-S1");
  // Each ask and the confirmation must carry the request UUID sent as the second parameter of
  // CFDi_CreateDocument, and every call, create included, uses the 45000 ms default.
  for (const auto& call : central.calls) {
    if (call.method == "GL_AskForAsynchronousRequest" || call.method == "GL_ConfirmAsynchronousRequest") {
      EXPECT_EQ(call.params.at(0).AsString(), requestUUID);
    }
    EXPECT_EQ(call.timeoutMs, 45000) << call.method;  // store option 506 is not set
  }
}

// Passing an earlier request UUID skips the clock and the create call entirely, and the 1500 set
// in store option 506 becomes the timeout of each call.
TEST_P(CFDiTest, ResumingAnEarlierRequestSendsNothingAgain) {
  SetStoreOption(506, "1500");
  CFDi().CreateCFDiDocument(Request(), "REQ-EARLIER");
  EXPECT_THAT(central.Methods(), ElementsAre("GL_AskForAsynchronousRequest", "GL_ConfirmAsynchronousRequest"));
  EXPECT_EQ(central.calls[0].params.at(0).AsString(), "REQ-EARLIER");
  EXPECT_EQ(central.calls[0].timeoutMs, 1500);
}

// The script alternates plain time-out exceptions (even calls) with connection errors (odd calls);
// they add up to one failure count, and the sixth ends the wait.
TEST_P(CFDiTest, TheSixthCommunicationFailureEndsTheWaitWithTheRequestUUID) {
  int asked = 0;
  central.Answer("GL_AskForAsynchronousRequest", [&](const VariantArray&) -> Variant {
    // Transport failures and time-outs count alike.
    if (++asked % 2 == 0) throw Exception("Socket read: Connection timed out after 1500 ms (Timeout)");
    throw ERemoteConnectionError("http://central/rpc: Failed to connect");
  });
  const EBusinessRuleException e = Refusal([&] { CFDi().CreateCFDiDocument(Request(), "REQ-7"); });
  // The refusal carries code -102, with the resumed request UUID as its data so the caller can
  // resume later; no confirmation is attempted.
  EXPECT_EQ(e.Code(), -102);
  EXPECT_EQ(e.Data(), "REQ-7");
  EXPECT_EQ(e.Msg(), "Error in communication");
  EXPECT_EQ(asked, 6);
  EXPECT_TRUE(central.CallsOf("GL_ConfirmAsynchronousRequest").empty());
}

// Unlike transport failures, an EServerMethodError is passed through unchanged after a single ask,
// even when its text mentions a timeout.
TEST_P(CFDiTest, TheCentralServersOwnErrorEndsTheWaitAtOnce) {
  const std::vector<std::string> errors = {"Remote error: request timeout in the stamping service",
                                           "Access violation at address 0"};
  for (const std::string& error : errors) {
    // Calls are cleared so that each round's single-ask check counts only that round.
    central.calls.clear();
    central.Answer("GL_AskForAsynchronousRequest",
                   [&](const VariantArray&) -> Variant { throw EServerMethodError(error, -32000, "Exception"); });
    try {
      CFDi().CreateCFDiDocument(Request(), "REQ-8");
      ADD_FAILURE() << "no error";
    } catch (const EServerMethodError& e) {
      EXPECT_EQ(std::string(e.what()), error);
    }
    EXPECT_EQ(central.CallsOf("GL_AskForAsynchronousRequest").size(), 1u);
  }
}

// Store option 506 sets 20 ms per call, and the request never reports finished, so the wait must
// take at least 6 × 20 = 120 ms before the refusal.
TEST_P(CFDiTest, ARequestThatNeverFinishesEndsTheWaitAfterSixTimeOuts) {
  SetStoreOption(506, "20");
  FinishAfter(1000000);
  const auto start = std::chrono::steady_clock::now();
  const EBusinessRuleException e = Refusal([&] { CFDi().CreateCFDiDocument(Request(), ""); });
  EXPECT_EQ(e.Code(), -102);
  // With no earlier request UUID, the refusal's data is the UUID generated for
  // CFDi_CreateDocument.
  EXPECT_EQ(e.Data(), central.CallsOf("CFDi_CreateDocument").at(0).params.at(1).AsString());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
}

// A finished answer with a non-empty message fails with a plain Exception holding that message,
// not a business-rule refusal, and the confirmation is skipped.
TEST_P(CFDiTest, AFailedRequestRaisesTheCentralMessage) {
  central.Answer("GL_AskForAsynchronousRequest",
                 Variant(VariantArray{Variant("El RFC del receptor no es valido"), Variant(true)}));
  try {
    CFDi().CreateCFDiDocument(Request(), "");
    ADD_FAILURE() << "no error";
  } catch (const EBusinessRuleException& e) {
    ADD_FAILURE() << e.what();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "El RFC del receptor no es valido");
  }
  EXPECT_TRUE(central.CallsOf("GL_ConfirmAsynchronousRequest").empty());
}

// The first confirmation fails with a connection error and the second returns the array; the
// call's result is the array's second element.
TEST_P(CFDiTest, TheConfirmationIsTriedOnceMoreOnANewSession) {
  int confirmations = 0;
  central.Answer("GL_ConfirmAsynchronousRequest", [&](const VariantArray&) -> Variant {
    if (++confirmations == 1) throw ERemoteConnectionError("cut short");
    return Variant(VariantArray{Variant("C-9"), Variant("the document"), Variant::Null()});
  });
  EXPECT_EQ(CFDi().CreateCFDiDocument(Request(), "REQ-9").AsString(), "the document");
  EXPECT_EQ(confirmations, 2);

  // When the retry also fails, the connection error reaches the caller, so the confirmation is
  // tried at most twice.
  central.Answer("GL_ConfirmAsynchronousRequest",
                 [&](const VariantArray&) -> Variant { throw ERemoteConnectionError("still cut short"); });
  EXPECT_THROW(CFDi().CreateCFDiDocument(Request(), "REQ-9"), ERemoteConnectionError);
}

//! The central side of the register's global invoice: CFT-S3 invoiced as A-9 (C-3); the
//! remote service made C-3 and C-ORPHAN for the register (central ID 44).
void ScriptGlobalInvoice(ScriptedCentral& central) {
  // The script tells queries apart by SQL substrings: the linked-sales query, the register lookup,
  // and the query for documents the remote service made. Anything else gets an empty UUID/Folio
  // result.
  central.Answer("GL_OpenQuery", [](const VariantArray& params) {
    const std::string sql = params.at(0).AsString();
    // CFT-ELSEWHERE has no local sale, so only CFT-S3 can be linked from this answer.
    if (sql.find("CFDiR.TableUUID") != std::string::npos)
      return RowsPacket({"SaleDocumentUUID", "CFDiDocument.UUID", "CFDiDocument.Serial", "CFDiDocument.Folio"},
                        {{Variant("CFT-S3"), Variant("C-3"), Variant("A"), Variant("9")},
                         {Variant("CFT-ELSEWHERE"), Variant("C-X"), Variant("A"), Variant("10")}});
    if (sql.find("FROM Register") != std::string::npos) return RowsPacket({"#ID"}, {{Variant(44.0)}});
    if (sql.find("SourceAPP") != std::string::npos)
      return RowsPacket({"UUID"}, {{Variant("C-3")}, {Variant("C-ORPHAN")}});
    return RowsPacket({"UUID", "Folio"}, {});
  });
}

// For the income side, CFT-S2 (negative total), CFT-S3 (linked here), CFT-S4 (status 2) and CFT-S5
// (has C-5) are left out, leaving S1, S6 and S7.
TEST_P(CFDiTest, GlobalInvoiceLinksInvoicedSalesCancelsOrphansAndListsTheRest) {
  ScriptGlobalInvoice(central);
  Variant sales, lines, payments;
  CFDi().GetSaleDocumentsToCFDi(kRegister, true, sales, lines, payments);

  EXPECT_EQ(ColumnTexts(sales, "UUID"), (std::vector<std::string>{"CFT-S1", "CFT-S6", "CFT-S7"}));
  EXPECT_EQ(ColumnTexts(lines, "UUID"), (std::vector<std::string>{"CFT-L1", "CFT-L3"}));
  EXPECT_EQ(ColumnTexts(lines, "Item.Description"), (std::vector<std::string>{"Patines", "No visible"}));
  EXPECT_EQ(ColumnTexts(lines, "Unit.Name"), (std::vector<std::string>{"Pieza", "Pieza"}));
  // One row per payment form, the largest first.
  EXPECT_EQ(ColumnTexts(payments, "TenderType.CFDiValue"), (std::vector<std::string>{"99", "01"}));
  EXPECT_EQ(ColumnTexts(payments, "SaleDocumentPayment.Amount"), (std::vector<std::string>{"120", "100"}));

  // The folio written locally joins the central serial and folio with a hyphen: "A" and "9" give
  // "A-9".
  const DataSet linked =
      Cnn().SelectDataSet("SELECT [CFDiDocumentUUID], [CFDiDocumentFolio] FROM [SaleDocument] WHERE [UUID]='CFT-S3'");
  EXPECT_EQ(linked.Row(0)[0].AsString(), "C-3");
  EXPECT_EQ(linked.Row(0)[1].AsString(), "A-9");
  // Linking queues one SALEDOCUMENT change row for CFT-S3.
  EXPECT_EQ(
      Cnn().ExecuteScalar("SELECT COUNT(*) FROM [Sync] WHERE [UUID]='CFT-S3' AND [TableName]='SALEDOCUMENT'").AsInt(),
      1);
  ASSERT_EQ(central.CallsOf("CFDi_CancelDocument").size(), 1u);
  EXPECT_EQ(central.CallsOf("CFDi_CancelDocument")[0].params.at(1).AsString(), "C-ORPHAN");
  // The third query (index 2) looks for the remote service's documents, using the register's
  // central ID 44 from the second query.
  EXPECT_THAT(
      central.CallsOf("GL_OpenQuery").at(2).params[0].AsString(),
      HasSubstr("RegisterID=44 AND DocumentStatusID IN (10, 1) AND SourceAPP = 'Kelm.Zant.Erp.Remote.Service'"));

  // The credit side: returns only; its origin's CFDi comes along.
  CFDi().GetSaleDocumentsToCFDi(kRegister, false, sales, lines, payments);
  EXPECT_EQ(ColumnTexts(sales, "UUID"), (std::vector<std::string>{"CFT-S2"}));
  EXPECT_EQ(ColumnTexts(sales, "OriginCFDiDocumentUUID"), (std::vector<std::string>{"C-5"}));
  EXPECT_EQ(ColumnTexts(payments, "SaleDocumentPayment.Amount"), (std::vector<std::string>{"-50"}));
}

// Global option 21746 set to '1' empties the list, since each of S1, S6 and S7 has at least one
// payment in tender 92, S1 only partly.
TEST_P(CFDiTest, GlobalInvoiceCanLeaveOutSalesPaidOnAccount) {
  ScriptGlobalInvoice(central);
  Cnn().Execute(
      "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) VALUES "
      "('CFT-21746', 21746, '1')");
  Variant sales, lines, payments;
  CFDi().GetSaleDocumentsToCFDi(kRegister, true, sales, lines, payments);
  EXPECT_TRUE(ColumnTexts(sales, "UUID").empty());
}

// The answer has TableUUID instead of SaleDocumentUUID, so the call fails before any sale is
// linked or any orphan cancelled.
TEST_P(CFDiTest, AnAnswerOfTheWrongShapeChangesNothing) {
  central.Answer("GL_OpenQuery", RowsPacket({"TableUUID", "UUID"}, {{Variant("CFT-S3"), Variant("C-3")}}));
  Variant sales, lines, payments;
  try {
    CFDi().GetSaleDocumentsToCFDi(kRegister, true, sales, lines, payments);
    ADD_FAILURE() << "accepted";
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("lacks the column SaleDocumentUUID"));
  }
  // COALESCE makes CFT-S2's empty text and the NULLs count alike as no CFDi.
  EXPECT_EQ(Cnn()
                .ExecuteScalar("SELECT COUNT(*) FROM [SaleDocument] WHERE [UUID] LIKE 'CFT-%' AND "
                               "COALESCE([CFDiDocumentUUID],'')<>''")
                .AsInt(),
            1);  // CFT-S5 only
  EXPECT_TRUE(central.CallsOf("CFDi_CancelDocument").empty());
}

TEST_P(CFDiTest, OnAccountSalesNeedTheirOwnCFDiUnlessTheCentralServerHasOne) {
  // Only the query naming CFT-S7 finds a central document, C-7 with folio B-77, so S7 is linked
  // locally and dropped from the list, while S1 and S6 remain.
  central.Answer("GL_OpenQuery", [](const VariantArray& params) {
    if (params.at(0).AsString().find("'CFT-S7'") != std::string::npos)
      return RowsPacket({"UUID", "Folio"}, {{Variant("C-7"), Variant("B-77")}});
    return RowsPacket({"UUID", "Folio"}, {});
  });
  Variant sales;
  CFDi().GetSaleDocumentsOnAccountWithoutCFDi(kRegister, sales);
  EXPECT_THAT(ColumnTexts(sales, "UUID"), UnorderedElementsAre("CFT-S1", "CFT-S6"));
  EXPECT_THAT(ColumnTexts(sales, "Folio"), UnorderedElementsAre("F01", "F06"));
  const DataSet linked =
      Cnn().SelectDataSet("SELECT [CFDiDocumentUUID], [CFDiDocumentFolio] FROM [SaleDocument] WHERE [UUID]='CFT-S7'");
  EXPECT_EQ(linked.Row(0)[0].AsString(), "C-7");
  EXPECT_EQ(linked.Row(0)[1].AsString(), "B-77");
  // CFT-S4 is cancelled and S5 and S7 now have CFDi; S2's empty CFDi UUID still counts, giving
  // four.
  EXPECT_EQ(CFDi().GetCountSaleDocumentsToCFDi(kRegister), 4);  // S1, S2, S3, S6
}

TEST_P(CFDiTest, RelaysAndLocalParsedRecords) {
  central.Answer("CFDi_GetXMLParseDocument", Variant(VariantArray{Variant("header"), Variant("detail")}));
  // The stale value shows that both output parameters are overwritten by the relayed answer's two
  // elements.
  Variant header = Variant("stale"), detail;
  CFDi().RetriveCFDiXMLParseRecord("C-1", header, detail);
  EXPECT_EQ(header.AsString(), "header");
  EXPECT_EQ(detail.AsString(), "detail");

  // A value of option 506 that is not a number falls back to the 45000 ms default.
  SetStoreOption(506, "abc");
  CFDi().CancelCFDiDocument("C-2");
  EXPECT_EQ(central.CallsOf("CFDi_CancelDocument").at(0).timeoutMs, 45000);
  EXPECT_EQ(central.CallsOf("CFDi_CancelDocument")[0].params.at(1).AsString(), "C-2");

  // Deleting by the CFDi UUID C-DEL removes header CFT-H1 with both its details, leaving CFT-H2
  // and its detail CFT-D3.
  CFDi().DeleteCFDiXMLParseRecord("C-DEL");
  EXPECT_EQ(ColumnTexts(Cnn().Select("SELECT [UUID] FROM [CFDiParseXMLDetail] WHERE [UUID] LIKE 'CFT-%'"), "UUID"),
            (std::vector<std::string>{"CFT-D3"}));
  EXPECT_EQ(ColumnTexts(Cnn().Select("SELECT [UUID] FROM [CFDiParseXMLHeader] WHERE [UUID] LIKE 'CFT-%'"), "UUID"),
            (std::vector<std::string>{"CFT-H2"}));
}

// Runs every test of the fixture once per database parameter.
INSTANTIATE_POS_TEST(CFDiTest);

}  // namespace
}  // namespace zant::test
