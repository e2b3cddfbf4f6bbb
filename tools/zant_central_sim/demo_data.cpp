/*
 * Fills an empty central database with a fixed demo data set and publishes it for the demo store.
 * LoadDemoData opens one write transaction and runs the Write* functions in order. Each of them
 * builds rows as column/value lists and hands them to a TDemoWriter, which turns every row into a
 * parameterised INSERT. Every row takes its UUID from DemoUUID, so repeated loads give identical
 * keys, and rows refer to each other through the fixed IDs of demo_data.h. After the commit, each
 * table in kDemoTables is published as packets for kDemoStoreID.
 */
#include "demo_data.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "common/exception.h"
#include "data/transaction_guard.h"

namespace zant::sim {

namespace {

using Column = std::pair<std::string, Variant>;

//! The tables in the order they are published (parents before children).
const char* const kDemoTables[] = {
    "ConfigurationOptionDefinition",
    "ConfigurationGlobalOption",
    "ConfigurationStoreOption",
    "Currency",
    "Unit",
    "UnitConversion",
    "DocumentType",
    "DocumentStatus",
    "DocumentConcept",
    "ItemType",
    "ItemStatus",
    "PriceList",
    "Warehouse",
    "Store",
    "WorkstationLicense",
    "TenderTypeGroup",
    "TenderType",
    "WorkstationTenderType",
    "Person",
    "User",
    "CustomerStatus",
    "Customer",
    "Register",
    "RegisterActivity",
    "Folio",
    "Item",
    "ItemUnitConversion",
    "ItemBarcode",
    "PriceListDetail",
    "InventoryOnHand",
};

// Both workstations get a license and every tender type, and their names also tag the two
// registers.
const char* const kWorkstations[] = {"CAJA01", "CAJA02"};

//! A fixed UUID per table and row, so that the demo rows are the same on every run.
std::string DemoUUID(int tableNumber, int id) {
  // The table number fills four hex digits and the row ID twelve, so DemoUUID(5, 2) gives
  // "DE000000-0005-4000-8000-000000000002" (36 characters, which fit the buffer). The table number
  // keeps equal IDs in different tables apart, as for an option's definition, global and store
  // rows (1, 2 and 3).
  char text[40];
  std::snprintf(text, sizeof text, "DE000000-%04X-4000-8000-%012X", tableNumber, id);
  return text;
}

// Writes one row per call over the connection it borrows and keeps no other state, so every row
// lands in whatever transaction the caller has open.
class TDemoWriter {
 public:
  explicit TDemoWriter(TDataBaseConnection& cnn) : cnn_(cnn) {}

  void Insert(const std::string& table, const std::vector<Column>& columns) {
    std::string names, markers;
    TParams params;
    // Names and markers are built side by side: columns ID and Name on table Unit give "INSERT
    // INTO [Unit] ([ID], [Name]) VALUES (:ID, :Name)", with one parameter per column, named like
    // the column. The brackets let columns such as Order, Default or Number pass as names.
    for (std::size_t i = 0; i < columns.size(); ++i) {
      names += (i ? ", [" : "[") + columns[i].first + "]";
      markers += (i ? ", :" : ":") + columns[i].first;
      params.Add({columns[i].first, FieldKind::Unknown, 0, columns[i].second});
    }
    cnn_.Execute("INSERT INTO [" + table + "] (" + names + ") VALUES (" + markers + ")", &params);
  }

