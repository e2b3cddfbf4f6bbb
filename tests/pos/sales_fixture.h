/*
 * Sets up and removes the sale tests' own rows on the store database, and gives each test builders
 * of workstation packets, a recording central server and the gateway simulator. SalesTest::SetUp
 * runs the base setup, wipes leftovers, inserts the fixture rows and resets the shared TPaperless
 * state, and TearDown undoes this in reverse. A test builds a SalePackets with NewSale, adds rows
 * with AddLine and AddPayment, then calls Save, which turns each DataSet into a packet for
 * TPOSSales::SaveSaleDocument over the SaleCentral link. The reading helpers and Footprint then
 * check what the save left in the database.
 */
#pragma once
// The sale saves on the shared store database (SQLite and MariaDB): rows of their own
// (UUIDs "SA-...", IDs 7000 and up) put in before each test and removed after it, a central
// server played by a recording fake, the e-POS gateway simulator in-process, and builders of
// the packets a workstation sends.
//
// Workstation "SA-WS" of store 1 (number "0001") sells for user 7 from warehouse 7001:
//   item 7001 "SA1"  plain goods, 10 on hand
//   item 7002 "SA2"  sold by serial; serial "SER-1" on hand
//   item 7003 "SA3"  dispatched by combination, 5 on hand
//   item 7004 "SA4"  wallet card (type "VW"), no stock
// Sales are of document type 7001, whose folio counter only these tests use.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "central/central_link.h"
#include "central/rpc_channel.h"
#include "common/business_rule_exception.h"
#include "common/dataset.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/packet_codec.h"
#include "common/text.h"
#include "epos_sim.h"
#include "etax/paperless.h"
#include "pos/pos_fixture.h"
#include "pos/sales.h"
#include "support/file_text.h"
#include "support/zip_builder.h"

