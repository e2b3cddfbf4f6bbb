/*
 * Tests TPOSSaleLineEffects, the per-line effects of saving a sale. Those effects are store
 * credits for gift certificate and bonus lines, virtual wallets created through the central server
 * or updated locally, a cashless top-up finalised centrally, dispatches split by a store option,
 * operations on hold closed, and limited-offer unit counters. Each test builds an effects object
 * from Rid() and either NoCentral() or a FakeCentral link, calls effect methods on rows built with
 * NewRow or Line, then reads the written tables and the Sync queue back. The fixture seeds its own
 * item types, items, tenders, wallets and folio counters inside an uncommitted write scope, so
 * every row written here goes away on teardown. Rows written by the effects expect user 7, while
 * lines carry user 9, which shows which fields come from the line and which do not.
 */
#include "pos/sale_line_effects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "central/rpc_client.h"
#include "common/date_time.h"
#include "common/util.h"
#include "pos/pos_fixture.h"
#include "service/write_pattern.h"
#include "support/capturing_logger.h"

namespace zant::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Item types, items, tenders, wallets and folio counters of these tests (IDs 9000-9999,
// UUIDs "SLE-..."). Item 9107 is an ordinary item dispatched by combination.
constexpr int kGiftItem = 9101;
// Item of type 'D', the one dispatched by its item type in the dispatch tests.
constexpr int kDispatchItem = 9105;
// Item of type 'P' with no dispatch flag: neither a gift certificate nor dispatched, the negative
// case in several tests.
constexpr int kPlainItem = 9106;
constexpr int kCombinationItem = 9107;
// Tender whose type code is 'VW', the only tender the wallet payment test expects to spend from a
// wallet.
constexpr int kWalletTender = 9601;
// Tenders coded 'EF' and with a null code, both expected to leave wallets untouched.
constexpr int kCashTender = 9602;
constexpr int kUncodedTender = 9603;

using Values = std::initializer_list<std::pair<const char*, Variant>>;

// clang-format off
const std::vector<std::string> kSeedStatements = {
    "INSERT INTO [ItemType] ([ID], [UUID], [Code]) VALUES (9001, 'SLE-IT-1', 'GC'), (9002, 'SLE-IT-2', 'VW'), "
    "(9003, 'SLE-IT-3', 'VWG'), (9004, 'SLE-IT-4', 'VWA'), (9005, 'SLE-IT-5', 'D'), (9006, 'SLE-IT-6', 'P')",
    "INSERT INTO [Item] ([ID], [UUID], [ItemTypeID], [ToDispatchCombination]) VALUES "
    "(9101, 'SLE-I-1', 9001, 0), (9102, 'SLE-I-2', 9002, 0), (9103, 'SLE-I-3', 9003, 0), (9104, 'SLE-I-4', 9004, 0), "
    "(9105, 'SLE-I-5', 9005, 0), (9106, 'SLE-I-6', 9006, 0), (9107, 'SLE-I-7', 9006, 1)",
    "INSERT INTO [TenderType] ([ID], [UUID], [Code]) VALUES (9601, 'SLE-TT-1', 'VW'), (9602, 'SLE-TT-2', 'EF'), "
    "(9603, 'SLE-TT-3', NULL)",
    "INSERT INTO [VirtualWallet] ([ID], [UUID], [IdCard], [Earned], [Used], [Balance]) VALUES "
    "(9501, 'SLE-W-1', 'CARD-1', 10, 5, 30), (9502, 'SLE-W-2', '', 0, 0, 40)",
    // The prefixes must not show in the credits' folios.
    "INSERT INTO [Folio] ([ID], [UUID], [StoreID], [DocumentTypeID], [Number], [Length], [Prefix], "
    "[OverrideParentID]) VALUES (9901, 'SLE-F-33', 1, 33, 41, 0, 'X', 0), (9902, 'SLE-F-84', 1, 84, 7, 3, 'Z', 0)",
};
// clang-format on

//! Every test runs inside one write transaction that is never committed, as the sale save
//! calls the effects; the rollback puts the shared database back.
class SaleLineEffectsTest : public PosTest {
 protected:
  // The write scope opens before seeding so the seed rows join the same uncommitted transaction; a
  // skipped test opens and seeds nothing.
  void SetUp() override {
    PosTest::SetUp();
    if (IsSkipped()) return;
    write = std::make_unique<TWriteScope>(Cnn());
    for (const std::string& statement : kSeedStatements) Cnn().Execute(statement);
  }

  // Releases the write scope, and with it the seed and test rows, before the base teardown runs.
  void TearDown() override {
    write.reset();
    PosTest::TearDown();
  }

  //! A new row of the table (not stored) with a new UUID and the given values, others null.
  static DataSet NewRow(const std::string& table, Values values) {
    // WHERE 1=0 returns no rows but carries the table's full column layout, so the appended row
    // has every column, null unless set here.
    DataSet row = Cnn().SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
    row.Append();
    // The UUID is set before the values, so a "UUID" entry in values overrides the generated one,
    // as the dispatch and offer tests need.
    row.SetValue("UUID", TUtil::NewUUID());
    for (const auto& [field, value] : values) row.SetValue(field, value);
    // Post only finishes the edit in the dataset; nothing is stored until InsertRow or the code
    // under test writes it.
    row.Post();
    return row;
  }

  static void InsertRow(const std::string& table, Values values) { Cnn().Insert(table, NewRow(table, values)); }

  //! A sale line by user 9 of sale "SLE-SD" with the given values on top.
  static DataSet Line(Values values) {
    // Defaults give every line sale "SLE-SD", user 9 and quantity 1; the loop below then overrides
    // any of them, e.g. Quantity 2 in the gift certificate test.
    DataSet line =
        NewRow("SaleDocumentDetail",
               {{"SaleDocumentUUID", "SLE-SD"}, {"CreationUserID", 9}, {"LastUpdateUserID", 9}, {"Quantity", 1}});
    for (const auto& [field, value] : values) line.SetValue(field, value);
    line.Post();
    return line;
  }

  // Positions on the first row so single-row results can be checked through Value directly.
  static DataSet Read(const std::string& sql, const VariantArray& values = {}) {
    DataSet rows = Cnn().SelectDataSet(sql, values);
    rows.First();
    return rows;
  }

  //! Sync rows of a table's row.
  static int Queued(const std::string& table, const std::string& uuid) {
    // Counts rather than tests for existence, so a row queued twice shows as 2; the
    // operations-on-hold test relies on this to see one queue entry per operation.
    return TUtil::VarToInt(
        Cnn().ExecuteScalar("SELECT COUNT(*) FROM [Sync] WHERE [TableName]={0:su} AND [UUID]={1:s}", {table, uuid}));
  }

  static void SetOption(const std::string& table, int optionID, const std::string& value) {
    // Deleting first leaves exactly one row for the option however often it is set, so a test can
    // change the value midway as the cashless test does.
    Cnn().Execute("DELETE FROM [" + table + "] WHERE [ConfigurationOptionDefinitionID]={0}", VariantArray{optionID});
    DataSet row = NewRow(table, {{"ConfigurationOptionDefinitionID", optionID}, {"Val", value}});
    // Only tables with a StoreID column get store 1, the store every expectation in this file
    // reads back.
    if (row.FindField("StoreID") >= 0) row.SetValue("StoreID", 1);
    row.Post();
    Cnn().Insert(table, row);
  }

  static void ExpectFields(const DataSet& row, const std::vector<std::pair<const char*, std::string>>& expected) {
    // CellText gives "" for null and for empty alike, so null checks elsewhere use IsNull; the
    // streamed field name tells which field failed.
    for (const auto& [field, text] : expected) EXPECT_EQ(CellText(row.Value(field)), text) << field;
  }

  // Owns the open transaction for the whole test; reset in TearDown.
  std::unique_ptr<TWriteScope> write;
};

// ---- store credits ----------------------------------------------------------------------------

TEST_P(SaleLineEffectsTest, GiftCertificateLineIssuesOneCreditForItsOriginalPrice) {
  TPOSSaleLineEffects effects(Rid(), NoCentral());
  // Three lines go in but only the first has an item of type 'GC'; the plain-item line and the
  // null-item line must issue nothing, which the RecordCount of 1 checks.
  effects.IssueGiftCertificateCredit(Line({{"ItemID", kGiftItem},
                                           {"Quantity", 2},
                                           {"OriginalPrice", 150.5},
                                           {"Price", 99},
                                           {"Serial", "GC-77"},
                                           {"ItemCode", "REGALO"}}),
                                     "CU-1");
  effects.IssueGiftCertificateCredit(Line({{"ItemID", kPlainItem}, {"OriginalPrice", 10}}), "CU-1");
  effects.IssueGiftCertificateCredit(Line({{"ItemID", Variant::Null()}, {"OriginalPrice", 10}}), "CU-1");

  const DataSet credit = Read("SELECT * FROM [StoreCredit] WHERE [SaleDocumentUUID]='SLE-SD'");
  ASSERT_EQ(credit.RecordCount(), 1u);
  // Issued and Balance are the OriginalPrice 150.5, neither Price 99 nor 2 × 150.5 for the
  // quantity, so one credit covers the whole line. The folio "CR1-41" is built from store 1 and
  // counter number 41, without the counter's prefix 'X'.
  ExpectFields(credit, {{"ID", "-1"},
                        {"Folio", "CR1-41"},
                        {"Issued", "150.5"},
                        {"Used", "0"},
                        {"Balance", "150.5"},
                        {"IdCard", "GC-77"},
                        {"ItemCode", "REGALO"},
                        {"CustomerUUID", "CU-1"},
                        {"StoreID", "1"},
                        {"DocumentTypeID", "33"},
                        {"DocumentStatusID", "3"},
                        {"ErpSendStatusID", "1"},
                        {"RecordStatusID", "1"},
                        {"CreationUserID", "9"},
                        {"LastUpdateUserID", "9"},
                        {"Penalty", ""},
                        {"LayawayDocumentUUID", ""}});
  // The credit expires 365 days after today; CreationDate only has to fall within an hour of now.
  EXPECT_EQ(credit.Value("ExpirationDate").AsDateTime(), Today() + 365);
  EXPECT_NEAR(credit.Value("CreationDate").AsDateTime(), Now(), 1.0 / 24);
  // 36 characters is the hyphenated textual UUID length, so a fresh UUID was generated for the
  // credit.
  EXPECT_EQ(credit.Value("UUID").AsString().size(), 36u);
  EXPECT_EQ(Queued("StoreCredit", credit.Value("UUID").AsString()), 1);
  // The folio counter is consumed: 41 was used, so 42 is stored for the next credit.
  EXPECT_EQ(CellText(Cnn().ExecuteScalar("SELECT [Number] FROM [Folio] WHERE [ID]=9901")), "42");
}

TEST_P(SaleLineEffectsTest, ItemTypeCodesReadTogetherServeTheLinesAsReadOneByOne) {
  // Five lines in one dataset: gift (20), then plain, unknown item 9999, null item and gift (10),
  // each of the appended ones with OriginalPrice 10.
  DataSet lines = Line({{"ItemID", kGiftItem}, {"OriginalPrice", 20}});
  for (const Variant& item : {Variant(kPlainItem), Variant(9999), Variant::Null(), Variant(kGiftItem)}) {
    lines.Append();
    lines.SetValue("UUID", TUtil::NewUUID());
    lines.SetValue("SaleDocumentUUID", "SLE-SD");
    lines.SetValue("ItemID", item);
    lines.SetValue("OriginalPrice", 10);
    lines.Post();
  }
  TPOSSaleLineEffects effects(Rid(), NoCentral());
  // Item type codes are loaded for the whole dataset at once; the per-line calls after this must
  // run no query against ItemType, which the captured debug SQL checks.
  effects.ReadItemTypeCodes(lines);

  TLogCapture log;
  // Debug SQL logging is on only around the loop, so the bulk read above is not captured.
  SetSQLDebug(true);
  // The dataset itself serves as the current line, moved along by First and Next.
  for (lines.First(); !lines.Eof(); lines.Next()) effects.IssueGiftCertificateCredit(lines, "CU-1");
  SetSQLDebug(false);
  for (const std::string& sql : log.Lines(TLogLevel::llDebug)) EXPECT_THAT(sql, Not(HasSubstr("ItemType"))) << sql;
  // The two gift certificate lines, and only they, issued a credit.
  EXPECT_EQ(ColumnTexts(Cnn().Select("SELECT [Issued] FROM [StoreCredit] WHERE [SaleDocumentUUID]='SLE-SD' "
                                     "ORDER BY [Issued]"),
                        "Issued"),
            (std::vector<std::string>{"10", "20"}));
}

TEST_P(SaleLineEffectsTest, BonusCreditIsSpentAtOnceAndTiedToTheBonusSale) {
  TPOSSaleLineEffects effects(Rid(), NoCentral());
  // The input is a StoreCreditUsed row, not a sale line: its StoreCreditUUID becomes the credit's
  // UUID, and its Amount becomes both Issued and Used, so Balance starts at 0.
  effects.CreateBonusStoreCredit(NewRow("StoreCreditUsed", {{"StoreCreditUUID", "SLE-SC-B"}, {"Amount", 80.25}}),
                                 "SLE-BONUS-SD", "CU-1");

  const DataSet credit = Read("SELECT * FROM [StoreCredit] WHERE [UUID]='SLE-SC-B'");
  ASSERT_EQ(credit.RecordCount(), 1u);
  // Unlike the gift credit, ID is 0 and the sale is the bonus sale UUID passed in. The folio comes
  // from counter 9902, whose number 7 is padded to its Length 3 as "007", with prefix 'Z' left
  // out. Users are 7 because no sale line supplies them.
  ExpectFields(credit, {{"ID", "0"},
                        {"SaleDocumentUUID", "SLE-BONUS-SD"},
                        {"Folio", "NC1-007B"},
                        {"Issued", "80.25"},
                        {"Used", "80.25"},
                        {"Balance", "0"},
                        {"IdCard", ""},
                        {"ItemCode", ""},
                        {"CustomerUUID", "CU-1"},
                        {"StoreID", "1"},
                        {"DocumentTypeID", "84"},
                        {"DocumentStatusID", "6"},
                        {"ErpSendStatusID", "1"},
                        {"RecordStatusID", "1"},
                        {"CreationUserID", "7"},
                        {"LastUpdateUserID", "7"}});
  // CellText cannot tell null from empty, so IdCard's null is checked on its own.
  EXPECT_TRUE(credit.Value("IdCard").IsNull());
  EXPECT_EQ(credit.Value("ExpirationDate").AsDateTime(), Today() + 365);
  EXPECT_EQ(Queued("StoreCredit", "SLE-SC-B"), 1);
}

// ---- wallets and the cashless top-up ----------------------------------------------------------

TEST_P(SaleLineEffectsTest, WalletCardCreatesTheWalletCentrallyAndKeepsAnUnqueuedCopy) {
  // Each wallet item type gets its own document type: 'VW' 16, 'VWG' 92, 'VWA' 93.
  const std::vector<std::tuple<int, int, int>> cards = {
      // item, document type, central wallet ID
      {9102, 16, 7001},
      {9103, 92, 7002},
      {9104, 93, 7003},
  };
  for (const auto& [item, documentType, walletID] : cards) {
    SCOPED_TRACE(item);
    FakeCentral central;
    // The fake central answers with the wallet ID and an operation text; IssueVirtualWallet
    // returns that second element.
    central.answer = VariantArray{walletID, "OP-" + std::to_string(walletID)};
    TPOSSaleLineEffects effects(Rid(), central.Link());
    const std::string serial = "CARD-" + std::to_string(walletID);

    EXPECT_EQ(effects.IssueVirtualWallet(Line({{"ItemID", item}, {"Serial", serial}, {"ItemCode", "MONEDERO"}})),
              "OP-" + std::to_string(walletID));

    // Exactly one central call, carrying a store row and a one-row wallet set in which the wallet
    // goes out with ID -1.
    ASSERT_EQ(central.calls.size(), 1u);
    EXPECT_EQ(central.calls[0].method, "POS_SaveVirtualWallet");
    ASSERT_EQ(central.calls[0].params.size(), 2u);
    EXPECT_EQ(CellText(Rows(central.calls[0].params[0]).Value("StoreID")), "1");
    const DataSet sent = Rows(central.calls[0].params[1]);
    ASSERT_EQ(sent.RecordCount(), 1u);
    ExpectFields(sent, {{"ID", "-1"}, {"IdCard", serial}, {"DocumentTypeID", std::to_string(documentType)}});

    // The local copy takes the ID from the central answer and keeps the UUID that was sent, so
    // both sides hold the same wallet; it starts at status 1, level 1 and zero amounts.
    const DataSet local = Read("SELECT * FROM [VirtualWallet] WHERE [IdCard]={0:s}", {serial});
    ASSERT_EQ(local.RecordCount(), 1u);
    ExpectFields(local, {{"ID", std::to_string(walletID)},
                         {"UUID", sent.Value("UUID").AsString()},
                         {"DocumentTypeID", std::to_string(documentType)},
                         {"ItemCode", "MONEDERO"},
                         {"VirtualWalletStatusID", "1"},
                         {"PriorVirtualWalletStatusID", "0"},
                         {"VirtualWalletLevelID", "1"},
                         {"Earned", "0"},
                         {"Used", "0"},
                         {"Balance", "0"},
                         {"Purchased", "0"},
                         {"Adjustment", "0"},
                         {"ErpSendStatusID", "1"},
                         {"CreationUserID", "9"},
                         {"LastUpdateUserID", "9"}});
    // The local wallet is not queued in Sync, since it was saved centrally.
    EXPECT_EQ(Queued("VirtualWallet", local.Value("UUID").AsString()), 0);
  }

  TPOSSaleLineEffects effects(Rid(), NoCentral());
  // A gift certificate item is not a wallet card, so the result is empty.
  EXPECT_EQ(effects.IssueVirtualWallet(Line({{"ItemID", kGiftItem}, {"Serial", "NOT-A-CARD"}})), "");
}

TEST_P(SaleLineEffectsTest, WalletEarningsGoToAKnownLocalWalletOnly) {
  // Only a positive amount to an existing wallet ID changes it: 10 + 2.5 gives Earned 12.5 and 30
  // + 2.5 gives Balance 32.5. ID 0, zero earned and unknown ID 9999 all leave 10 and 30, and Used
  // stays 5 in every case.
  const std::vector<std::tuple<int, double, std::string, std::string>> cases = {
      // wallet ID, earned, Earned after, Balance after (from 10 and 30)
      {9501, 2.5, "12.5", "32.5"},
      {0, 2.5, "10", "30"},
      {9501, 0, "10", "30"},
      {9999, 2.5, "10", "30"},
  };
  for (const auto& [walletID, earned, earnedAfter, balanceAfter] : cases) {
    SCOPED_TRACE(std::to_string(walletID) + " earns " + std::to_string(earned));
    // The earned amount comes from the line's VirtualWalletEarned; the wallet ID is passed
    // separately, not read from the line.
    TPOSSaleLineEffects(Rid(), NoCentral()).AddVirtualWalletEarned(walletID, Line({{"VirtualWalletEarned", earned}}));
    const DataSet wallet = Read("SELECT * FROM [VirtualWallet] WHERE [UUID]='SLE-W-1'");
    ExpectFields(wallet, {{"Earned", earnedAfter}, {"Balance", balanceAfter}, {"Used", "5"}});
    // Restores the wallet and clears LastUpdateUserID, so each case starts from 10 and 30 and the
    // check below sees only a user the effect wrote.
    Cnn().Execute("UPDATE [VirtualWallet] SET [Earned]=10, [Balance]=30, [LastUpdateUserID]=NULL WHERE [ID]=9501");
  }
  // A final earning after the reset shows the update writes LastUpdateUserID 7; the wallet is
  // never queued and the unknown ID never creates a row.
  TPOSSaleLineEffects(Rid(), NoCentral()).AddVirtualWalletEarned(9501, Line({{"VirtualWalletEarned", 1}}));
  EXPECT_EQ(CellText(Cnn().ExecuteScalar("SELECT [LastUpdateUserID] FROM [VirtualWallet] WHERE [ID]=9501")), "7");
  EXPECT_EQ(Queued("VirtualWallet", "SLE-W-1"), 0);
  EXPECT_EQ(TUtil::VarToInt(Cnn().ExecuteScalar("SELECT COUNT(*) FROM [VirtualWallet] WHERE [ID]=9999")), 0);
}

TEST_P(SaleLineEffectsTest, WalletTenderSpendsFromTheWalletNamedByTheReference) {
  // The wallet is found by matching the payment's Reference to IdCard, and only for the tender
  // coded 'VW'. An amount of 100 against a balance of 30 is still taken, leaving Used 105 and
  // Balance -70. An empty reference does not pick the wallet whose IdCard is ''.
  const std::vector<std::tuple<const char*, int, std::string, double, double>> cases = {
      // case, tender, reference, amount, taken from CARD-1 (Used 5, Balance 30)
      {"wallet tender", kWalletTender, "CARD-1", 12, 12},
      {"balance not checked", kWalletTender, "CARD-1", 100, 100},
      {"unknown wallet", kWalletTender, "CARD-404", 12, 0},
      {"other tender", kCashTender, "CARD-1", 12, 0},
      {"tender without code", kUncodedTender, "CARD-1", 12, 0},
      {"unknown tender", 9999, "CARD-1", 12, 0},
      {"no reference", kWalletTender, "", 12, 0},
  };
  for (const auto& [name, tender, reference, amount, taken] : cases) {
    SCOPED_TRACE(name);
    TPOSSaleLineEffects(Rid(), NoCentral())
        .ApplyVirtualWalletPayment(
            NewRow("SaleDocumentPayment", {{"TenderTypeID", tender}, {"Reference", reference}, {"Amount", amount}}));
    // CellText of the computed sums keeps the expected text in the same format as the stored
    // amounts.
    ExpectFields(Read("SELECT * FROM [VirtualWallet] WHERE [UUID]='SLE-W-1'"),
                 {{"Used", CellText(5 + taken)}, {"Balance", CellText(30 - taken)}, {"Earned", "10"}});
    // The wallet without a card is never the one a payment names.
    ExpectFields(Read("SELECT * FROM [VirtualWallet] WHERE [UUID]='SLE-W-2'"), {{"Used", "0"}, {"Balance", "40"}});
    // Only Used and Balance of the first wallet can change, so only they are reset.
    Cnn().Execute("UPDATE [VirtualWallet] SET [Used]=5, [Balance]=30 WHERE [ID]=9501");
  }
  // Wallet payments change local balances only and queue nothing.
  EXPECT_EQ(Queued("VirtualWallet", "SLE-W-1"), 0);
}

TEST_P(SaleLineEffectsTest, CashlessTopUpItemIsFinalisedCentrally) {
  // Global option 23101 holds the item code of the top-up item; only a line whose ItemCode equals
  // it is finalised.
  SetOption("ConfigurationGlobalOption", 23101, "CASHLESS");
  FakeCentral central;
  TPOSSaleLineEffects effects(Rid(), central.Link());
  // 'OTRO' does not match the option, so only the second line reaches the central server.
  effects.FinalizeCashlessTopUp(Line({{"ItemCode", "OTRO"}, {"Serial", "SC-0"}, {"Price", 1}}));
  effects.FinalizeCashlessTopUp(
      Line({{"ItemCode", "CASHLESS"}, {"Serial", "SC-1"}, {"Price", 250.75}, {"SaleDocumentUUID", "SLE-SD-9"}}));

  ASSERT_EQ(central.calls.size(), 1u);
  EXPECT_EQ(central.calls[0].method, "POS_FinalizeStoreCreditCashless");
  ASSERT_EQ(central.calls[0].params.size(), 4u);
  // The call carries a store row whose Machine is "CAJA1", then the line's Serial, its
  // SaleDocumentUUID and its Price as the amount.
  EXPECT_EQ(CellText(Rows(central.calls[0].params[0]).Value("Machine")), "CAJA1");
  EXPECT_EQ(central.calls[0].params[1].AsString(), "SC-1");
  EXPECT_EQ(central.calls[0].params[2].AsString(), "SLE-SD-9");
  EXPECT_EQ(central.calls[0].params[3].AsDouble(), 250.75);

  // Without the option no line is the top-up item, not even one without an item code.
  SetOption("ConfigurationGlobalOption", 23101, "");
  TPOSSaleLineEffects(Rid(), NoCentral()).FinalizeCashlessTopUp(Line({{"ItemCode", ""}}));
}

TEST_P(SaleLineEffectsTest, RefusedCentralCallFailsTheEffect) {
  // With the option set, the cashless line below is the top-up item, so both effects reach the
  // central server.
  SetOption("ConfigurationGlobalOption", 23101, "CASHLESS");
  const std::vector<std::pair<const char*, std::function<void(TPOSSaleLineEffects&)>>> calls = {
      {"wallet",
       [](TPOSSaleLineEffects& e) {
         e.IssueVirtualWallet(Line({{"ItemID", 9102}, {"Serial", "CARD-X"}}));
       }},
      {"cashless",
       [](TPOSSaleLineEffects& e) {
         e.FinalizeCashlessTopUp(Line({{"ItemCode", "CASHLESS"}}));
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    FakeCentral central;
    // Every call to the fake throws, as a refused central call would.
    central.onCall = [] { throw EServerMethodError("Tarjeta ya registrada", -32000, "Exception"); };
    TPOSSaleLineEffects effects(Rid(), central.Link());
    // Passes only when the server error leaves the effect with its message intact; returning
    // normally is a failure.
    try {
      call(effects);
      ADD_FAILURE() << "no error";
    } catch (const EServerMethodError& error) {
      EXPECT_THAT(error.what(), HasSubstr("Tarjeta ya registrada"));
    }
    // The refused call was made once and not repeated.
    EXPECT_EQ(central.calls.size(), 1u);
  }
  // No local wallet is written when the central save fails.
  EXPECT_EQ(TUtil::VarToInt(Cnn().ExecuteScalar("SELECT COUNT(*) FROM [VirtualWallet] WHERE [IdCard]='CARD-X'")), 0);
}

// ---- dispatches -------------------------------------------------------------------------------

struct DispatchCase {
  const char* name;
  const char* unitsPerDispatch;                                          // store option 901; null: no option row
  std::vector<std::tuple<const char*, int, double, const char*>> lines;  // UUID, item, quantity, parent kit
  std::vector<std::vector<std::string>> dispatches;  // per dispatch in folio order: its lines, one per unit
};

TEST_P(SaleLineEffectsTest, DispatchLinesAreSplitByUnitsPerDispatch) {
  // With 2 per dispatch, 5 units become dispatches of 2, 2 and 1, while a missing, empty,
  // non-whole or zero option puts all units in one dispatch. Quantity 2.5 yields 2 unit rows. A
  // return yields one dispatch with no lines, and a sale of a plain item and a kit component
  // yields none. Combination item 9107 is dispatched despite its 'P' type, and kit components
  // (ParentKitUUID set) are left out.
  const std::vector<DispatchCase> cases = {
      {"5 units, 2 per dispatch", "2", {{"A", kDispatchItem, 5, ""}}, {{"A", "A"}, {"A", "A"}, {"A"}}},
      {"no limit", nullptr, {{"A", kDispatchItem, 5, ""}}, {{"A", "A", "A", "A", "A"}}},
      {"empty limit", "", {{"A", kDispatchItem, 3, ""}}, {{"A", "A", "A"}}},
      {"limit not a whole number", "2.5", {{"A", kDispatchItem, 3, ""}}, {{"A", "A", "A"}}},
      {"zero limit", "0", {{"A", kDispatchItem, 3, ""}}, {{"A", "A", "A"}}},
      {"whole units only", nullptr, {{"A", kDispatchItem, 2.5, ""}}, {{"A", "A"}}},
      {"a return", "2", {{"A", kDispatchItem, -3, ""}}, {std::vector<std::string>{}}},
      {"lines fill dispatches in order",
       "2",
       {{"A", kDispatchItem, 2, ""}, {"B", kCombinationItem, 3, ""}},
       {{"A", "A"}, {"B", "B"}, {"B"}}},
      {"not dispatched", "2", {{"A", kPlainItem, 3, ""}, {"K", kDispatchItem, 2, "SLE-KIT"}}, {}},
      {"kit component left out", nullptr, {{"A", kDispatchItem, 1, ""}, {"K", kDispatchItem, 2, "SLE-KIT"}}, {{"A"}}},
      // Returned units lower the total but take no slot: the sold units still get theirs.
      {"an exchange",
       "2",
       {{"R", kDispatchItem, -3, ""}, {"A", kDispatchItem, 5, ""}},
       {{"A", "A"}, {"A", "A"}, {"A"}}},
  };
  // Each case gets its own sale UUID and folio "F<n>", so rows from earlier cases never match its
  // query.
  int sale = 0;
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saleUUID = "SLE-DSD-" + std::to_string(++sale);
    // The option is cleared every case, because the null-limit cases need no row and SetOption
    // runs only when a value is given.
    Cnn().Execute("DELETE FROM [ConfigurationStoreOption] WHERE [ConfigurationOptionDefinitionID]=901");
    if (c.unitsPerDispatch) SetOption("ConfigurationStoreOption", 901, c.unitsPerDispatch);
    for (const auto& [uuid, item, quantity, kit] : c.lines)
      InsertRow("SaleDocumentDetail", {{"UUID", saleUUID + "-" + uuid},
                                       {"SaleDocumentUUID", saleUUID},
                                       {"ItemID", item},
                                       {"Quantity", quantity},
                                       {"ParentKitUUID", kit}});

    // The effect reads the sale's lines from the database, which is why they are inserted above
    // rather than passed.
    TPOSSaleLineEffects(Rid(), NoCentral()).CreateSaleDispatches(saleUUID, "F" + std::to_string(sale));

    std::map<std::string, std::vector<std::string>> found;
    // LEFT JOIN keeps a dispatch that has no detail rows, so the return's empty dispatch still
    // shows up as a folio.
    DataSet rows = Read(
        "SELECT D.[Folio], DD.[SaleDocumentDetailUUID] FROM [SaleDispatch] D "
        "LEFT JOIN [SaleDispatchDetail] DD ON DD.[SaleDispatchUUID]=D.[UUID] "
        "WHERE D.[SaleDocumentUUID]={0:s} ORDER BY D.[Folio], DD.[SaleDocumentDetailUUID]",
        {saleUUID});
    for (; !rows.Eof(); rows.Next()) {
      // operator[] creates the folio's entry even when its only row has a null detail, which gives
      // an empty list.
      auto& units = found[rows.Value("Folio").AsString()];
      if (!rows.Value("SaleDocumentDetailUUID").IsNull())
        units.push_back(rows.Value("SaleDocumentDetailUUID").AsString().substr(saleUUID.size() + 1));
    }
    std::map<std::string, std::vector<std::string>> expected;
    // The first dispatch keeps the folio passed and later ones append "-2", "-3"; e.g. the first
    // case expects F1, F1-2 and F1-3.
    for (std::size_t n = 0; n < c.dispatches.size(); ++n)
      expected["F" + std::to_string(sale) + (n == 0 ? "" : "-" + std::to_string(n + 1))] = c.dispatches[n];
    EXPECT_EQ(found, expected);
  }
}

TEST_P(SaleLineEffectsTest, DispatchRowsAreNewRecordsQueuedForUpload) {
  InsertRow("SaleDocumentDetail",
            {{"UUID", "SLE-DL-1"}, {"SaleDocumentUUID", "SLE-DSD"}, {"ItemID", kDispatchItem}, {"Quantity", 1}});
  // One line of one unit yields one dispatch under the folio passed in.
  TPOSSaleLineEffects(Rid(), NoCentral()).CreateSaleDispatches("SLE-DSD", "F-100");

  const DataSet dispatch = Read("SELECT * FROM [SaleDispatch] WHERE [SaleDocumentUUID]='SLE-DSD'");
  ASSERT_EQ(dispatch.RecordCount(), 1u);
  // The dispatch gets status 1 and user 7, not a line's user.
  ExpectFields(dispatch,
               {{"Folio", "F-100"}, {"DispatchStatusID", "1"}, {"CreationUserID", "7"}, {"LastUpdateUserID", "7"}});
  const std::string dispatchUUID = dispatch.Value("UUID").AsString();
  EXPECT_EQ(Queued("SaleDispatch", dispatchUUID), 1);

  const DataSet detail = Read("SELECT * FROM [SaleDispatchDetail] WHERE [SaleDispatchUUID]={0:s}", {dispatchUUID});
  ASSERT_EQ(detail.RecordCount(), 1u);
  // Each detail row stands for one unit, with ERP send status 5, no ERP date or document yet and
  // weight 0.
  ExpectFields(detail, {{"SaleDocumentDetailUUID", "SLE-DL-1"},
                        {"Quantity", "1"},
                        {"ErpSendStatusID", "5"},
                        {"ErpSendDate", ""},
                        {"ErpDocumentID", ""},
                        {"Weight", "0"},
                        {"CreationUserID", "7"},
                        {"LastUpdateUserID", "7"}});
  // CellText shows "" for null too, so ErpDocumentID's null is checked apart.
  EXPECT_TRUE(detail.Value("ErpDocumentID").IsNull());
  EXPECT_NEAR(detail.Value("LastUpdate").AsDateTime(), Now(), 1.0 / 24);
  // Both the dispatch and its detail are queued for upload.
  EXPECT_EQ(Queued("SaleDispatchDetail", detail.Value("UUID").AsString()), 1);
}

// ---- operations on hold -----------------------------------------------------------------------

TEST_P(SaleLineEffectsTest, OperationsOnHoldOfTheSaleAreClosedOnce) {
  // Sale SLE-OSD has two lines on operation 1, one on operation 2 (already status 7) and one line
  // without an operation; operation 3 hangs off another sale.
  for (const char* statement : {
           "INSERT INTO [OperationOnHold] ([UUID], [DocumentStatusID], [LastUpdateUserID]) VALUES "
           "('SLE-OH-1', 3, 1), ('SLE-OH-2', 7, 1), ('SLE-OH-3', 3, 1)",
           "INSERT INTO [OperationOnHoldDetail] ([UUID], [OperationOnHoldUUID]) VALUES "
           "('SLE-OHD-1A', 'SLE-OH-1'), ('SLE-OHD-1B', 'SLE-OH-1'), ('SLE-OHD-2', 'SLE-OH-2'), "
           "('SLE-OHD-3', 'SLE-OH-3')",
           "INSERT INTO [SaleDocumentDetail] ([UUID], [SaleDocumentUUID], [OperationOnHoldDetailUUID]) VALUES "
           "('SLE-L-1', 'SLE-OSD', 'SLE-OHD-1A'), ('SLE-L-2', 'SLE-OSD', 'SLE-OHD-1B'), "
           "('SLE-L-3', 'SLE-OSD', 'SLE-OHD-2'), ('SLE-L-4', 'SLE-OSD', NULL), ('SLE-L-5', 'SLE-OTHER', 'SLE-OHD-3')",
       })
    Cnn().Execute(statement);

  TPOSSaleLineEffects(Rid(), NoCentral()).CloseOperationsOnHold("SLE-OSD");

  // Operations reached through the sale's lines end at status 6 by user 7, whatever their status
  // was. Operation 1 is queued once despite its two lines, and operation 3 keeps status 3 and user
  // 1.
  const std::vector<std::tuple<const char*, const char*, const char*, int>> expected = {
      {"SLE-OH-1", "6", "7", 1},
      {"SLE-OH-2", "6", "7", 1},
      {"SLE-OH-3", "3", "1", 0},
  };
  for (const auto& [uuid, status, user, queued] : expected) {
    SCOPED_TRACE(uuid);
    ExpectFields(Read("SELECT * FROM [OperationOnHold] WHERE [UUID]={0:s}", {uuid}),
                 {{"DocumentStatusID", status}, {"LastUpdateUserID", user}});
    EXPECT_EQ(Queued("OperationOnHold", uuid), queued);
  }
}

// ---- limited offers ---------------------------------------------------------------------------

struct OfferCase {
  const char* name;
  const char* period;  // Period.Code; null: no period
  double limit;        // LimitedUnitsQuantity
  Variant lastUpdate;  // of the existing store counter; unassigned: no counter
  double counted;      // its UnitsQuantity
  double applied;      // QuantityApplied
  bool isReturn;
  const char* expected;  // UnitsQuantity after; null: the counter is not touched
};

TEST_P(SaleLineEffectsTest, StoreOfferCounterRestartsWithEachPeriod) {
  const TDateTime today = Today();
  const DateParts parts = DecodeDateTime(today);
  const TDateTime monthStart = EncodeDate(parts.year, parts.month, 1);
  // One second as a fraction of a day, since the date arithmetic here counts in days; it places a
  // timestamp just before a period begins.
  const TDateTime second = 1.0 / 86400;
  const auto at = [](TDateTime t) { return Variant::FromDateTime(t); };
  // A counter last updated before the current period begins starts over at the applied quantity:
  // one second before this month, 7 and 3 give 3, while from the month start on they add up to 10.
  // 'DA' behaves the same by day. Unknown or missing periods keep adding, and the 'AN' counter
  // with a null LastUpdate starts over. Returns subtract with a floor of 0, so 7 - 20 gives 0. A
  // missing counter is created with the sale quantity, or 0 for a return. Limit 0 leaves the
  // counter alone.
  const std::vector<OfferCase> cases = {
      {"last month", "MO", 10, at(monthStart - second), 7, 3, false, "3"},
      {"this month", "MO", 10, at(monthStart), 7, 3, false, "10"},
      {"yesterday, daily", "DA", 10, at(today - second), 7, 3, false, "3"},
      {"today, daily", "DA", 10, at(today), 7, 3, false, "10"},
      {"long ago, unknown period", "XX", 10, at(EncodeDate(2001, 5, 5)), 7, 3, false, "10"},
      {"long ago, no period", nullptr, 10, at(EncodeDate(2001, 5, 5)), 7, 3, false, "10"},
      {"never updated", "AN", 10, Variant::Null(), 7, 3, false, "3"},
      {"return", "MO", 10, at(today), 7, 2, true, "5"},
      {"return of more than counted", "MO", 10, at(today), 7, 20, true, "0"},
      {"first sale", "MO", 10, Variant(), 0, 3, false, "3"},
      {"first return", "MO", 10, Variant(), 0, 3, true, "0"},
      {"no unit limit", "MO", 0, at(monthStart - second), 7, 3, false, nullptr},
  };
  // Each case gets its own offer and period ID, counting up from 9801, so counters never carry
  // over between cases.
  int offerID = 9800;
  for (const OfferCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++offerID;
    if (c.period)
      InsertRow("Period", {{"ID", offerID}, {"UUID", "SLE-P-" + std::to_string(offerID)}, {"Code", c.period}});
    InsertRow("Offer", {{"ID", offerID},
                        {"UUID", "SLE-O-" + std::to_string(offerID)},
                        {"LimitedUnitsQuantity", c.limit},
                        {"LimitedUnitsByCustomer", 0},
                        {"LimitedUnitsPeriodID", c.period ? Variant(offerID) : Variant::Null()}});
    const std::string counterUUID = "SLE-OS-" + std::to_string(offerID);
    // Unassigned means no counter row at all, while Null means a row whose LastUpdate is null.
    if (!c.lastUpdate.IsUnassigned())
      InsertRow("OfferStore", {{"UUID", counterUUID},
                               {"OfferID", offerID},
                               {"StoreID", 1},
                               {"UnitsQuantity", c.counted},
                               {"LastUpdate", c.lastUpdate}});

    TPOSSaleLineEffects(Rid(), NoCentral())
        .UpdateOfferLimitedUnits(
            NewRow("SaleDocumentDetailOffer", {{"OfferID", offerID}, {"QuantityApplied", c.applied}}), c.isReturn);

    const DataSet counter = Read("SELECT * FROM [OfferStore] WHERE [OfferID]={0}", {offerID});
    // With no unit limit, the counter keeps its count, gets no LastUpdateUserID and is not queued.
    if (!c.expected) {
      ExpectFields(counter, {{"UnitsQuantity", CellText(c.counted)}, {"LastUpdateUserID", ""}});
      EXPECT_EQ(Queued("OfferStore", counterUUID), 0);
      continue;
    }
    ASSERT_EQ(counter.RecordCount(), 1u);
    ExpectFields(counter, {{"UnitsQuantity", c.expected}, {"StoreID", "1"}, {"LastUpdateUserID", "7"}});
    EXPECT_NEAR(counter.Value("LastUpdate").AsDateTime(), Now(), 1.0 / 24);
    // A counter created by the effect carries creation user 7.
    if (c.lastUpdate.IsUnassigned()) EXPECT_EQ(CellText(counter.Value("CreationUserID")), "7");
    EXPECT_EQ(Queued("OfferStore", counter.Value("UUID").AsString()), 1);
  }

  // An unknown offer changes nothing.
  TPOSSaleLineEffects(Rid(), NoCentral())
      .UpdateOfferLimitedUnits(NewRow("SaleDocumentDetailOffer", {{"OfferID", 9999}, {"QuantityApplied", 1}}), false);
  EXPECT_EQ(TUtil::VarToInt(Cnn().ExecuteScalar("SELECT COUNT(*) FROM [OfferStore] WHERE [OfferID]=9999")), 0);
}

TEST_P(SaleLineEffectsTest, CustomerOfferCounterFollowsTheSaleCustomer) {
  // Offer 9890 counts per customer (LimitedUnitsByCustomer 1); each offer row's line leads to its
  // sale, and the sale to its customer.
  for (const char* statement : {
           "INSERT INTO [Offer] ([ID], [UUID], [LimitedUnitsQuantity], [LimitedUnitsByCustomer]) VALUES "
           "(9890, 'SLE-O-9890', 5, 1)",
           "INSERT INTO [SaleDocument] ([UUID], [CustomerUUID]) VALUES ('SLE-CSD-1', 'SLE-CU-1'), "
           "('SLE-CSD-2', 'SLE-CU-2')",
           "INSERT INTO [SaleDocumentDetail] ([UUID], [SaleDocumentUUID]) VALUES ('SLE-CL-1', 'SLE-CSD-1'), "
           "('SLE-CL-2', 'SLE-CSD-2')",
           "INSERT INTO [SaleDocumentDetailOffer] ([UUID], [SaleDocumentDetailUUID], [OfferID], [QuantityApplied]) "
           "VALUES ('SLE-CO-1', 'SLE-CL-1', 9890, 2), ('SLE-CO-2', 'SLE-CL-2', 9890, 1)",
           "INSERT INTO [OfferCustomer] ([UUID], [OfferID], [CustomerUUID], [UnitsQuantity], [LastUpdate]) VALUES "
           "('SLE-OC-1', 9890, 'SLE-CU-1', 1, '2001-01-01 00:00:00')",
       })
    Cnn().Execute(statement);

  TPOSSaleLineEffects effects(Rid(), NoCentral());
  // The offer rows are read from the database so they carry their line UUID, through which the
  // sale's customer is reached.
  for (const char* offerRow : {"SLE-CO-1", "SLE-CO-2"})
    effects.UpdateOfferLimitedUnits(Read("SELECT * FROM [SaleDocumentDetailOffer] WHERE [UUID]={0:s}", {offerRow}),
                                    false);

  // CU-1's counter grows in place from 1 by 2 to 3 and keeps its UUID; its old LastUpdate does not
  // reset it because the offer has no period. CU-2 gets a new counter of 1. No store counter is
  // written for a per-customer offer.
  DataSet counters = Read("SELECT * FROM [OfferCustomer] WHERE [OfferID]=9890 ORDER BY [CustomerUUID]");
  ASSERT_EQ(counters.RecordCount(), 2u);
  ExpectFields(counters, {{"UUID", "SLE-OC-1"}, {"CustomerUUID", "SLE-CU-1"}, {"UnitsQuantity", "3"}});
  EXPECT_EQ(Queued("OfferCustomer", "SLE-OC-1"), 1);
  counters.Next();
  ExpectFields(counters, {{"CustomerUUID", "SLE-CU-2"}, {"UnitsQuantity", "1"}, {"CreationUserID", "7"}});
  EXPECT_EQ(Queued("OfferCustomer", counters.Value("UUID").AsString()), 1);
  EXPECT_EQ(TUtil::VarToInt(Cnn().ExecuteScalar("SELECT COUNT(*) FROM [OfferStore] WHERE [OfferID]=9890")), 0);
}

// Registers the parameterised fixture so every TEST_P above runs.
INSTANTIATE_POS_TEST(SaleLineEffectsTest);

}  // namespace
}  // namespace zant::test
