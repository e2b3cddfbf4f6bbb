#pragma once
// The cash register tests' corner of the shared store database: store 61, workstation
// CSH-WS, user 61 (person "Cajera Uno"); currencies, tender types and document concepts
// with IDs 61xx; every row the tests or the service write is found by a "CSH-" UUID, by
// register, or by store 61, and is removed before and after each test.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/date_time.h"
#include "common/util.h"
#include "pos/cash.h"
#include "pos/pos_fixture.h"

namespace zant::test {

inline constexpr int kCashStore = 61;
inline constexpr const char* kCashMachine = "CSH-WS";
inline constexpr int kCashier = 61;

// Tender types: cash pesos, card, cash dollars (17.5), cheque "CH", a hidden one, a card
// chosen by its prefix.
inline constexpr int kPesos = 6101;
inline constexpr int kCard = 6102;
inline constexpr int kDollars = 6103;
inline constexpr int kCheque = 6104;
inline constexpr int kHidden = 6105;
inline constexpr int kPrefixCard = 6106;

// Document types: the opening fund (cancellable), cash taken out, a transfer, a close-out,
// a close-out that keeps the register open, a close-out activity shown only when negative,
// one never shown.
inline constexpr int kFund = 22;
inline constexpr int kCashOut = 8;
inline constexpr int kTransfer = 27;
inline constexpr int kCloseOutType = 24;
inline constexpr int kKeepOpenType = 47;
inline constexpr int kShownWhenNegative = 29;
inline constexpr int kNeverShown = 37;

//! One row of a packet: field and value pairs, other cells null.
using Row = std::vector<std::pair<const char*, Variant>>;

//! The rows of each table that belong to these tests.
inline const std::vector<std::pair<std::string, std::string>>& CashOwnedRows() {
  static const std::vector<std::pair<std::string, std::string>> rows = {
      {"Register", "[UUID] LIKE 'CSH-%'"},
      {"RegisterActivity", "[UUID] LIKE 'CSH-%'"},
      {"RegisterActivityDenomination", "[UUID] LIKE 'CSH-%'"},
      {"RegisterCloseOut", "[UUID] LIKE 'CSH-%'"},
      {"RegisterCloseOutDetail", "[UUID] LIKE 'CSH-%'"},
      {"RegisterCloseOutDetailDenomination", "[UUID] LIKE 'CSH-%'"},
      {"Withdrawal", "[RegisterUUID] LIKE 'CSH-%'"},
      {"DailyCloseOut", "[UUID] LIKE 'CSH-%'"},
      {"TimeClockCloseOut", "[UUID] LIKE 'CSH-%'"},
      {"TimeClock", "[UUID] LIKE 'CSH-%'"},
      {"SaleDocument", "[UUID] LIKE 'CSH-%'"},
      {"SaleDocumentPayment", "[UUID] LIKE 'CSH-%'"},
      {"StoreCredit", "[UUID] LIKE 'CSH-%'"},
      {"StoreCreditPayment", "[UUID] LIKE 'CSH-%'"},
      {"StoreCreditUsed", "[UUID] LIKE 'CSH-%'"},
      {"OperationOnHold", "[UUID] LIKE 'CSH-%'"},
      {"Folio", "[StoreID]=61"},
  };
  return rows;
}

// clang-format off
inline const std::vector<std::string>& CashSeedStatements() {
  static const std::vector<std::string> statements = {
      "INSERT INTO [Currency] ([ID], [UUID], [Code], [Name], [ExchangeRate]) VALUES "
      "(6101, 'CSH-C-1', 'MXN', 'Peso', 1), (6102, 'CSH-C-2', 'USD', 'Dolar', 17.5)",
      "INSERT INTO [TenderTypeGroup] ([ID], [UUID], [Name], [Order]) VALUES (6101, 'CSH-TG-1', 'Efectivo', 5), "
      "(6102, 'CSH-TG-2', 'Otros', NULL)",
      "INSERT INTO [TenderType] ([ID], [UUID], [Code], [Name], [GiveChange], [CurrencyID], [TenderTypeGroupID], "
      "[HidesOnRegisterCloseout], [CloseOutTolerance], [MandatoryDenomination], [RequireReference], "
      "[MaxChangeAmount], [Order]) VALUES "
      "(6101, 'CSH-TT-1', 'EF', 'Efectivo', 1, 6101, 6101, 0, 0.5, 1, 0, 1000, 1), "
      "(6102, 'CSH-TT-2', 'TC', 'Tarjeta', 0, 6101, 6102, NULL, 0, 0, 1, 0, 3), "
      "(6103, 'CSH-TT-3', 'USD', 'Dolares', 1, 6102, 6101, 0, 0, 0, 0, 100.25, NULL), "
      "(6104, 'CSH-TT-4', 'CH', 'Cheque', 0, 6101, NULL, 0, 0, 0, 1, 0, 4), "
      "(6105, 'CSH-TT-5', 'OC', 'Oculta', 0, 6101, NULL, 1, 0, 0, 0, 0, 5), "
      "(6106, 'CSH-TT-6', 'VI', 'Visa', 0, 6101, 6102, 0, 0, 0, 1, 0, 2)",
      "INSERT INTO [WorkstationTenderType] ([UUID], [StoreID], [Machine], [TenderTypeID], [Custom01]) VALUES "
      "('CSH-WTT-1', 61, 'CSH-WS', 6101, ''), ('CSH-WTT-2', 61, 'CSH-WS', 6102, 'BANCO-0042'), "
      "('CSH-WTT-3', 61, 'CSH-WS', 6103, ''), ('CSH-WTT-6', 61, 'CSH-WS', 6106, ''), "
      "('CSH-WTT-9', 61, 'OTRA', 6104, '')",
      "INSERT INTO [CreditCardPrefix] ([ID], [UUID], [Emitter], [Prefix], [Category], [TenderTypeID]) VALUES "
      "(6101, 'CSH-CCP-1', 'Visa', '415231', 'Credito', 6106)",
      "INSERT INTO [TenderTypeDenomination] ([UUID]) VALUES ('CSH-TTD-1')",
      "INSERT INTO [DocumentConcept] ([ID], [UUID], [DocumentTypeID], [Default], [TargetDocumentStatusID]) VALUES "
      "(6124, 'CSH-DC-24', 24, 1, 1), (6147, 'CSH-DC-47', 47, 1, 1), (6143, 'CSH-DC-43', 43, 1, 1)",
      "INSERT INTO [Store] ([ID], [UUID], [Number], [Name]) VALUES (61, 'CSH-S-61', '0061', 'Tienda 61')",
      "INSERT INTO [Person] ([ID], [UUID], [Name]) VALUES (61, 'CSH-P-61', 'Cajera Uno')",
      "INSERT INTO [User] ([ID], [UUID], [Login], [PersonID], [Active]) VALUES (61, 'CSH-U-61', 'cajera1', 61, 1)",
  };
  return statements;
}
// clang-format on

inline const std::vector<std::string>& CashSeedTables() {
  static const std::vector<std::string> tables = {"Currency",
                                                  "TenderTypeGroup",
                                                  "TenderType",
                                                  "WorkstationTenderType",
                                                  "CreditCardPrefix",
                                                  "TenderTypeDenomination",
                                                  "DocumentConcept",
                                                  "Person",
                                                  "User",
                                                  "Store",
                                                  "ConfigurationStoreOption",
                                                  "ConfigurationGlobalOption"};
  return tables;
}

class CashTest : public PosTest {
 protected:
  void SetUp() override {
    PosTest::SetUp();
    if (IsSkipped()) return;
    RemoveOwnRows();
    for (const std::string& statement : CashSeedStatements()) Cnn().Execute(statement);
  }