namespace zant::test {

// Used in the Rid of Sales(), in each header row and in every workstation option, so all three
// must keep the same name.
inline constexpr const char* kSalesMachine = "SA-WS";
// NewSale's default document type; the cleanup resets its folio counter with the other listed
// types.
inline constexpr int kSaleType = 7001;

// clang-format off
inline const std::vector<std::string>& SalesFixtureStatements() {
  // Run in this order by SetUp: item types, warehouse and items come before the stock rows that
  // name them, and the serial row names stock row 7002.
  static const std::vector<std::string> statements = {
      "INSERT INTO [ItemType] ([ID], [UUID], [Code]) VALUES (7001, 'SA-IT-AR', 'AR'), (7002, 'SA-IT-VW', 'VW')",
      "INSERT INTO [Item] ([ID], [UUID], [Code], [ItemTypeID], [NoInventory], [ToDispatchCombination], [UseSerial], "
      "[UseBatch], [UseCustomsDeclaration], [SerialInfoOptional]) VALUES "
      "(7001, 'SA-I-1', 'SA1', 7001, 0, 0, 0, 0, 0, 0), (7002, 'SA-I-2', 'SA2', 7001, 0, 0, 1, 0, 0, 0), "
      "(7003, 'SA-I-3', 'SA3', 7001, 0, 1, 0, 0, 0, 0), (7004, 'SA-I-4', 'SA4', 7002, 1, 0, 0, 0, 0, 0)",
      "INSERT INTO [Warehouse] ([ID], [UUID], [StoreID], [Name]) VALUES (7001, 'SA-W', 1, 'Ventas')",
      "INSERT INTO [InventoryOnHand] ([ID], [UUID], [WarehouseID], [ItemID], [ItemCombinationID], [QuantityOnHand], "
      "[QuantityReserved], [AverageCost], [LastCost]) VALUES "
      "(7001, 'SA-IOH-1', 7001, 7001, 0, 10, 0, 5, 5), (7002, 'SA-IOH-2', 7001, 7002, 0, 1, 0, 5, 5), "
      "(7003, 'SA-IOH-3', 7001, 7003, 0, 5, 0, 5, 5)",
      "INSERT INTO [InventoryOnHandDetail] ([UUID], [InventoryOnHandID], [StoreID], [Serial], [Batch], [CustomsInfo], "
      "[Quantity], [QuantityReserved]) VALUES ('SA-IOHD-2', 7002, 1, 'SER-1', '', '', 1, 0)",
      "INSERT INTO [Customer] ([ID], [UUID], [Name]) VALUES (7001, 'SA-CU', 'Cliente de mostrador')",
      "INSERT INTO [Register] ([ID], [UUID], [CreationDate], [StoreID]) VALUES "
      "(7001, 'SA-REG', '2026-01-01 08:00:00', 1)",
      "INSERT INTO [TenderType] ([ID], [UUID], [Code]) VALUES (7001, 'SA-TT-EF', 'EF'), (7002, 'SA-TT-TC', 'TC')",
  };
  return statements;
}

inline const std::vector<std::string>& SalesCleanUpStatements() {
  // Children are deleted before their parents. PaymentReference goes first because its subquery
  // finds rows through SaleDocumentPayment, which the next statement deletes. The Folio statement
  // removes every folio of the listed document types except 'F-1', and the Sync statement removes
  // all queued rows of those tables, not only this fixture's.
  static const std::vector<std::string> statements = {
      "DELETE FROM [PaymentReference] WHERE [UUID] IN "
      "(SELECT [PaymentReferenceUUID] FROM [SaleDocumentPayment] WHERE [UUID] LIKE 'SA-%')",
      "DELETE FROM [SaleDocumentPayment] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [SaleDispatchDetail] WHERE [SaleDocumentDetailUUID] LIKE 'SA-%'",
      "DELETE FROM [SaleDispatch] WHERE [SaleDocumentUUID] LIKE 'SA-%'",
      "DELETE FROM [SaleDocumentDetailOffer] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [SaleDocumentDetail] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [SaleDocument] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [StoreCreditUsed] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [StoreCredit] WHERE [UUID] LIKE 'SA-%' OR [SaleDocumentUUID] LIKE 'SA-%'",
      "DELETE FROM [VirtualWallet] WHERE [ItemCode]='SA4'",
      "DELETE FROM [PaperlessDocument] WHERE [SaleDocumentUUID] LIKE 'SA-%'",
      "DELETE FROM [PaperlessLog] WHERE [SaleDocumentUUID] LIKE 'SA-%'",
      "DELETE FROM [FlightInfo] WHERE [SaleDocumentUUID] LIKE 'SA-%'",
      "DELETE FROM [Person] WHERE [Passport] LIKE 'SA-%'",
      "DELETE FROM [OfferStore] WHERE [OfferID]=7001",
      "DELETE FROM [OfferCustomer] WHERE [CustomerUUID]='SA-CU'",
      "DELETE FROM [Offer] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [Folio] WHERE [UUID] LIKE 'SA-%' OR ([DocumentTypeID] IN (1, 11, 21, 31, 46, 84, 7001) AND "
      "[UUID]<>'F-1')",
      "DELETE FROM [InventoryOnHandDetail] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [InventoryOnHand] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [Item] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [ItemType] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [Warehouse] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [Customer] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [Register] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [TenderType] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [ConfigurationGlobalOption] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [ConfigurationStoreOption] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [ConfigurationWorkstationOption] WHERE [UUID] LIKE 'SA-%'",
      "DELETE FROM [Sync] WHERE [TableName] IN ('SALEDOCUMENT', 'SALEDOCUMENTDETAIL', 'SALEDOCUMENTDETAILOFFER', "
      "'SALEDOCUMENTPAYMENT', 'PAYMENTREFERENCE', 'STORECREDITUSED', 'STORECREDIT', 'FOLIO', 'SALEDISPATCH', "
      "'SALEDISPATCHDETAIL', 'OFFERSTORE', 'OFFERCUSTOMER', 'PAPERLESSDOCUMENT', 'PAPERLESSLOG', 'PERSON', 'FLIGHTINFO', "
      "'INVENTORYONHANDDETAIL')",
  };
  return statements;
}
// clang-format on

//! The central server of the sale tests: records every call; answers with `respond` when
//! set, else from `answers` by method (null otherwise); a call of the `refused` method
//! throws; Test() answers `reachable`.
class SaleCentral final : public ICentralLink {
 public:
  // One recorded RPC: the method name and the parameters it was called with.
  struct Call {
    std::string method;
    VariantArray params;
  };

  // The session is built over channel_, the member Channel that records each call into this
  // object.
  TCentralSession Open() const override { return SessionOver(channel_); }
  bool Test() const override { return reachable; }
  // Built with an empty owner and `this` as the pointer, so it owns nothing: the SaleCentral must
  // outlive every copy of the link.
  TCentralLinkPtr Link() const { return TCentralLinkPtr(TCentralLinkPtr(), this); }

