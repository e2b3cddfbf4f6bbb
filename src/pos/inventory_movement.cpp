// Stock movements of document detail rows: the kind of document decides the direction,
// items without stock are skipped, serial/batch/customs data is required where the item
// asks for it, negative stock is refused unless an option allows it, and the warehouse row,
// its stock detail and its unit row take the quantities and costs. Rows are only updated,
// never inserted; the only row queued for upload is a virtual stock detail the line names.

#include "pos/inventory_movement.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/logging.h"
#include "common/util.h"

namespace zant {

namespace {

constexpr int kStockRuleCode = -101;
constexpr int kNegativesForDocumentsOptionID = 20101;
constexpr int kNegativesForInventoryDocumentsOptionID = 20110;
constexpr int kBatchExemptFromDetailCheckOptionID = 20112;

constexpr const char* kInventoryOnHandTable = "InventoryOnHand";
constexpr const char* kInventoryOnHandDetailTable = "InventoryOnHandDetail";
constexpr const char* kInventoryOnHandUnitDetailTable = "InventoryOnHandUnitDetail";

// ---- the row's movement ----------------------------------------------------------------------

//! What one detail row does to stock, in the item's base unit (OnHand), in the row's sale
//! unit (SaleUnit) and to the reserved quantity (Reserved).
struct TMovement {
  double OnHand = 0;
  double SaleUnit = 0;
  double Reserved = 0;
  int NegativesOptionID = kNegativesForDocumentsOptionID;
  bool SkipNegatives = false;
  bool OrderRow = false;

  bool Changes() const { return OnHand != 0 || Reserved != 0; }
  //! Only a movement that takes stock away or reserves it can leave too little available.
  bool TakesAvailability() const { return OnHand < 0 || Reserved > 0; }
};

double Number(const DataSet& row, std::string_view column) {
  return TUtil::VarToExtended(row.Value(column));
}

bool Has(const DataSet& row, std::string_view column) {
  return row.FindField(column) >= 0;
}

//! The first document key column present decides the kind; its value does not matter.
TMovement MovementOf(const DataSet& row) {
  TMovement movement;
  if (Has(row, "SaleDocumentID")) {
    movement.OnHand = -Number(row, "QuantityItemUnit");
    movement.SaleUnit = -Number(row, "Quantity");
  } else if (Has(row, "InventoryDocumentID")) {
    movement.OnHand = Number(row, "QuantityItemUnit");
    movement.SaleUnit = Number(row, "Quantity");
    movement.NegativesOptionID = kNegativesForInventoryDocumentsOptionID;
  } else if (Has(row, "PurchaseDocumentID")) {
    movement.OnHand = Number(row, "QuantityItemUnit");
    movement.SaleUnit = Number(row, "Quantity");
  } else if (Has(row, "LayawayDocumentID")) {
    movement.Reserved = Number(row, "Quantity");
    if (Has(row, "SkipNegatives")) movement.SkipNegatives = TUtil::VarToBoolean(row.Value("SkipNegatives"));
  } else if (Has(row, "InventoryDocumentOrderID")) {
    movement.OrderRow = true;
  }
  return movement;
}

//! A 0/1 flag column; a Boolean cell counts as set when true.
bool IsSet(const Variant& value) {
  return value.Kind() == VarKind::Boolean ? value.AsBoolean() : TUtil::VarToInt(value) == 1;
}

std::string Text(const DataSet& row, std::string_view column) {
  return row.Value(column).AsString();
}

// ---- item attributes -------------------------------------------------------------------------

const char* const kItemAttributeColumns[] = {"ItemType.Code",  "Item.NoInventory", "Item.SerialInfoOptional",
                                             "Item.UseSerial", "Item.UseBatch",    "Item.UseCustomsDeclaration"};

// Values: item ID.
// clang-format off
const std::vector<std::string> kItemAttributesSQL = {
    "SELECT",
    " ItemType.Code,",
    " Item.NoInventory,",
    " Item.SerialInfoOptional,",
    " Item.UseSerial,",
    " Item.UseBatch,",
    " Item.UseCustomsDeclaration",
    "FROM Item",
    "INNER JOIN ItemType ON ItemType.ID = Item.ItemTypeID",
    "WHERE Item.ID={0}",
};
// clang-format on

struct TItemAttributes {
  std::string TypeCode;
  bool NoInventory = false;
  bool SerialInfoOptional = false;
  bool UseSerial = false;
  bool UseBatch = false;
  bool UseCustomsDeclaration = false;