  void TearDown() override {
    if (!IsSkipped()) RemoveOwnRows();
    PosTest::TearDown();
  }

  static void RemoveOwnRows() {
    TDataBaseConnection& cnn = Cnn();
    std::string queued = "DELETE FROM [Sync] WHERE [UUID] LIKE 'CSH-%'";
    for (const char* generated : {"SELECT [UUID] FROM [Withdrawal] WHERE [RegisterUUID] LIKE 'CSH-%'",
                                  "SELECT [UUID] FROM [Folio] WHERE [StoreID]=61"})
      queued += std::string(" OR [UUID] IN (") + generated + ")";
    cnn.Execute(queued);
    for (const auto& [table, condition] : CashOwnedRows())
      cnn.Execute("DELETE FROM [" + table + "] WHERE " + condition);
    for (const std::string& table : CashSeedTables())
      cnn.Execute("DELETE FROM [" + table + "] WHERE [UUID] LIKE 'CSH-%'");
  }

  //! The subject for a request of store 61, workstation CSH-WS, user 61.
  static TPOSCash Cash(TCentralLinkPtr central = NoCentral()) {
    return TPOSCash(Rid(kCashStore, kCashMachine, kCashier), std::move(central));
  }

  //! "CSH-<what>-<n>", a new one on every call.
  static std::string NewUUID(const std::string& what) {
    static int counter = 0;
    return "CSH-" + what + "-" + std::to_string(++counter);
  }