  //! The calls of one method, in order.
  std::vector<Call> CallsOf(const std::string& method) const {
    // Copies the matching calls in their recorded order; an unknown method gives an empty vector.
    std::vector<Call> found;
    for (const Call& call : calls)
      if (call.method == method) found.push_back(call);
    return found;
  }

  // Only Test() reads this; Open() works whether it is true or false.
  bool reachable = true;
  // The name of the one method whose calls throw, after being recorded.
  std::string refused;
  // Consulted only when `respond` is not set.
  std::map<std::string, Variant> answers;
  // When set, it answers every call that is not refused, and `answers` is ignored.
  std::function<Variant(const std::string& method, const VariantArray& params)> respond;
  // Grows over the whole test and is never cleared here; the fixture object is new for each test,
  // so it starts empty.
  std::vector<Call> calls;

 private:
  class Channel final : public IRpcChannel {
   public:
    explicit Channel(SaleCentral& owner) : owner_(owner) {}
    // Recording comes first, so refused calls still appear in `calls`. Then refusal is checked,
    // then `respond`, then `answers`. A method found in none of them gets a default Variant.
    Variant Call(std::string_view method, const VariantArray& params) override {
      owner_.calls.push_back({std::string(method), params});
      if (method == owner_.refused) throw Exception("Simulated refusal of " + std::string(method));
      if (owner_.respond) return owner_.respond(std::string(method), params);
      const auto answer = owner_.answers.find(std::string(method));
      return answer == owner_.answers.end() ? Variant() : answer->second;
    }

   private:
    SaleCentral& owner_;
  };
  // Mutable because Open() is const and hands the channel out to record calls. Its owner_
  // reference is copied along with it, so a copy of SaleCentral would record into the original.
  mutable Channel channel_{*this};
};

//! The packets of one document as a workstation sends them.
struct SalePackets {
  // Save passes the five DataSets to SaveSaleDocument in this order. Each has its table's columns,
  // plus the dotted extra columns that NewSale adds to the header, payments and credits.
  DataSet header;
  DataSet lines;
  DataSet offers;
  DataSet payments;
  DataSet credits;
};

// Fixture of the sale tests: its setup and teardown bracket each test with the fixture rows, and
// its helpers build, save and read back sales.
class SalesTest : public PosTest {
 protected:
  // Leftovers of an aborted earlier run are removed before inserting, or the fixture IDs and UUIDs
  // would collide. When the base setup skips the test, no statement runs.
  void SetUp() override {
    PosTest::SetUp();
    if (IsSkipped()) return;
    CleanUp();
    for (const std::string& statement : SalesFixtureStatements()) Cnn().Execute(statement);
    // TPaperless keeps static state across tests, so it is reset before each test and again after
    // it.
    TPaperless::ConfirmedDTEs().clear();
    TPaperless::OriginReference() = {};
  }

  // The gateway is destroyed first, before the cleanup and the base teardown; it is null if the
  // test never started it.
  void TearDown() override {
    gateway.reset();
    if (!IsSkipped()) CleanUp();
    TPaperless::ConfirmedDTEs().clear();
    TPaperless::OriginReference() = {};
    PosTest::TearDown();
  }

  // Also called from SetUp, so it must succeed on a database that has none of the fixture rows.
  static void CleanUp() {
    for (const std::string& statement : SalesCleanUpStatements()) Cnn().Execute(statement);
  }

  // Each call builds a new TPOSSales for store 1, the test workstation and user 7, talking to
  // `central`.
  TPOSSales Sales() const { return TPOSSales(Rid(1, kSalesMachine, 7), central.Link()); }

  // Remote validation is off and the JSON is empty unless the test passes them.
  void Save(const SalePackets& sale, bool remoteValidate = false, const std::string& json = "") const {
    Sales().SaveSaleDocument(ToPacket(sale.header), ToPacket(sale.lines), ToPacket(sale.offers),
                             ToPacket(sale.payments), ToPacket(sale.credits), remoteValidate, json);
  }

  // ---- packets -------------------------------------------------------------------------------