  //! Services, packages, gift certificates without serial data and items kept out of
  //! inventory move no stock.
  bool CarriesNoStock() const {
    return TypeCode == "SV" || TypeCode == "P" || TypeCode == "CP" || (TypeCode == "GC" && SerialInfoOptional) ||
           NoInventory;
  }
};

//! The six attributes in the column order of kItemAttributeColumns (which is also the
//! order of the query's result); an unknown item has an empty code and no flags.
TItemAttributes ItemAttributesFrom(const std::vector<Variant>& values) {
  if (values.empty()) return {};
  return {values[0].AsString(), IsSet(values[1]), IsSet(values[2]),
          IsSet(values[3]),     IsSet(values[4]), IsSet(values[5])};
}

//! From the row when it carries all six attribute columns (the sale save joins them in),
//! otherwise from the item.
TItemAttributes ItemAttributesOf(TDataBaseConnection& connection, const DataSet& row) {
  std::vector<Variant> values;
  for (const char* column : kItemAttributeColumns) {
    if (!Has(row, column)) {
      const DataSet item = connection.SelectDataSet(kItemAttributesSQL, {TUtil::VarToInt(row.Value("ItemID"))});
      return ItemAttributesFrom(item.IsEmpty() ? std::vector<Variant>{} : item.Row(item.CurrentRow()));
    }
    values.push_back(row.Value(column));
  }
  return ItemAttributesFrom(values);
}

// ---- required serial, batch and customs data -----------------------------------------------

constexpr const char* kSerialRequiredMessage =
    "El articulo \"{0}\" está configurado para ser vendido con número de serie y el renglón no cuenta con este "
    "dato, favor de verificar los datos de la orden";
constexpr const char* kBatchRequiredMessage =
    "El articulo \"{0}\" está configurado para ser vendido con un lote y el renglón no cuenta con este dato, favor "
    "de verificar los datos de la orden";
constexpr const char* kCustomsRequiredMessage =
    "El articulo \"{0}\" está configurado para ser vendido con un pedimento y el renglón no cuenta con este dato, "
    "favor de verificar los datos de la orden";

[[noreturn]] void RaiseStockRule(const DataSet& row, std::string_view message, const VariantArray& values) {
  throw EBusinessRuleException::WithFormattedMessage(kStockRuleCode, message, Text(row, "Line"), values);
}

void CheckRequiredData(const DataSet& row, const TItemAttributes& item) {
  const struct {
    bool required;
    const char* column;
    const char* message;
  } checks[] = {
      {item.UseSerial, "Serial", kSerialRequiredMessage},
      {item.UseBatch, "Batch", kBatchRequiredMessage},
      {item.UseCustomsDeclaration, "CustomsInfo", kCustomsRequiredMessage},
  };
  for (const auto& check : checks)
    if (check.required && Text(row, check.column).empty()) RaiseStockRule(row, check.message, {row.Value("ItemCode")});
}

// ---- the stock rows --------------------------------------------------------------------------

// Values: warehouse, item, combination (0 = none).
// clang-format off
const std::vector<std::string> kWarehouseRowSQL = {
    "SELECT * FROM InventoryOnHand",
    "WHERE WarehouseID={0} AND ItemID={1} AND COALESCE(ItemCombinationID,0)={2}",
};
// clang-format on

// Values: the stock detail UUID the line names. Virtual details belong to no warehouse row.
// clang-format off
const std::vector<std::string> kVirtualDetailSQL = {
    "SELECT UUID FROM InventoryOnHandDetail",
    "WHERE UUID={0:s} AND COALESCE(StoreID,0)=0 AND InventoryOnHandID=-1",
};
// clang-format on

// Values: warehouse row ID, serial.
// clang-format off
const std::vector<std::string> kDetailBySerialSQL = {
    "SELECT * FROM InventoryOnHandDetail WHERE InventoryOnHandID={0} AND Serial={1:s}",
};
// clang-format on

// Values: warehouse row ID, batch, customs declaration.
// clang-format off
const std::vector<std::string> kDetailByBatchSQL = {
    "SELECT * FROM InventoryOnHandDetail WHERE InventoryOnHandID={0} AND COALESCE(Batch,'')={1:s} AND "
    "COALESCE(CustomsInfo,'')={2:s}",
};
// clang-format on

// Values: warehouse row UUID, stock detail UUID ("" for none), unit.
// clang-format off
const std::vector<std::string> kUnitRowSQL = {
    "SELECT * FROM InventoryOnHandUnitDetail",
    "WHERE InventoryOnHandUUID={0:s}",
    "AND COALESCE(InventoryOnHandDetailUUID,'')={1:s}",
    "AND UnitID={2}",
};
// clang-format on

//! Serial, batch and customs declaration of a line or a stock detail (null reads as "").
struct TStockKey {
  std::string Serial;
  std::string Batch;
  std::string CustomsInfo;

