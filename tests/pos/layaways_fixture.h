#pragma once
// Layaways, quotes and store credit on the shared store database (SQLite and MariaDB), on top
// of the sale fixture (its items, warehouse 7001, customer, register, tenders and central
// server fake): rows of their own (UUIDs "LY-...", IDs 7600 and up) put in before each test
// and removed after it, the Peruvian e-POS gateway simulator in-process, and builders of the
// packets a workstation sends.
//
//   item 7601 "LY1"  plain goods, 2 on hand in warehouse 7001
//   document types 7601 layaway, 7602 layaway store credit, 7603 quote (default concept 7603)
// Layaways are made of item 7001 (10 on hand) unless a test says otherwise.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pos/layaways.h"
#include "pos/sales_fixture.h"

namespace zant::test {

inline constexpr int kLayawayType = 7601;
inline constexpr int kLayawayCreditType = 7602;
inline constexpr int kQuoteType = 7603;
//! A layaway that is neither closed (1) nor cancelled (2).
inline constexpr int kOpenStatus = 3;

// clang-format off
inline const std::vector<std::string>& LayawayFixtureStatements() {
  static const std::vector<std::string> statements = {
      "INSERT INTO [Item] ([ID], [UUID], [Code], [ItemTypeID], [NoInventory], [ToDispatchCombination], [UseSerial], "
      "[UseBatch], [UseCustomsDeclaration], [SerialInfoOptional]) VALUES (7601, 'LY-I-1', 'LY1', 7001, 0, 0, 0, 0, 0, 0)",
      "INSERT INTO [InventoryOnHand] ([ID], [UUID], [WarehouseID], [ItemID], [ItemCombinationID], [QuantityOnHand], "
      "[QuantityReserved], [AverageCost], [LastCost]) VALUES (7601, 'LY-IOH-1', 7001, 7601, 0, 2, 0, 5, 5)",
      "INSERT INTO [DocumentConcept] ([ID], [UUID], [DocumentTypeID], [Default]) VALUES (7603, 'LY-DC-1', 7603, 1)",
  };
  return statements;
}

inline const std::vector<std::string>& LayawayCleanUpStatements() {
  static const std::vector<std::string> statements = {
      "DELETE FROM [LayawayDocumentDetail] WHERE [UUID] LIKE 'LY-%'",
      "DELETE FROM [LayawayDocument] WHERE [UUID] LIKE 'LY-%'",
      "DELETE FROM [StoreCreditPayment] WHERE [UUID] LIKE 'LY-%'",
      "DELETE FROM [StoreCreditUsed] WHERE [UUID] LIKE 'LY-%'",
      "DELETE FROM [StoreCredit] WHERE [UUID] LIKE 'LY-%'",
      "DELETE FROM [SaleDocumentDetail] WHERE [UUID] LIKE 'LY-%'",
      "DELETE FROM [SaleDocument] WHERE [UUID] LIKE 'LY-%'",
      "DELETE FROM [PaperlessDocument] WHERE [SaleDocumentUUID] LIKE 'LY-%' OR [StoreCreditPaymentUUID] LIKE 'LY-%'",
      "DELETE FROM [PaperlessLog] WHERE [SaleDocumentUUID] LIKE 'LY-%'",
      "DELETE FROM [Folio] WHERE [DocumentTypeID] IN (7601, 7602, 7603)",
      "DELETE FROM [DocumentConcept] WHERE [UUID] LIKE 'LY-%'",
      "DELETE FROM [InventoryOnHand] WHERE [UUID] LIKE 'LY-%'",
      "DELETE FROM [Item] WHERE [UUID] LIKE 'LY-%'",
      "DELETE FROM [Sync] WHERE [TableName] IN ('LAYAWAYDOCUMENT', 'LAYAWAYDOCUMENTDETAIL', 'STORECREDITPAYMENT')",
  };
  return statements;
}
// clang-format on

//! The packets of one layaway as a workstation sends them.
struct LayawayPackets {
  DataSet layaway;
  DataSet lines;
  DataSet credit;
  DataSet payments;
  DataSet used;
};

class LayawayTest : public SalesTest {
 protected:
  void SetUp() override {
    SalesTest::SetUp();
    if (IsSkipped()) return;
    CleanUpLayaways();
    for (const std::string& statement : LayawayFixtureStatements()) Cnn().Execute(statement);
  }