  //! An empty packet with the columns of `table` and the extra (dotted) columns.
  static DataSet EmptyPacket(const std::string& table, const std::vector<FieldDef>& extra = {}) {
    // The condition 1=0 returns no rows but the table's full column layout, which the extra fields
    // are then added to.
    DataSet rows = Cnn().SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
    for (const FieldDef& field : extra) rows.AddField(field);
    return rows;
  }
  // String fields get a size of 100; every other kind gets 0.
  static FieldDef Extra(const std::string& name, FieldKind kind) {
    FieldDef field;
    field.Name = name;
    field.Kind = kind;
    field.Size = kind == FieldKind::String ? 100 : 0;
    return field;
  }
  //! Appends one row with the given values (other cells null).
  static void AddRow(DataSet& rows, const std::vector<std::pair<std::string, Variant>>& values) {
    // Sets the values in vector order on one appended row, then posts it; columns left unnamed
    // stay null.
    rows.Append();
    for (const auto& [field, value] : values) rows.SetValue(field, value);
    rows.Post();
  }

  //! A sale of the test customer at the test register, with no rows but the header.
  static SalePackets NewSale(const std::string& uuid, double total, int documentType = kSaleType) {
    // The header has a single row whose Payment equals Total and whose Credit is 0. The
    // Paperless.* columns exist but stay null until a test sets them. CreationDate is the current
    // time, and the folio is the placeholder the workstation sends.
    SalePackets sale;
    sale.header = EmptyPacket(
        "SaleDocument",
        {Extra("Paperless.TD", FieldKind::Integer), Extra("Paperless.Origin.TD", FieldKind::Integer),
         Extra("Paperless.Origin.Folio", FieldKind::String), Extra("Paperless.Origin.Date", FieldKind::DateTime)});
    AddRow(sale.header, {{"UUID", uuid},
                         {"DocumentTypeID", documentType},
                         {"Folio", "POS-FOLIO"},
                         {"StoreID", 1},
                         {"Workstation", kSalesMachine},
                         {"CurrencyID", 1},
                         {"ExchangeRate", 1.0},
                         {"CustomerUUID", "SA-CU"},
                         {"RegisterUUID", "SA-REG"},
                         {"CreationDate", Variant::FromDateTime(Now())},
                         {"CreationUserID", 7},
                         {"DocumentStatusID", 1},
                         {"Total", total},
                         {"Credit", 0.0},
                         {"Payment", total}});
    sale.lines = EmptyPacket("SaleDocumentDetail");
    sale.offers = EmptyPacket("SaleDocumentDetailOffer");
    // The PaymentReference.* columns carry card data beside each payment row; Bonus.IsBonus does
    // the same for each credit used.
    sale.payments = EmptyPacket("SaleDocumentPayment", {Extra("PaymentReference.CardNumber", FieldKind::String),
                                                        Extra("PaymentReference.BankName", FieldKind::String),
                                                        Extra("PaymentReference.ResultBalance", FieldKind::Float)});
    sale.credits = EmptyPacket("StoreCreditUsed", {Extra("Bonus.IsBonus", FieldKind::Integer)});
    return sale;
  }

  //! A line of `quantity` units at 10.00 from warehouse 7001; a return line names the line it
  //! returns (`parentID`, `parentUUID`) and has a negative quantity.
  static void AddLine(SalePackets& sale, int id, const std::string& uuid, int line, int itemID, double quantity,
                      const std::string& serial = "", int parentID = 0, const std::string& parentUUID = "") {
    // SaleDocumentUUID is read from the header's current row, so NewSale must come first. ItemCode
    // comes from the ID: 7003 gives "SA3", so only items 7001 to 7004 match fixture codes. Total
    // is 10 times the quantity, so a return of -2 gives -20.
    AddRow(sale.lines, {{"ID", id},
                        {"UUID", uuid},
                        {"SaleDocumentUUID", sale.header.Value("UUID")},
                        {"SaleDocumentID", 0},
                        {"Line", line},
                        {"ItemID", itemID},
                        {"ItemCode", "SA" + std::to_string(itemID - 7000)},
                        {"Quantity", quantity},
                        {"QuantityItemUnit", quantity},
                        {"UnitID", 5},
                        {"WarehouseID", 7001},
                        {"ItemCombinationID", 0},
                        {"InventoryOnHandDetailUUID", ""},
                        {"Serial", serial},
                        {"Batch", ""},
                        {"CustomsInfo", ""},
                        {"ParentID", parentID},
                        {"ParentUUID", parentUUID},
                        {"Price", 10.0},
                        {"OriginalPrice", 10.0},
                        {"Total", 10.0 * quantity},
                        {"Tax1", 0.0},
                        {"QuantityReturn", 0.0},
                        {"CreationUserID", 7},
                        {"LastUpdateUserID", 7},
                        {"RecordStatusID", 1}});
  }