  static TStockKey Of(const DataSet& row) {
    return {Text(row, "Serial"), Text(row, "Batch"), Text(row, "CustomsInfo")};
  }
  bool operator==(const TStockKey&) const = default;
};

DataSet WarehouseRowOf(TDataBaseConnection& connection, const DataSet& row) {
  return connection.SelectDataSet(kWarehouseRowSQL,
                                  {TUtil::VarToInt(row.Value("WarehouseID")), TUtil::VarToInt(row.Value("ItemID")),
                                   TUtil::VarToInt(row.Value("ItemCombinationID"))});
}

//! A virtual stock detail named by the line goes up with the document, changed or not.
void QueueVirtualDetail(TDataBaseConnection& connection, const DataSet& row) {
  const std::string uuid = Text(row, "InventoryOnHandDetailUUID");
  if (uuid.empty()) return;
  const Variant stored = connection.ExecuteScalar(kVirtualDetailSQL, {uuid});
  if (!stored.IsEmpty()) connection.AddToSync(kInventoryOnHandDetailTable, stored.AsString());
}

//! The stock detail of the line's serial, or of its batch and customs declaration, below
//! the warehouse row; empty when there is none. A missing warehouse row has no details (the
//! ID it would read as, 0, is what rows created locally carry, so no look-up is made).
DataSet StockDetailOf(TDataBaseConnection& connection, const DataSet& warehouseRow, const TStockKey& key) {
  if (warehouseRow.IsEmpty()) return {};
  const Variant warehouseRowID = TUtil::VarToInt64(warehouseRow.Value("ID"));
  if (!key.Serial.empty()) return connection.SelectDataSet(kDetailBySerialSQL, {warehouseRowID, key.Serial});
  return connection.SelectDataSet(kDetailByBatchSQL, {warehouseRowID, key.Batch, key.CustomsInfo});
}

// ---- availability ------------------------------------------------------------------------------

//! Quantity minus reserved quantity after the movement, to 6 decimals so that binary noise
//! of fractional quantities neither refuses nor lets through a line that empties the stock.
double AvailableAfter(double quantity, double reserved, const TMovement& movement) {
  return RoundDecimals(6, quantity + movement.OnHand - (reserved + movement.Reserved));
}

//! The figures of a refused (or exempted) movement, for the log. `table` and `quantityColumn`
//! name where the stock figures come from.
void LogNegativeCheck(const std::string& table, const std::string& quantityColumn, double quantity, double reserved,
                      const TMovement& movement) {
  LogText("<<Validación de negativos>>");
  LogText(table + "." + quantityColumn + ": " + FormatGeneralNumber(quantity));
  LogText("DocumentDetail.QuantityItemUnit: " + FormatGeneralNumber(movement.OnHand));
  LogText(table + ".QuantityReserved: " + FormatGeneralNumber(reserved));
  LogText("DocumentDetail.QuantityReserved: " + FormatGeneralNumber(movement.Reserved));
}

constexpr const char* kNoStockForSerialMessage =
    "No hay mercancía disponible para realizar la operación. Producto: \"{0}\" Serie: \"{1}\"";
constexpr const char* kNoStockForBatchMessage =
    "No hay mercancía disponible para realizar la operación. Producto: \"{0}\" Lote: \"{1}\"";
constexpr const char* kNoStockMessage = "No hay mercancía disponible para realizar la operación. Producto: \"{0}\"";

// ---- the operation -----------------------------------------------------------------------------

//! The steps of one row, on the request's connection and identity.
class TMovementRun {
 public:
  TMovementRun(const TRequestInfo& request, TGlobalOptionCache& options, const DataSet& row, bool skipAvailability)
      : request_(request),
        options_(options),
        connection_(request.Connection()),
        row_(row),
        skipAvailability_(skipAvailability) {}