  void TearDown() override {
    if (!IsSkipped()) CleanUpLayaways();
    SalesTest::TearDown();
  }

  static void CleanUpLayaways() {
    for (const std::string& statement : LayawayCleanUpStatements()) Cnn().Execute(statement);
  }

  TPOSLayaways Layaways() const { return TPOSLayaways(Rid(1, kSalesMachine, 7), central.Link()); }

  // ---- packets -------------------------------------------------------------------------------

  static FieldDef TaxDocumentType() { return Extra("Paperless.TD", FieldKind::Integer); }

  //! A layaway of the test customer at the test register, with its store credit "<uuid>-SC"
  //! of `balance` and no lines or payments.
  static LayawayPackets NewLayaway(const std::string& uuid, double balance = 0, int status = kOpenStatus) {
    LayawayPackets p;
    p.layaway = EmptyPacket("LayawayDocument");
    AddRow(p.layaway, {{"UUID", uuid},
                       {"DocumentTypeID", kLayawayType},
                       {"DocumentStatusID", status},
                       {"Folio", "POS-FOLIO"},
                       {"RegisterUUID", "SA-REG"},
                       {"CustomerUUID", "SA-CU"},
                       {"CreationDate", Variant::FromDateTime(Now())},
                       {"LastUpdateUserID", 7},
                       {"CurrencyID", 1},
                       {"Tax1", 18.0},
                       {"Total", 118.0}});
    p.lines = EmptyPacket("LayawayDocumentDetail");
    p.credit = EmptyPacket("StoreCredit");
    AddRow(p.credit, {{"ID", 0},
                      {"UUID", uuid + "-SC"},
                      {"DocumentTypeID", kLayawayCreditType},
                      {"StoreID", 1},
                      {"Folio", "POS-FOLIO"},
                      {"LayawayDocumentUUID", uuid},
                      {"CustomerUUID", "SA-CU"},
                      {"Balance", balance},
                      {"Issued", balance},
                      {"Penalty", 0.0}});
    p.payments = EmptyPacket("StoreCreditPayment", {TaxDocumentType()});
    p.used = EmptyPacket("StoreCreditUsed", {TaxDocumentType()});
    return p;
  }

  //! A line of `quantity` units of `itemID` from warehouse 7001, nothing taken yet.
  static void AddLayawayLine(LayawayPackets& p, const std::string& uuid, int line, int itemID, double quantity,
                             const std::string& serial = "", bool skipNegatives = false) {
    AddRow(p.lines, {{"ID", 7600 + line},
                     {"UUID", uuid},
                     {"LayawayDocumentUUID", p.layaway.Value("UUID")},
                     {"LayawayDocumentID", 0},
                     {"Line", line},
                     {"ItemID", itemID},
                     {"ItemCode", itemID == 7601 ? std::string("LY1") : "SA" + std::to_string(itemID - 7000)},
                     {"Quantity", quantity},
                     {"QuantityItemUnit", quantity},
                     {"QuantityShipped", 0.0},
                     {"CurrentShipping", 0.0},
                     {"UnitID", 5},
                     {"WarehouseID", 7001},
                     {"ItemCombinationID", 0},
                     {"InventoryOnHandDetailUUID", ""},
                     {"Serial", serial},
                     {"Batch", ""},
                     {"CustomsInfo", ""},
                     {"SkipNegatives", skipNegatives ? 1 : 0}});
  }

  //! A cash payment to the layaway's store credit; `td` asks for its tax document.
  static void AddLayawayPayment(LayawayPackets& p, const std::string& uuid, double amount, int td = 0) {
    AddRow(p.payments, {{"UUID", uuid},
                        {"StoreCreditUUID", p.credit.Value("UUID")},
                        {"RegisterUUID", "SA-REG"},
                        {"TenderTypeID", 7001},
                        {"Amount", amount},
                        {"ActualAmount", amount},
                        {"ExchangeRate", 1.0},
                        {"Change", 0.0},
                        {"CreationDate", Variant::FromDateTime(Now())},
                        {"Paperless.TD", td}});
  }

  //! Another store credit `creditUUID` paying `amount` into the layaway's credit.
  static void AddCreditUsed(LayawayPackets& p, const std::string& uuid, const std::string& creditUUID, double amount,
                            int td = 0) {
    AddRow(p.used, {{"ID", 0},
                    {"UUID", uuid},
                    {"StoreCreditUUID", creditUUID},
                    {"TargetStoreCreditUUID", p.credit.Value("UUID")},
                    {"TenderTypeID", 7002},
                    {"Amount", amount},
                    {"Rounded", 0.0},
                    {"CreationDate", Variant::FromDateTime(Now())},
                    {"Paperless.TD", td}});
  }