 private:
  TDataBaseConnection& cnn_;
};

// Overloads that wrap literals in Variant, so one row list can mix texts, integers and doubles;
// both text overloads yield a string Variant.
Variant V(const char* text) {
  return Variant(std::string(text));
}
Variant V(const std::string& text) {
  return Variant(text);
}
Variant V(int n) {
  return Variant(n);
}
Variant V(double d) {
  return Variant(d);
}

void WriteOptions(TDemoWriter& w, const std::string& now) {
  // The options a workstation and a sale read, at values that keep every optional path
  // off: one main warehouse and one folio series per store, no negative stock, no loyalty
  // folio ticket, no cashless top-up item, no dispatch split; 30 minutes on hold.
  const struct {
    int id;
    const char* caption;
    const char* target;  // "G" global, "S" store
    const char* value;
  } options[] = {{20507, "Almacen principal por estacion", "G", "0"},
                 {20004, "Folios por estacion", "G", "0"},
                 {20101, "Permitir existencias negativas en ventas", "G", "0"},
                 {20110, "Permitir existencias negativas en documentos de inventario", "G", "0"},
                 {20112, "Lote exento de validacion de existencias", "G", ""},
                 {21201, "Folio de ticket de lealtad en la venta", "G", "0"},
                 {23101, "Articulo de recarga cashless", "G", ""},
                 {507, "Minutos en espera antes de reenviar", "S", "30"},
                 {901, "Unidades maximas por despacho", "S", "0"},
                 // Cash registers: close-outs with sales on hold or without fiscal document
                 // allowed, a cancelled close-out reopens the register, every tender counted.
                 {309, "Formas de pago excluidas del corte", "S", ""},
                 {310, "Sin corte con ventas en espera", "S", "0"},
                 {311, "Corte cancelado deja la caja marcada", "S", "0"},
                 {22914, "Sin corte con transacciones sin comprobante fiscal", "G", "0"}};
  // Each option gets one definition row and one value row. Target "G" puts the value in
  // ConfigurationGlobalOption, and anything else puts it in ConfigurationStoreOption tied to the
  // demo store. The option ID doubles as its display Order.
  for (const auto& o : options) {
    w.Insert("ConfigurationOptionDefinition", {{"ID", V(o.id)},
                                               {"UUID", V(DemoUUID(1, o.id))},
                                               {"ParentID", V(0)},
                                               {"Caption", V(o.caption)},
                                               {"Target", V(o.target)},
                                               {"ControlType", V("E")},
                                               {"Order", V(o.id)}});
    std::vector<Column> value{
        {"LastUpdate", V(now)}, {"ConfigurationOptionDefinitionID", V(o.id)}, {"Val", V(o.value)}};
    if (std::string(o.target) == "G") {
      value.emplace_back("UUID", V(DemoUUID(2, o.id)));
      w.Insert("ConfigurationGlobalOption", value);
    } else {
      value.emplace_back("UUID", V(DemoUUID(3, o.id)));
      value.emplace_back("StoreID", V(kDemoStoreID));
      w.Insert("ConfigurationStoreOption", value);
    }
  }
}

void WriteCatalogues(TDemoWriter& w) {
  // The peso is the base currency at rate 1, and the dollar at 17.5 is the currency of
  // kDemoDollarTenderID.
  w.Insert(
      "Currency",
      {{"ID", V(1)}, {"UUID", V(DemoUUID(5, 1))}, {"Code", V("MXN")}, {"Name", V("Peso")}, {"ExchangeRate", V(1.0)}});
  w.Insert(
      "Currency",
      {{"ID", V(2)}, {"UUID", V(DemoUUID(5, 2))}, {"Code", V("USD")}, {"Name", V("Dolar")}, {"ExchangeRate", V(17.5)}});
  const struct {
    int id;
    const char* name;
    int decimals;
  } units[] = {{1, "Pieza", 0}, {2, "Kilogramo", 3}, {3, "Caja", 0}};
  // Each unit gets one conversion row; only Caja (ID 3) converts at a factor of 12, the others at
  // 1.
  for (const auto& u : units) {
    w.Insert("Unit",
             {{"ID", V(u.id)}, {"UUID", V(DemoUUID(6, u.id))}, {"Name", V(u.name)}, {"Decimals", V(u.decimals)}});
    w.Insert("UnitConversion",
             {{"UUID", V(DemoUUID(7, u.id))}, {"UnitID", V(u.id)}, {"Factor", V(u.id == 3 ? 12.0 : 1.0)}});
  }
  const struct {
    int id;
    const char* name;
  } types[] = {{1, "Venta"},
               {2, "Devolucion"},
               {3, "Apartado"},
               {4, "Cotizacion"},
               {11, "Venta con factura"},
               {16, "Monedero electronico"},
               {33, "Certificado de regalo"},
               {46, "Factura de kiosko"},
               {84, "Nota de credito de bonificacion"},
               {92, "Monedero de regalo"},
               {93, "Monedero de anticipo"},
               // Cash registers (demo_data.h).
               {kDemoCashOutType, "Retiro parcial de efectivo"},
               {kDemoFundType, "Fondo de caja"},
               {kDemoCloseOutType, "Corte de caja"},
               {kDemoTransferType, "Traspaso entre cajas"},
               {43, "Retiro de valores"},
               {kDemoPartialCloseOutType, "Corte parcial"}};
  // Each document type gets a default concept with the same ID whose target status is 1 ("Activo"
  // below). The VoidDocumentTypeID of every type is 0.
  for (const auto& t : types) {
    w.Insert("DocumentType",
             {{"ID", V(t.id)}, {"UUID", V(DemoUUID(8, t.id))}, {"Name", V(t.name)}, {"VoidDocumentTypeID", V(0)}});
    w.Insert("DocumentConcept", {{"ID", V(t.id)},
                                 {"UUID", V(DemoUUID(10, t.id))},
                                 {"DocumentTypeID", V(t.id)},
                                 {"Default", V(1)},
                                 {"TargetDocumentStatusID", V(1)}});
  }
  const char* const statuses[] = {"Activo", "Cancelado", "Pendiente"};
  for (int i = 0; i < 3; ++i)
    w.Insert("DocumentStatus", {{"ID", V(i + 1)}, {"UUID", V(DemoUUID(9, i + 1))}, {"Name", V(statuses[i])}});
  // Goods move stock; services, gift certificates and wallet cards do not; dispatch items
  // move stock and get a dispatch order.
  const char* const itemTypes[] = {"AR", "SV", "GC", "D", "VW"};
  // IDs follow the array order, from 1 "AR" to 5 "VW"; TDemoItem.ItemTypeID and the special items
  // in WriteItems rely on this numbering.
  for (int i = 0; i < static_cast<int>(std::size(itemTypes)); ++i)
    w.Insert("ItemType", {{"ID", V(i + 1)}, {"UUID", V(DemoUUID(11, i + 1))}, {"Code", V(itemTypes[i])}});
  // The single item status, which every demo item uses.
  w.Insert("ItemStatus", {{"ID", V(1)}, {"UUID", V(DemoUUID(12, 1))}, {"Name", V("Activo")}, {"ToSale", V(1)}});
  w.Insert("PriceList", {{"ID", V(1)},
                         {"UUID", V(DemoUUID(13, 1))},
                         {"Name", V("General")},
                         {"Description", V("Lista de precios general")}});
}

void WriteStore(TDemoWriter& w) {
  // Warehouse 1 is the sales floor and the store's MainWarehouseID, and warehouse 2 is the back
  // room; both belong to kDemoStoreID.
  for (int id = 1; id <= 2; ++id)
    w.Insert("Warehouse", {{"ID", V(id)},
                           {"UUID", V(DemoUUID(14, id))},
                           {"StoreID", V(kDemoStoreID)},
                           {"Name", V(id == 1 ? "Piso de venta" : "Bodega")},
                           {"Description", V(id == 1 ? "Almacen de piso de venta" : "Almacen de bodega")}});
  w.Insert("Store", {{"ID", V(kDemoStoreID)},
                     {"UUID", V(DemoUUID(15, kDemoStoreID))},
                     {"Number", V("0001")},
                     {"Name", V("Tienda Demo")},
                     {"MainWarehouseID", V(1)},
                     {"UseStoreItem", V(0)},
                     {"PriceListID", V(1)}});
  // One license per entry of kWorkstations, each pointing at main warehouse 1.
  for (int i = 0; i < 2; ++i)
    w.Insert("WorkstationLicense", {{"UUID", V(DemoUUID(16, i + 1))},
                                    {"MainWarehouseID", V(1)},
                                    {"StoreID", V(kDemoStoreID)},
                                    {"Workstation", V(kWorkstations[i])}});
  // Sales "A0000001"..., returns "DV0000001"...; gift certificates, credit notes and the
  // kiosk invoice series take plain numbers (the store puts its own text around them);
  // close-outs "CC00001"..., withdrawals "RV00001"..., register funds after the demo's two;
  // other cash activities number from 1.
  const struct {
    int id;
    int documentType;
    const char* prefix;
    int length;
    int next;
  } folios[] = {{1, 1, "A", 7, 1},   {2, 2, "DV", 7, 1},          {3, 33, "", 0, 1},
                {4, 46, "", 6, 1},   {5, 84, "", 0, 1},           {6, kDemoCloseOutType, "CC", 5, 1},
                {7, 43, "RV", 5, 1}, {8, kDemoFundType, "", 0, 3}};
  // Every series is store-wide (empty Workstation) and starts at f.next. The fund series starts at
  // 3 because WriteRegisters already gives the two opening funds the folios "1" and "2".
  for (const auto& f : folios)
    w.Insert("Folio", {{"ID", V(f.id)},
                       {"UUID", V(DemoUUID(23, f.id))},
                       {"RecordStatusID", V(1)},
                       {"StoreID", V(kDemoStoreID)},
                       {"DocumentTypeID", V(f.documentType)},
                       {"Workstation", V("")},
                       {"Number", V(f.next)},
                       {"Length", V(f.length)},
                       {"Prefix", V(f.prefix)},
                       {"OverrideParentID", V(0)}});
}

void WriteTenders(TDemoWriter& w) {
  w.Insert("TenderTypeGroup", {{"ID", V(1)}, {"UUID", V(DemoUUID(17, 1))}, {"Name", V("Formas de pago")}});
  const struct {
    int id;
    const char* code;
    const char* name;
    int currency;
    int change;
    int card;
  } tenders[] = {{kDemoCashTenderID, "EF", "Efectivo", 1, 1, 0},
                 {kDemoCardTenderID, "TC", "Tarjeta", 1, 0, 1},
                 {kDemoDollarTenderID, "USD", "Dolares", 2, 1, 0},
                 {kDemoWalletTenderID, "VW", "Monedero electronico", 1, 0, 0}};
  // The card flag sets both RequiresCardNumber and RequiresAuthorization, so only the card tender
  // asks for either. The tender ID doubles as its Order.
  for (const auto& t : tenders) {
    w.Insert("TenderType", {{"ID", V(t.id)},
                            {"UUID", V(DemoUUID(18, t.id))},
                            {"Code", V(t.code)},
                            {"Name", V(t.name)},
                            {"GiveChange", V(t.change)},
                            {"CurrencyID", V(t.currency)},
                            {"TenderTypeGroupID", V(1)},
                            {"RequiresCardNumber", V(t.card)},
                            {"RequiresAuthorization", V(t.card)},
                            {"Order", V(t.id)}});
    // Every tender is enabled on both workstations. The UUID row t.id * 10 + i gives tender 3 the
    // rows 30 and 31, which stay distinct because i is only 0 or 1.
    for (int i = 0; i < 2; ++i)
      w.Insert("WorkstationTenderType", {{"UUID", V(DemoUUID(19, t.id * 10 + i))},
                                         {"StoreID", V(kDemoStoreID)},
                                         {"Machine", V(kWorkstations[i])},
                                         {"TenderTypeID", V(t.id)}});
  }
}

void WriteUsers(TDemoWriter& w, const std::string& now) {
  // Demo users carry no password: the workstation's login rules decide what that means.
  const struct {
    int id;
    const char* login;
    const char* first;
    const char* last;
  } users[] = {{1, "supervisor", "Ana", "Lopez"}, {2, "cajero1", "Luis", "Perez"}, {3, "cajero2", "Marta", "Ruiz"}};
  // Person and User share the ID, and User.PersonID points back at it. This yields user 1
  // supervisor, 2 cajero1 and 3 cajero2, whose IDs WriteRegisters uses as cashiers.
  for (const auto& u : users) {
    w.Insert("Person", {{"ID", V(u.id)},
                        {"UUID", V(DemoUUID(20, u.id))},
                        {"LastUpdate", V(now)},
                        {"Name", V(std::string(u.first) + " " + u.last)},
                        {"FirstName", V(u.first)},
                        {"LastName", V(u.last)}});
    w.Insert("User", {{"ID", V(u.id)},
                      {"UUID", V(DemoUUID(21, u.id))},
                      {"Login", V(u.login)},
                      {"PersonID", V(u.id)},
                      {"Active", V(1)}});
  }
}

void WriteCustomers(TDemoWriter& w, const std::string& now) {
  w.Insert("CustomerStatus", {{"ID", V(1)}, {"UUID", V(DemoUUID(30, 1))}, {"Name", V("Activo")}});
  // The single customer takes the fixed kDemoCustomerUUID instead of a DemoUUID, with price list
  // 1, status 1 and every flag off.
  w.Insert("Customer", {{"ID", V(1)},
                        {"UUID", V(kDemoCustomerUUID)},
                        {"CreationDate", V(now)},
                        {"RecordStatusID", V(1)},
                        {"Name", V("Publico en general")},
                        {"TaxCode", V("XAXX010101000")},
                        {"PriceListID", V(1)},
                        {"CustomerStatusID", V(1)},
                        {"VirtualWalletID", V(0)},
                        {"NotApplyTax1", V(0)},
                        {"NotApplyTax2", V(0)},
                        {"NotApplyTax3", V(0)},
                        {"AcceptCheck", V(0)},
                        {"AcceptCredit", V(0)},
                        {"UseBonus", V(0)},
                        {"Bonus", V(0.0)},
                        {"ParentID", V(0)},
                        {"IsSubsidiary", V(0)},
                        {"POSReadOnly", V(0)}});
}

void WriteRegisters(TDemoWriter& w) {
  // One open register per workstation, open since a fixed past date so that any sale or
  // close-out date passes the opening check: CAJA01's with cashier cajero1, CAJA02's with
  // cashier cajero2, each with a fund of 1000 pesos.
  const struct {
    int id;
    const char* uuid;
    const char* tag;
    int cashier;
  } registers[] = {{1, kDemoRegisterUUID, "CAJA01", 2}, {2, kDemoSecondRegisterUUID, "CAJA02", 3}};
  // Each register gets an opening RegisterActivity of kDemoFundType, paid with the cash tender for
  // kDemoRegisterFund and with no difference. Its folio is the register ID as text ("1", "2"),
  // which the fund Folio series continues from 3.
  for (const auto& r : registers) {
    w.Insert("Register", {{"ID", V(r.id)},
                          {"UUID", V(r.uuid)},
                          {"CreationDate", V(kDemoRegisterOpening)},
                          {"LastUpdate", V(kDemoRegisterOpening)},
                          {"LastUpdateUserID", V(r.cashier)},
                          {"Closed", V(0)},
                          {"Tag", V(r.tag)},
                          {"CashierUserID", V(r.cashier)},
                          {"SalesCount", V(0)},
                          {"StoreID", V(kDemoStoreID)}});
    w.Insert("RegisterActivity", {{"UUID", V(DemoUUID(32, r.id))},
                                  {"CreationDate", V(kDemoRegisterOpening)},
                                  {"LastUpdate", V(kDemoRegisterOpening)},
                                  {"LastUpdateUserID", V(r.cashier)},
                                  {"RegisterUUID", V(r.uuid)},
                                  {"DocumentTypeID", V(kDemoFundType)},
                                  {"DocumentStatusID", V(1)},
                                  {"Folio", V(std::to_string(r.id))},
                                  {"TenderTypeID", V(kDemoCashTenderID)},
                                  {"Amount", V(kDemoRegisterFund)},
                                  {"ActualAmount", V(kDemoRegisterFund)},
                                  {"ExchangeRate", V(1.0)},
                                  {"StoreExchangeRate", V(1.0)},
                                  {"Difference", V(0.0)},
                                  {"Comment", V("Fondo inicial")}});
  }
}

// Product names cycled by Goods: item n takes kProducts[n % 15].
const char* const kProducts[] = {"Refresco", "Galletas", "Jabon", "Arroz", "Frijol", "Aceite",     "Cafe", "Azucar",
                                 "Leche",    "Pan",      "Atun",  "Pasta", "Cereal", "Detergente", "Papel"};

// An item without combination has no ItemCombinationID, as the store writes its own rows:
// the item list and stock queries join those rows on "IS NULL".
const Variant kNoCombination = Variant::Null();

// One item row as WriteItem needs it. NoInventory also sets SerialInfoOptional, and WriteItems
// writes stock only for items without it.
struct TDemoItem {
  int ID;
  std::string Code;
  int ItemTypeID;  // 1 goods "AR", 2 "SV", 3 "GC", 4 "D", 5 "VW"
  std::string Description;
  double Price;
  int UnitID;
  bool NoInventory;
};

//! The item with its unit conversion, barcode (DemoBarcode) and price in list 1.
void WriteItem(TDemoWriter& w, const TDemoItem& item) {
  const int id = item.ID;
  // Both average and last cost are 60% of the price: a price of 47.25 gives 28.35.
  const double cost = item.Price * 0.6;
  // Every item applies only Tax1 at 16, is in currency 1, has no serials, batches or combinations,
  // and is for sale in its own unit.
  w.Insert("Item", {{"ID", V(id)},
                    {"UUID", V(DemoUUID(24, id))},
                    {"Code", V(item.Code)},
                    {"ItemTypeID", V(item.ItemTypeID)},
                    {"NoInventory", V(item.NoInventory ? 1 : 0)},
                    {"UseSerial", V(0)},
                    {"UseBatch", V(0)},
                    {"UseCombination", V(0)},
                    {"SerialInfoOptional", V(item.NoInventory ? 1 : 0)},
                    {"Description", V(item.Description)},
                    {"LargeDescription", V(item.Description)},
                    {"AverageCost", V(cost)},
                    {"LastCost", V(cost)},
                    {"MinimumMargin", V(0.0)},
                    {"MinimumPrice", V(0.0)},
                    {"UnitID", V(item.UnitID)},
                    {"SaleUnitID", V(item.UnitID)},
                    {"AllowZeroPrice", V(0)},
                    {"CurrencyID", V(1)},
                    {"ApplyTax1", V(1)},
                    {"ApplyTax2", V(0)},
                    {"ApplyTax3", V(0)},
                    {"Tax1", V(16.0)},
                    {"Tax2", V(0.0)},
                    {"Tax3", V(0.0)},
                    {"ToSale", V(1)},
                    {"ItemStatusID", V(1)},
                    {"Price", V(item.Price)}});
  w.Insert("ItemUnitConversion", {{"UUID", V(DemoUUID(25, id))},
                                  {"UnitID", V(item.UnitID)},
                                  {"Factor", V(1.0)},
                                  {"ItemID", V(id)},
                                  {"IsVisible", V(1)}});
  // Each item gets exactly one default barcode for a quantity of 1 in its unit.
  w.Insert("ItemBarcode", {{"UUID", V(DemoUUID(26, id))},
                           {"UnitID", V(item.UnitID)},
                           {"Barcode", V(DemoBarcode(id))},
                           {"Quantity", V(1.0)},
                           {"ItemID", V(id)},
                           {"ItemCombinationID", kNoCombination},
                           {"Default", V(1)}});
  w.Insert("PriceListDetail", {{"UUID", V(DemoUUID(27, id))},
                               {"ItemID", V(id)},
                               {"Price", V(item.Price)},
                               {"UnitID", V(item.UnitID)},
                               {"PriceListID", V(1)},
                               {"ItemCombinationID", kNoCombination},
                               {"CurrencyID", V(1)}});
}

//! The item's stock rows in both warehouses (see DemoStock).
void WriteStock(TDemoWriter& w, const TDemoItem& item, const std::string& now) {
  // The same 60% cost as in WriteItem, so the stock rows agree with the item row.
  const double cost = item.Price * 0.6;
  for (int warehouse = 1; warehouse <= 2; ++warehouse) {
    // Rows are numbered two per item: item 1 takes 1 and 2, item 300 takes 599 and 600, and the
    // dispatch item 303 takes 605 and 606. IDs stay unique even though items 301, 302 and 304
    // leave gaps.
    const int row = (item.ID - 1) * 2 + warehouse;
    w.Insert("InventoryOnHand", {{"ID", V(row)},
                                 {"UUID", V(DemoUUID(28, row))},
                                 {"LastUpdate", V(now)},
                                 {"WarehouseID", V(warehouse)},
                                 {"ItemID", V(item.ID)},
                                 {"ItemCombinationID", kNoCombination},
                                 {"QuantityOnHand", V(DemoStock(item.ID, warehouse))},
                                 {"QuantityReserved", V(0.0)},
                                 {"AverageCost", V(cost)},
                                 {"LastCost", V(cost)},
                                 {"ExtraCost1", V(0.0)},
                                 {"ExtraCost2", V(0.0)},
                                 {"StoreID", V(kDemoStoreID)}});
  }
}

TDemoItem Goods(int id) {
  // Every tenth item (10, 20, ...) is sold by the kilogram and gets " granel" in its description.
  const int unit = id % 10 == 0 ? 2 : 1;
  char code[16];
  std::snprintf(code, sizeof code, "A%05d", id);
  const std::string description =
      std::string(kProducts[id % std::size(kProducts)]) + " " + std::to_string(id) + (unit == 2 ? " granel" : "");
  // Item 1 gives code "A00001", description "Galletas 1" and price 10 + 37 + 0.25 = 47.25. Item 20
  // gives "Aceite 20 granel" at 10 + 250 + 0 = 260.0. Prices stay between 10 and 499.75.
  return {id, code, 1, description, 10.0 + (id * 37 % 490) + (id % 4) * 0.25, unit, false};
}

void WriteItems(TDemoWriter& w, const std::string& now) {
  for (int id = 1; id <= kDemoItemCount; ++id) {
    const TDemoItem item = Goods(id);
    WriteItem(w, item);
    WriteStock(w, item, now);
  }
  const TDemoItem special[] = {
      {kDemoServiceItemID, "SV0001", 2, "Servicio de instalacion", 250.0, 1, true},
      {kDemoGiftCertificateItemID, "GC0001", 3, "Certificado de regalo", 500.0, 1, true},
      {kDemoDispatchItemID, "D00001", 4, "Refrigerador", 8999.0, 1, false},
      {kDemoWalletCardItemID, "VW0001", 5, "Tarjeta de monedero electronico", 20.0, 1, true},
  };
  // Keeps the header's kDemoSpecialItemCount, and with it kDemoItemRows, equal to the length of
  // this list.
  static_assert(std::size(special) == kDemoSpecialItemCount);
  for (const TDemoItem& item : special) {
    WriteItem(w, item);
    // Of the four special items only the dispatch item has NoInventory false, so it alone gets
    // stock rows.
    if (!item.NoInventory) WriteStock(w, item, now);
  }
}

}  // namespace

double DemoStock(int itemID, int warehouseID) {
  // Warehouse 1 holds 50 plus the item ID modulo 50 (item 73 gives 73, item 50 gives 50); any
  // other warehouse number gives 200.
  return warehouseID == 1 ? 50.0 + itemID % 50 : 200.0;
}

std::string DemoBarcode(int itemID) {
  char digits[16];
  // Twelve digits come from the fixed prefix and the item ID padded to six, followed by the EAN-13
  // check digit. Digits at even index weigh 1 and those at odd index weigh 3. For item 1, the
  // digits 750100000001 sum to 28, so the check digit is (10 - 8) % 10 = 2 and the barcode is
  // 7501000000012.
  std::snprintf(digits, sizeof digits, "750100%06d", itemID);
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
  // The outer % 10 turns the result for a sum already divisible by 10 into check digit 0 rather
  // than 10.
  return std::string(digits) + static_cast<char>('0' + (10 - sum % 10) % 10);
}

void LoadDemoData(TCentralDatabase& db, TPacketStore& packets) {
  // The check comes before any write, so a refused load leaves the database untouched.
  if (!db.IsEmpty()) throw Exception("The demo data set is loaded only into an empty database");
  // Taken once, so every LastUpdate and CreationDate written from it carries the same time.
  const std::string now = FormatDateTimeMs(Now());
  db.Write([&](TDataBaseConnection& cnn) {
    // Commit is reached only after all eight writers succeed. They run in the same
    // parent-before-child order as kDemoTables.
    TTransactionGuard transaction(cnn);
    TDemoWriter w(cnn);
    WriteOptions(w, now);
    WriteCatalogues(w);
    WriteStore(w);
    WriteTenders(w);
    WriteUsers(w, now);
    WriteCustomers(w, now);
    WriteRegisters(w);
    WriteItems(w, now);
    transaction.Commit();
  });
  // Publishing follows the committed write, so packets are produced only for stored rows.
  for (const char* table : kDemoTables) packets.PublishTable(kDemoStoreID, table, "");
}

}  // namespace zant::sim