  static void AddPayment(SalePackets& sale, const std::string& uuid, int tenderTypeID, double amount,
                         const std::string& cardNumber = "") {
    // The fixture's tender types are 7001 ('EF') and 7002 ('TC'); ResultBalance is left null.
    AddRow(sale.payments, {{"UUID", uuid},
                           {"SaleDocumentUUID", sale.header.Value("UUID")},
                           {"TenderTypeID", tenderTypeID},
                           {"Amount", amount},
                           {"Reference", ""},
                           {"PaymentReference.CardNumber", cardNumber},
                           {"PaymentReference.BankName", ""},
                           {"PaymentReference.ResultBalance", Variant::Null()}});
  }

  //! A sold line of an earlier sale (store 1, item 7001, 2 units), for returns.
  static void AddEarlierSale() {
    // Its UUIDs start with 'SA-', so the cleanup removes it. Its QuantityReturn of 0 is what
    // Footprint watches on line SA-OLD-L1. Tests call this themselves; SetUp does not.
    Cnn().Execute(
        "INSERT INTO [SaleDocument] ([ID], [UUID], [Folio], [DocumentTypeID], [DocumentStatusID], [StoreID], "
        "[CreationDate]) VALUES (7500, 'SA-OLD', 'OLD-1', 7002, 1, 1, '2026-01-02 10:00:00')");
    Cnn().Execute(
        "INSERT INTO [SaleDocumentDetail] ([ID], [UUID], [SaleDocumentUUID], [Line], [ItemID], [ItemCode], "
        "[Quantity], [QuantityReturn]) VALUES (7500, 'SA-OLD-L1', 'SA-OLD', 1, 7001, 'SA1', 2, 0)");
  }

  //! The text of a JSON member: the packet zipped and written in hexadecimal.
  static std::string ZippedHex(const DataSet& packet) {
    // The zip holds one entry named "packet" with the encoded DataSet, and its bytes are written
    // as hexadecimal text.
    return BytesToHex(MakeZip({{"packet", EncodePacket(packet)}}));
  }

  // ---- options and the gateway ---------------------------------------------------------------

  static void SetOption(const std::string& table, int id, const std::string& value) {
    // The letter after "Configuration" tags the UUID: ("ConfigurationWorkstationOption", 12101)
    // gives "SA-W-12101", so the cleanup's 'SA-%' match removes it.
    const std::string uuid = "SA-" + table.substr(std::string("Configuration").size(), 1) + "-" + std::to_string(id);
    // Deleting first lets a second call for the same option replace the value. The value is put
    // between single quotes as it is, so it must not contain a quote. Any table other than the
    // global and store ones takes the workstation branch.
    Cnn().Execute("DELETE FROM [" + table + "] WHERE [UUID]='" + uuid + "'");
    if (table == "ConfigurationGlobalOption")
      Cnn().Execute("INSERT INTO [" + table + "] ([UUID], [ConfigurationOptionDefinitionID], [Val]) VALUES ('" + uuid +
                    "', " + std::to_string(id) + ", '" + value + "')");
    else if (table == "ConfigurationStoreOption")
      Cnn().Execute("INSERT INTO [" + table + "] ([UUID], [ConfigurationOptionDefinitionID], [StoreID], [Val]) " +
                    "VALUES ('" + uuid + "', " + std::to_string(id) + ", 1, '" + value + "')");
    else
      Cnn().Execute("INSERT INTO [" + table +
                    "] ([UUID], [ConfigurationOptionDefinitionID], [StoreID], [Workstation], [Val]) VALUES ('" + uuid +
                    "', " + std::to_string(id) + ", 1, '" + kSalesMachine + "', '" + value + "')");
  }
  static void SetGlobalOption(int id, const std::string& value) { SetOption("ConfigurationGlobalOption", id, value); }