  //! A packet with `table`'s columns and these rows.
  static Variant Packet(const std::string& table, const std::vector<Row>& rows) {
    DataSet ds = Cnn().SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
    for (const Row& row : rows) {
      ds.Append();
      for (const auto& [field, value] : row) ds.SetValue(field, value);
      ds.Post();
    }
    return ToPacket(ds);
  }

  static Variant At(double daysFromNow) { return Variant::FromDateTime(Now() + daysFromNow); }

  //! Opens register `uuid` of register tag `tag` with a fund of `fund` pesos; returns the
  //! fund activity's UUID.
  static std::string OpenRegister(const std::string& uuid, const std::string& tag, double fund) {
    const std::string activity = NewUUID("A");
    Cash().SaveRegisterActivity(Packet("Register", {RegisterRow(uuid, tag)}),
                                Packet("RegisterActivity", {Activity(activity, uuid, kFund, kPesos, fund)}));
    return activity;
  }

  static Row RegisterRow(const std::string& uuid, const std::string& tag) {
    return {{"UUID", uuid}, {"Tag", tag},           {"CreationDate", At(-0.5)}, {"CashierUserID", kCashier},
            {"Closed", 0},  {"StoreID", kCashStore}};
  }

  //! An activity row: store-currency Amount, tender-currency ActualAmount (Amount divided by
  //! the rate), active.
  static Row Activity(const std::string& uuid, const std::string& registerUUID, int documentType, int tenderType,
                      double amount, double rate = 1) {
    return {{"UUID", uuid},
            {"RegisterUUID", registerUUID},
            {"DocumentTypeID", documentType},
            {"DocumentStatusID", 1},
            {"TenderTypeID", tenderType},
            {"Amount", amount},
            {"ActualAmount", amount / rate},
            {"ExchangeRate", rate},
            {"StoreExchangeRate", 1},
            {"CreationDate", At(0)}};
  }

  static DataSet Read(const std::string& sql, const VariantArray& values = {}) {
    DataSet rows = Cnn().SelectDataSet(sql, values);
    rows.First();
    return rows;
  }

  static int Count(const std::string& sql, const VariantArray& values = {}) {
    return TUtil::VarToInt(Cnn().ExecuteScalar(sql, values));
  }

  //! Sync rows of one row of a table.
  static int Queued(const std::string& table, const std::string& uuid) {
    return Count("SELECT COUNT(*) FROM [Sync] WHERE [TableName]={0:su} AND [UUID]={1:s}", {table, uuid});
  }

  //! Every row these tests own, as text, and the size of the change queue: equal before and
  //! after an operation that must write nothing.
  static std::string State() {
    std::string text;
    for (const auto& [table, condition] : CashOwnedRows()) {
      DataSet rows = Cnn().SelectDataSet("SELECT * FROM [" + table + "] WHERE " + condition + " ORDER BY [UUID]");
      text += table + ":\n";
      for (rows.First(); !rows.Eof(); rows.Next()) {
        for (int i = 0; i < rows.FieldCount(); ++i) text += CellText(rows.Value(i)) + "|";
        text += "\n";
      }
    }
    return text + "Sync: " + std::to_string(Count("SELECT COUNT(*) FROM [Sync]"));
  }

  static void SetStoreOption(int optionID, const std::string& value) {
    Cnn().Execute("DELETE FROM [ConfigurationStoreOption] WHERE [UUID]={0:s}", {"CSH-SO-" + std::to_string(optionID)});
    Cnn().Execute(
        "INSERT INTO [ConfigurationStoreOption] ([UUID], [ConfigurationOptionDefinitionID], [StoreID], [Val]) VALUES "
        "({0:s}, {1}, 61, {2:s})",
        {"CSH-SO-" + std::to_string(optionID), optionID, value});
  }

  static void SetGlobalOption(int optionID, const std::string& value) {
    Cnn().Execute("DELETE FROM [ConfigurationGlobalOption] WHERE [ConfigurationOptionDefinitionID]={0}",
                  VariantArray{optionID});
    Cnn().Execute(
        "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) VALUES "
        "({0:s}, {1}, {2:s})",
        {"CSH-GO-" + std::to_string(optionID), optionID, value});
  }

  //! Runs `call`, which must raise business-rule error `code` (with `message` when given)
  //! and write nothing.
  static void ExpectRefused(const std::function<void()>& call, int code, const std::string& message = "") {
    const std::string before = State();
    try {
      call();
      ADD_FAILURE() << "no business-rule error " << code;
    } catch (const EBusinessRuleException& e) {
      EXPECT_EQ(e.Code(), code) << e.what();
      if (!message.empty()) EXPECT_EQ(e.Msg(), message);
    }
    EXPECT_EQ(State(), before) << "rows were written";
  }
};

}  // namespace zant::test