  void Apply() {
    const int unitID = TUtil::VarToInt(row_.Value("UnitID"));
    const TMovement movement = MovementOf(row_);
    const TItemAttributes item = ItemAttributesOf(connection_, row_);
    if (item.CarriesNoStock()) return;
    if (!movement.OrderRow) CheckRequiredData(row_, item);

    const TStockKey key = TStockKey::Of(row_);
    DataSet warehouseRow = WarehouseRowOf(connection_, row_);
    QueueVirtualDetail(connection_, row_);
    DataSet detail = StockDetailOf(connection_, warehouseRow, key);
    if (!detail.IsEmpty()) MoveStockDetail(detail, movement, key);
    CheckWarehouseAvailability(warehouseRow, movement);
    if (!movement.Changes() || warehouseRow.IsEmpty()) return;

    MoveWarehouseRow(warehouseRow, movement, key);
    MoveUnitRow(warehouseRow, detail, unitID, movement, key);
  }

 private:
  [[noreturn]] void RaiseNoStock(const TStockKey& key) const {
    if (!key.Serial.empty()) RaiseStockRule(row_, kNoStockForSerialMessage, {row_.Value("ItemCode"), key.Serial});
    RaiseStockRule(row_, kNoStockForBatchMessage, {row_.Value("ItemCode"), key.Batch});
  }

  //! A serial or batch never goes below zero, whatever the warehouse options say, except
  //! the batch the store exempts by option.
  void CheckDetailAvailability(const DataSet& detail, const TMovement& movement, const TStockKey& key) const {
    if (skipAvailability_ || !movement.TakesAvailability()) return;
    const double quantity = Number(detail, "Quantity");
    const double reserved = Number(detail, "QuantityReserved");
    if (AvailableAfter(quantity, reserved, movement) >= 0) return;
    LogNegativeCheck(kInventoryOnHandDetailTable, "Quantity", quantity, reserved, movement);
    const std::string& exemptBatch = options_.Get(request_, kBatchExemptFromDetailCheckOptionID);
    if (!exemptBatch.empty() && exemptBatch == key.Batch) return;
    RaiseNoStock(key);
  }

  //! Written back even when nothing changes.
  void MoveStockDetail(DataSet& detail, const TMovement& movement, const TStockKey& key) {
    CheckDetailAvailability(detail, movement, key);
    detail.SetValue("Quantity", Number(detail, "Quantity") + movement.OnHand);
    detail.SetValue("QuantityReserved", Number(detail, "QuantityReserved") + movement.Reserved);
    detail.Post();
    connection_.Update(kInventoryOnHandDetailTable, detail);
  }