  //! Sets a column of the first (header) row.
  static void SetHeader(DataSet& rows, const std::string& field, const Variant& value) {
    rows.First();
    rows.SetValue(field, value);
    rows.Post();
  }

  //! The packets as sent for the next step: the rows as stored, without the new rows.
  static LayawayPackets NextStep(const LayawayPackets& before) {
    LayawayPackets next = before;
    next.payments.EmptyDataSet();
    next.used.EmptyDataSet();
    return next;
  }

  // ---- the calls -------------------------------------------------------------------------------

  void SaveLayaway(const LayawayPackets& p) const {
    Layaways().SaveLayawayDocument(ToPacket(p.layaway), ToPacket(p.lines), ToPacket(p.credit), ToPacket(p.payments),
                                   ToPacket(p.used));
  }
  void SavePayment(const LayawayPackets& p, const SalePackets* sale = nullptr) const {
    Layaways().SaveLayawayPartialPayment(
        ToPacket(p.layaway), ToPacket(p.credit), ToPacket(p.payments), ToPacket(p.used),
        sale ? ToPacket(sale->header) : Variant::Null(), sale ? ToPacket(sale->lines) : Variant::Null(),
        sale ? ToPacket(sale->offers) : Variant::Null(), sale ? ToPacket(sale->credits) : Variant::Null());
  }
  void SaveRetreat(const LayawayPackets& p, const SalePackets& sale) const {
    Layaways().SaveLayawayPartialRetreat(ToPacket(p.layaway), ToPacket(p.lines), ToPacket(p.credit), ToPacket(p.used),
                                         ToPacket(sale.header), ToPacket(sale.lines));
  }

  // ---- the gateway -----------------------------------------------------------------------------

  //! Starts the Peruvian e-POS gateway simulator (it issues documents for layaway payments)
  //! and points the workstation at it.
  void StartPeruGateway() {
    sim::TEPOSSimOptions options;
    options.Peru = true;
    options.Requests = folder.Path() / "epos-requests.txt";
    gateway = std::make_unique<sim::TEPOSSim>(options);
    gateway->Start();
    SetOption("ConfigurationWorkstationOption", 12101, "127.0.0.1");
    SetOption("ConfigurationWorkstationOption", 12102, std::to_string(gateway->Port()));
    SetGlobalOption(23206, "2");
    SetOption("ConfigurationStoreOption", 804, "20123456789");
  }

  // ---- reading the store back ------------------------------------------------------------------

  static double Reserved(int itemID) {
    return Number("SELECT [QuantityReserved] FROM [InventoryOnHand] WHERE [ItemID]=" + std::to_string(itemID) +
                  " AND [WarehouseID]=7001");
  }
  static DataSet Row(const std::string& table, const std::string& uuid) {
    return Query("SELECT * FROM [" + table + "] WHERE [UUID]='" + uuid + "'");
  }
  //! The sale fixture's footprint plus the layaway tables and the reserved stock.
  static std::vector<double> LayawayFootprint() {
    std::vector<double> figures = Footprint();
    for (const char* table : {"LayawayDocument", "LayawayDocumentDetail", "StoreCreditPayment"})
      figures.push_back(Number(std::string("SELECT COUNT(*) FROM [") + table + "]"));
    figures.push_back(Number("SELECT SUM([Balance]) FROM [StoreCredit] WHERE [UUID] LIKE 'LY-%'"));
    figures.push_back(Number("SELECT SUM([DocumentStatusID]) FROM [LayawayDocument] WHERE [UUID] LIKE 'LY-%'"));
    figures.push_back(Number("SELECT SUM([QuantityReserved]) FROM [InventoryOnHand] WHERE [WarehouseID]=7001"));
    figures.push_back(Number("SELECT SUM([QuantityOnHand]) FROM [InventoryOnHand] WHERE [WarehouseID]=7001"));
    figures.push_back(Number("SELECT SUM([QuantityReserved]) FROM [InventoryOnHandDetail] WHERE [UUID]='SA-IOHD-2'"));
    return figures;
  }
};

}  // namespace zant::test