  //! Starts the Chilean e-POS gateway simulator and points the workstation at it.
  void StartGateway() {
    sim::TEPOSSimOptions options;
    options.Requests = folder.Path() / "epos-requests.txt";
    gateway = std::make_unique<sim::TEPOSSim>(options);
    gateway->Start();
    // Set after Start() so that Port() is already known; the options point the workstation at the
    // simulator on the local host.
    SetOption("ConfigurationWorkstationOption", 12101, "127.0.0.1");
    SetOption("ConfigurationWorkstationOption", 12102, std::to_string(gateway->Port()));
    SetGlobalOption(23206, "56");
    SetOption("ConfigurationStoreOption", 804, "76.123.456-7");
  }
  void GatewayBehaves(const std::string& mode, int argument = 0) const {
    // Dereferences `gateway`, so StartGateway must come first. A failed ASSERT_EQ returns only
    // from this function, and the calling test goes on.
    ASSERT_EQ(gateway->Answer({"SIM", "mode", mode, std::to_string(argument)}), "0\tOK");
  }
  //! The message codes (field 0) of the requests the gateway received, in order.
  std::vector<std::string> GatewayMessages() const {
    // Lines starting with "SIM" are control requests such as GatewayBehaves sends, so they are
    // skipped. A line without a tab is kept whole. A missing file gives an empty list.
    std::vector<std::string> codes;
    const std::filesystem::path file = folder.Path() / "epos-requests.txt";
    if (!std::filesystem::exists(file)) return codes;
    for (const std::string& line : Split(ReadFile(file), '\n'))
      if (!line.empty() && !line.starts_with("SIM")) codes.push_back(line.substr(0, line.find('\t')));
    return codes;
  }

  // ---- reading the store back ----------------------------------------------------------------

  static std::int64_t Count(const std::string& sql) { return Cnn().ExecuteScalar(sql).AsInt64(); }
  static std::string Scalar(const std::string& sql) { return CellText(Cnn().ExecuteScalar(sql)); }
  static DataSet Query(const std::string& sql) {
    DataSet rows = Cnn().SelectDataSet(sql);
    // Positioned on the first row so a test can read values at once.
    rows.First();
    return rows;
  }
  // Reads stock in warehouse 7001 only.
  static double OnHand(int itemID) {
    return Cnn()
        .ExecuteScalar("SELECT [QuantityOnHand] FROM [InventoryOnHand] WHERE [ItemID]=" + std::to_string(itemID) +
                       " AND [WarehouseID]=7001")
        .AsDouble();
  }
  static std::int64_t SyncCount(const std::string& table, const std::string& uuid) {
    return Count("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='" + table + "' AND [UUID]='" + uuid + "'");
  }
  // SUM over no rows returns an empty value, which counts as 0 here, so empty and zero compare
  // equal.
  static double Number(const std::string& sql) {
    const Variant value = Cnn().ExecuteScalar(sql);
    return value.IsEmpty() ? 0 : value.AsDouble();
  }
  //! Everything a save leaves behind, to compare before and after: rows of the sale's tables,
  //! upload queue, folio counters, stock and returned quantities.
  static std::vector<double> Footprint() {
    // The 13 table counts cover whole tables, not only this fixture's rows. They are followed by
    // five figures: queued Sync rows, the folio sum, the two stock sums and the earlier sale's
    // returned quantity. The order is fixed, so two footprints compare element by element.
    std::vector<double> figures;
    for (const char* table : {"SaleDocument", "SaleDocumentDetail", "SaleDocumentDetailOffer", "SaleDocumentPayment",
                              "PaymentReference", "StoreCreditUsed", "StoreCredit", "VirtualWallet",
                              "PaperlessDocument", "SaleDispatch", "Person", "FlightInfo", "Folio"})
      figures.push_back(Number(std::string("SELECT COUNT(*) FROM [") + table + "]"));
    // The gateway's exchange log is kept whatever happens to the sale.
    figures.push_back(Number("SELECT COUNT(*) FROM [Sync] WHERE [TableName]<>'PAPERLESSLOG'"));
    figures.push_back(Number("SELECT SUM([Number]) FROM [Folio]"));
    figures.push_back(Number("SELECT SUM([QuantityOnHand]) FROM [InventoryOnHand] WHERE [UUID] LIKE 'SA-%'"));
    figures.push_back(Number("SELECT SUM([Quantity]) FROM [InventoryOnHandDetail] WHERE [UUID] LIKE 'SA-%'"));
    figures.push_back(Number("SELECT SUM([QuantityReturn]) FROM [SaleDocumentDetail] WHERE [UUID]='SA-OLD-L1'"));
    return figures;
  }

  // A fresh recorder for each test; tests set its answers before calling Save.
  mutable SaleCentral central;
  // Null until StartGateway.
  std::unique_ptr<sim::TEPOSSim> gateway;
};

}  // namespace zant::test