  bool NegativesAllowed(const TMovement& movement) const {
    return TUtil::VarToInt(Variant(options_.Get(request_, movement.NegativesOptionID))) != 0;
  }

  //! A missing warehouse row has nothing on hand.
  void CheckWarehouseAvailability(const DataSet& warehouseRow, const TMovement& movement) const {
    if (skipAvailability_ || movement.SkipNegatives || !movement.TakesAvailability()) return;
    const double quantity = warehouseRow.IsEmpty() ? 0 : Number(warehouseRow, "QuantityOnHand");
    const double reserved = warehouseRow.IsEmpty() ? 0 : Number(warehouseRow, "QuantityReserved");
    if (AvailableAfter(quantity, reserved, movement) >= 0 || NegativesAllowed(movement)) return;
    LogNegativeCheck(kInventoryOnHandTable, "QuantityOnHand", quantity, reserved, movement);
    RaiseStockRule(row_, kNoStockMessage, {row_.Value("ItemCode")});
  }

  void Stamp(DataSet& stockRow) {
    stockRow.SetValue("LastUpdateUserID", request_.UserID());
    stockRow.SetValue("LastUpdate", Variant::FromDateTime(Now()));
  }

  //! Incoming stock, and outgoing serials, re-weigh the average cost by the old quantity on
  //! hand (0 when the new quantity is 0); the line's cost becomes the last cost.
  void MoveWarehouseRow(DataSet& warehouseRow, const TMovement& movement, const TStockKey& key) {
    const double cost = Has(row_, "Cost") ? Number(row_, "Cost") : 0;
    const double onHand = Number(warehouseRow, "QuantityOnHand");
    Stamp(warehouseRow);
    if (movement.OnHand > 0 || (movement.OnHand < 0 && !key.Serial.empty())) {
      const double averageCost = Number(warehouseRow, "AverageCost");
      warehouseRow.SetValue("AverageCost",
                            TUtil::SecureDiv(averageCost * onHand + movement.OnHand * cost, onHand + movement.OnHand));
    }
    warehouseRow.SetValue("QuantityOnHand", onHand + movement.OnHand);
    warehouseRow.SetValue("QuantityReserved", Number(warehouseRow, "QuantityReserved") + movement.Reserved);
    warehouseRow.SetValue("LastCost", cost);
    warehouseRow.Post();
    connection_.Update(kInventoryOnHandTable, warehouseRow);
  }

  //! The unit row of the stock detail (or of none) in the line's unit, when the stock
  //! detail is exactly the line's serial, batch and customs declaration.
  void MoveUnitRow(const DataSet& warehouseRow, const DataSet& detail, int unitID, const TMovement& movement,
                   const TStockKey& key) {
    const TStockKey detailKey = detail.IsEmpty() ? TStockKey{} : TStockKey::Of(detail);
    if (detailKey != key) return;
    const std::string detailUUID = detail.IsEmpty() ? std::string() : Text(detail, "UUID");
    DataSet unitRow = connection_.SelectDataSet(kUnitRowSQL, {Text(warehouseRow, "UUID"), detailUUID, unitID});
    if (unitRow.IsEmpty()) return;
    Stamp(unitRow);
    unitRow.SetValue("Quantity", Number(unitRow, "Quantity") + movement.SaleUnit);
    unitRow.SetValue("QuantityItemUnit", Number(unitRow, "QuantityItemUnit") + movement.OnHand);
    unitRow.Post();
    connection_.Update(kInventoryOnHandUnitDetailTable, unitRow);
  }

  const TRequestInfo& request_;
  TGlobalOptionCache& options_;
  TDataBaseConnection& connection_;
  const DataSet& row_;
  const bool skipAvailability_;
};

}  // namespace

void TPOSInventoryMovement::ApplyInventoryMovement(const DataSet& ADetail, bool ASkipAvailability) {
  TMovementRun(*this, FOptions, ADetail, ASkipAvailability).Apply();
}

}  // namespace zant
