/*
 * These tests cover TPOSInventoryMovement::ApplyInventoryMovement, which takes one document detail
 * row and moves warehouse stock, reservations, serial and batch details, unit rows and costs. Each
 * case opens a TStockScope that writes the fixed stock rows inside a transaction that is rolled
 * back when the scope ends. It builds a row with TLine, starting from a default one-piece sale,
 * and applies it through a new movement object for store 1, workstation CAJA1 and user 7 with no
 * central link. The helpers then read rows back as "a/b" texts. Refusals are caught as
 * EBusinessRuleException, and options are inserted as global configuration rows inside the same
 * scope.
 */
#include "pos/inventory_movement.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/exception.h"
#include "pos/pos_fixture.h"
#include "service/write_pattern.h"
#include "support/capturing_logger.h"

namespace zant::test {
namespace {

// Items 7201 to 7210 (item types 7201 to 7205), warehouses 72 and 73. Item 7201 has 10 on
// hand with 2 reserved at average cost 4, units of 5 (pieces) and 6 (boxes of 10); 7202
// keeps serials (S-1 has one unit), 7203 batches (L-1 has two), 7204 needs serial, batch and
// customs data; 7205 to 7209 carry no stock; IOHD-V is a virtual stock detail; IOHD-0 hangs
// below warehouse row ID 0, the ID of rows created locally.
// clang-format off
const std::vector<std::string> kStockRows = {
    "INSERT INTO [ItemType] ([ID], [UUID], [Code]) VALUES (7201, 'IT-7201', 'PR'), (7202, 'IT-7202', 'SV'), "
    "(7203, 'IT-7203', 'P'), (7204, 'IT-7204', 'CP'), (7205, 'IT-7205', 'GC')",
    "INSERT INTO [Item] ([ID], [UUID], [Code], [ItemTypeID], [NoInventory], [SerialInfoOptional], [UseSerial], "
    "[UseBatch], [UseCustomsDeclaration]) VALUES "
    "(7201, 'I-7201', 'MOV-PLAIN', 7201, 0, 0, 0, 0, 0), (7202, 'I-7202', 'MOV-SERIAL', 7201, 0, 0, 1, 0, 0), "
    "(7203, 'I-7203', 'MOV-BATCH', 7201, 0, 0, 0, 1, 0), (7204, 'I-7204', 'MOV-ALL', 7201, 0, 0, 1, 1, 1), "
    "(7205, 'I-7205', 'MOV-SV', 7202, 0, 0, 1, 0, 0), (7206, 'I-7206', 'MOV-P', 7203, 0, 0, 1, 0, 0), "
    "(7207, 'I-7207', 'MOV-CP', 7204, 0, 0, 1, 0, 0), (7208, 'I-7208', 'MOV-GC-OPT', 7205, 0, 1, 1, 0, 0), "
    "(7209, 'I-7209', 'MOV-NOINV', 7201, 1, 0, 1, 0, 0), (7210, 'I-7210', 'MOV-GC', 7205, 0, 0, 0, 0, 0)",
    "INSERT INTO [InventoryOnHand] ([ID], [UUID], [StoreID], [WarehouseID], [ItemID], [ItemCombinationID], "
    "[QuantityOnHand], [QuantityReserved], [AverageCost], [LastCost]) VALUES "
    "(7201, 'IOH-7201', 1, 72, 7201, NULL, 10, 2, 4, 4), (7211, 'IOH-7211', 1, 72, 7201, 3, 0, 0, 0, 0), "
    "(7212, 'IOH-7212', 1, 73, 7201, 0, -10, 0, 7, 7), (7202, 'IOH-7202', 1, 72, 7202, NULL, 2, 0, 4, 4), "
    "(7203, 'IOH-7203', 1, 72, 7203, NULL, 5, 0, 4, 4), (7205, 'IOH-7205', 1, 72, 7205, NULL, 10, 0, 4, 4), "
    "(7206, 'IOH-7206', 1, 72, 7206, NULL, 10, 0, 4, 4), (7207, 'IOH-7207', 1, 72, 7207, NULL, 10, 0, 4, 4), "
    "(7208, 'IOH-7208', 1, 72, 7208, NULL, 10, 0, 4, 4), (7209, 'IOH-7209', 1, 72, 7209, NULL, 10, 0, 4, 4), "
    "(7210, 'IOH-7210', 1, 72, 7210, NULL, 10, 0, 4, 4)",
    "INSERT INTO [InventoryOnHandDetail] ([UUID], [InventoryOnHandID], [StoreID], [Serial], [Batch], [CustomsInfo], "
    "[Quantity], [QuantityReserved]) VALUES ('IOHD-7202', 7202, 1, 'S-1', NULL, NULL, 1, 0), "
    "('IOHD-7203', 7203, 1, NULL, 'L-1', NULL, 2, 0), ('IOHD-V', -1, 0, 'S-V', NULL, NULL, 0, 0), "
    "('IOHD-0', 0, 1, NULL, NULL, NULL, 5, 0)",
    "INSERT INTO [InventoryOnHandUnitDetail] ([UUID], [InventoryOnHandUUID], [InventoryOnHandDetailUUID], [UnitID], "
    "[Quantity], [QuantityItemUnit]) VALUES ('IOHUD-7201-5', 'IOH-7201', NULL, 5, 10, 10), "
    "('IOHUD-7201-6', 'IOH-7201', '', 6, 1, 10), ('IOHUD-7202', 'IOH-7202', 'IOHD-7202', 5, 1, 1), "
    "('IOHUD-7203', 'IOH-7203', 'IOHD-7203', 5, 2, 2)",
};
// clang-format on

//! The rows above, written in a transaction that is rolled back when the scope ends (so
//! everything a movement changed goes with them). The movement runs inside it, as inside
//! a caller's write pattern.
class TStockScope {
 public:
  // write_ is constructed before the body runs, so every fixture row belongs to the transaction
  // that is undone when the scope ends.
  explicit TStockScope(TDataBaseConnection& cnn) : write_(cnn) {
    for (const std::string& statement : kStockRows) cnn.Execute(statement);
  }

 private:
  TWriteScope write_;
};

// These five columns say which kind of document a line belongs to. Kind removes all of them before
// setting at most one.
const char* const kDocumentKeys[] = {"SaleDocumentID", "InventoryDocumentID", "PurchaseDocumentID", "LayawayDocumentID",
                                     "InventoryDocumentOrderID"};

//! A document detail row: unless changed, line 4 sells one piece of MOV-PLAIN from
//! warehouse 72.
class TLine {
 public:
  // An existing column is replaced in place and keeps its position. A new column is appended at
  // the end.
  TLine& Set(const std::string& column, Variant value) {
    for (auto& [name, cell] : cells_)
      if (name == column) {
        cell = std::move(value);
        return *this;
      }
    cells_.emplace_back(column, std::move(value));
    return *this;
  }
  // Dropping a column the row does not have leaves the row unchanged.
  TLine& Drop(const std::string& column) {
    std::erase_if(cells_, [&](const auto& cell) { return cell.first == column; });
    return *this;
  }
  //! The only document key is `key` ("" for none).
  TLine& Kind(const std::string& key) {
    // Every key is dropped first, so the line never keeps the default sale key next to the one
    // being set.
    for (const char* k : kDocumentKeys) Drop(k);
    return key.empty() ? *this : Set(key, 1);
  }
  //! The same quantity in the sale unit and in the base unit.
  TLine& Quantity(double quantity) { return Set("Quantity", quantity).Set("QuantityItemUnit", quantity); }
  // Each setter returns *this, so a line can be built in one chained expression.
  TLine& Item(int id, const std::string& code) { return Set("ItemID", id).Set("ItemCode", code); }

  // Builds a single-row DataSet whose field order follows cells_, then calls First so the movement
  // reads that row.
  DataSet Row() const {
    DataSet row;
    for (const auto& [name, cell] : cells_) {
      FieldDef field;
      field.Name = name;
      field.Kind = KindOf(cell);
      field.Size = 100;
      row.AddField(std::move(field));
    }
    std::vector<Variant> values;
    for (const auto& cell : cells_) values.push_back(cell.second);
    row.AppendRow(std::move(values));
    row.First();
    return row;
  }

 private:
  // Null and integer cells both map to Integer. Only double, text and Boolean values change the
  // field kind.
  static FieldKind KindOf(const Variant& v) {
    switch (v.Kind()) {
      case VarKind::Double:
        return FieldKind::Float;
      case VarKind::Text:
        return FieldKind::String;
      case VarKind::Boolean:
        return FieldKind::Boolean;
      default:
        return FieldKind::Integer;
    }
  }

  std::vector<std::pair<std::string, Variant>> cells_ = {
      {"UnitID", 5},       {"SaleDocumentID", 1},
      {"Quantity", 1.0},   {"QuantityItemUnit", 1.0},
      {"ItemID", 7201},    {"ItemCombinationID", Variant::Null()},
      {"WarehouseID", 72}, {"InventoryOnHandDetailUUID", ""},
      {"Serial", ""},      {"Batch", ""},
      {"CustomsInfo", ""}, {"ItemCode", "MOV-PLAIN"},
      {"Line", 4},
  };
};

class InventoryMovementTest : public PosTest {
 protected:
  // Every call builds a new movement object, so no case can depend on state left by an earlier
  // one.
  static void Apply(const TLine& line, bool skipAvailability = false) {
    TPOSInventoryMovement pos(Rid(1, "CAJA1", 7), NoCentral());
    pos.ApplyInventoryMovement(line.Row(), skipAvailability);
  }

  //! The business-rule error the line raises (a test failure when it raises none).
  static EBusinessRuleException Refusal(const TLine& line, bool skipAvailability = false) {
    try {
      Apply(line, skipAvailability);
    } catch (const EBusinessRuleException& e) {
      return e;
    }
    ADD_FAILURE() << "the line was accepted";
    return EBusinessRuleException("accepted");
  }

  // The option row's UUID is derived from the ID, so one scope holds each option at most once.
  static void SetOption(int id, const std::string& value) {
    Cnn().Execute(
        "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) VALUES "
        "({0:s}, {1}, {2:s})",
        {"CGO-" + std::to_string(id), id, value});
  }

  //! One cell of the row with this UUID, as text ("" for null).
  static std::string Cell(const std::string& table, const std::string& uuid, const std::string& column) {
    // CellText turns null into "", which lets the checks tell unset columns such as
    // LastUpdateUserID apart from set ones.
    return CellText(Cnn().ExecuteScalar("SELECT [" + column + "] FROM [" + table + "] WHERE [UUID]={0:s}", {uuid}));
  }
  //! "<on hand>/<reserved>" of a warehouse row.
  static std::string Stock(const std::string& uuid) {
    return Cell("InventoryOnHand", uuid, "QuantityOnHand") + "/" + Cell("InventoryOnHand", uuid, "QuantityReserved");
  }
  //! "<quantity>/<reserved>" of a stock detail.
  static std::string Detail(const std::string& uuid) {
    return Cell("InventoryOnHandDetail", uuid, "Quantity") + "/" +
           Cell("InventoryOnHandDetail", uuid, "QuantityReserved");
  }
  //! "<quantity>/<quantity in base unit>" of a unit row.
  static std::string Units(const std::string& uuid) {
    return Cell("InventoryOnHandUnitDetail", uuid, "Quantity") + "/" +
           Cell("InventoryOnHandUnitDetail", uuid, "QuantityItemUnit");
  }
  //! "<average cost>/<last cost>" of a warehouse row.
  static std::string Costs(const std::string& uuid) {
    return Cell("InventoryOnHand", uuid, "AverageCost") + "/" + Cell("InventoryOnHand", uuid, "LastCost");
  }

  //! Rows of the three stock tables and of the change queue.
  static std::vector<std::int64_t> RowCounts() {
    std::vector<std::int64_t> counts;
    for (const char* table : {"InventoryOnHand", "InventoryOnHandDetail", "InventoryOnHandUnitDetail", "Sync"})
      counts.push_back(Cnn().ExecuteScalar(std::string("SELECT COUNT(*) FROM [") + table + "]").AsInt64());
    return counts;
  }
  // Counts only queue rows of the stock detail table for this UUID.
  static std::int64_t Queued(const std::string& uuid) {
    return Cnn()
        .ExecuteScalar("SELECT COUNT(*) FROM [Sync] WHERE [TableName]='INVENTORYONHANDDETAIL' AND [UUID]={0:s}", {uuid})
        .AsInt64();
  }
};

// Each document kind moves its own figures on IOH-7201, which starts at 10 on hand and 2 reserved.
// A sale of 2 leaves 8. A return of -2 gives 12. Entries of 3 give 13. A layaway of 3 raises
// reserved to 5. Orders and lines with no key move nothing.
TEST_P(InventoryMovementTest, EachKindOfDocumentMovesItsOwnQuantities) {
  struct Case {
    const char* name;
    std::function<void(TLine&)> line;
    const char* stock;   // on hand / reserved of IOH-7201 (10/2 before)
    const char* pieces;  // unit 5 row (10/10 before)
    const char* boxes;   // unit 6 row (1/10 before)
  };
  const std::vector<Case> cases = {
      {"sale", [](TLine& l) { l.Quantity(2); }, "8/2", "8/8", "1/10"},
      {"sale return", [](TLine& l) { l.Quantity(-2); }, "12/2", "12/12", "1/10"},
      {"sale in boxes", [](TLine& l) { l.Set("UnitID", 6).Set("Quantity", 0.5).Set("QuantityItemUnit", 5.0); }, "5/2",
       "10/10", "0.5/5"},
      {"inventory document", [](TLine& l) { l.Kind("InventoryDocumentID").Quantity(3); }, "13/2", "13/13", "1/10"},
      {"purchase", [](TLine& l) { l.Kind("PurchaseDocumentID").Quantity(3); }, "13/2", "13/13", "1/10"},
      {"layaway", [](TLine& l) { l.Kind("LayawayDocumentID").Quantity(3); }, "10/5", "10/10", "1/10"},
      {"layaway release", [](TLine& l) { l.Kind("LayawayDocumentID").Quantity(-2); }, "10/0", "10/10", "1/10"},
      {"inventory order", [](TLine& l) { l.Kind("InventoryDocumentOrderID").Quantity(3); }, "10/2", "10/10", "1/10"},
      {"no document key", [](TLine& l) { l.Kind("").Quantity(3); }, "10/2", "10/10", "1/10"},
      // The key columns rank by kind, not by their place in the row.
      {"sale key after an inventory document key",
       [](TLine& l) { l.Kind("InventoryDocumentID").Set("SaleDocumentID", 1).Quantity(2); }, "8/2", "8/8", "1/10"},
      {"layaway key after an order key",
       [](TLine& l) { l.Kind("InventoryDocumentOrderID").Set("LayawayDocumentID", 1).Quantity(3); }, "10/5", "10/10",
       "1/10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStockScope stock(Cnn());
    const std::vector<std::int64_t> before = RowCounts();
    TLine line;
    c.line(line);
    Apply(line);
    EXPECT_EQ(Stock("IOH-7201"), c.stock);
    EXPECT_EQ(Units("IOHUD-7201-5"), c.pieces);
    EXPECT_EQ(Units("IOHUD-7201-6"), c.boxes);
    // A case counts as moved when its expected stock differs from the starting 10/2. Only those
    // cases may stamp user 7 and LastUpdate.
    const bool moved = std::string(c.stock) != "10/2";
    EXPECT_EQ(Cell("InventoryOnHand", "IOH-7201", "LastUpdateUserID"), moved ? "7" : "");
    EXPECT_EQ(Cell("InventoryOnHand", "IOH-7201", "LastUpdate").empty(), !moved);
    // The combination-3 row of the same item and warehouse stays untouched.
    EXPECT_EQ(Stock("IOH-7211"), "0/0");  // the item's combination 3 is another row
    EXPECT_EQ(RowCounts(), before);       // nothing inserted, nothing queued
  }
}

// Items that carry no stock (by type code, NoInventory or the optional-serial rule) accept a line
// of 20 on a 10-unit row. This holds even though the line has no serial. Nothing moves and virtual
// detail IOHD-V is not queued.
TEST_P(InventoryMovementTest, ItemsWithoutStockMoveNothingEvenWithoutTheirSerial) {
  // The values follow the order of columns below: type code "SV", then NoInventory,
  // SerialInfoOptional, UseSerial, UseBatch and UseCustomsDeclaration.
  const VariantArray serviceByRow = {"SV", 0, 0, 1, 0, 0};
  struct Case {
    const char* name;
    int item;
    VariantArray rowAttributes;  // empty: read from the item
  };
  const std::vector<Case> cases = {
      {"service", 7205, {}},
      {"package", 7206, {}},
      {"combo package", 7207, {}},
      {"gift certificate with optional serial data", 7208, {}},
      {"item kept out of inventory", 7209, {}},
      {"service by the row's attributes", 7201, serviceByRow},
      {"no inventory as a Boolean on the row", 7201, {"PR", true, false, false, false, false}},
  };
  const char* const columns[] = {"ItemType.Code",  "Item.NoInventory", "Item.SerialInfoOptional",
                                 "Item.UseSerial", "Item.UseBatch",    "Item.UseCustomsDeclaration"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStockScope stock(Cnn());
    // Cases using item 7201 read IOH-7201, and the other items read their own warehouse rows.
    const std::string row = c.item == 7201 ? "IOH-7201" : "IOH-" + std::to_string(c.item);
    const std::string before = Stock(row);
    TLine line;
    // The quantity of 20 is above the 10 on hand, so any stock check would have refused the line.
    line.Item(c.item, "X").Set("InventoryOnHandDetailUUID", "IOHD-V").Quantity(20);
    // Row attributes are set column by column, replacing what would otherwise be read from the
    // item.
    for (std::size_t i = 0; i < c.rowAttributes.size(); ++i) line.Set(columns[i], c.rowAttributes[i]);
    EXPECT_NO_THROW(Apply(line));
    EXPECT_EQ(Stock(row), before);
    EXPECT_EQ(Queued("IOHD-V"), 0);
  }

  // A gift certificate that needs its serial data carries stock; five of the six attribute
  // columns are not enough to take the attributes from the row.
  TStockScope stock(Cnn());
  // Item 7210 has type GC but does not have optional serial data, so one unit leaves: 10→9.
  Apply(TLine().Item(7210, "MOV-GC"));
  EXPECT_EQ(Stock("IOH-7210"), "9/0");
  TLine five;
  // With UseCustomsDeclaration missing, the attributes come from item 7201 instead of the row, so
  // the line is treated as a plain sale: 10/2→9/2.
  for (std::size_t i = 0; i < 5; ++i) five.Set(columns[i], serviceByRow[i]);
  Apply(five);
  EXPECT_EQ(Stock("IOH-7201"), "9/2");
}

// Item 7204 needs serial, batch and customs data. The checks run in that order and report the
// first gap with code -101. The data is the line's number, 7.
TEST_P(InventoryMovementTest, RequiredSerialBatchAndCustomsDataAreCheckedInOrder) {
  TStockScope stock(Cnn());
  const std::string tail = "el renglón no cuenta con este dato, favor de verificar los datos de la orden";
  struct Case {
    const char* serial;
    const char* batch;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"", "", "con número de serie y "},
      {"S-9", "", "con un lote y "},
      {"S-9", "L-9", "con un pedimento y "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const EBusinessRuleException e =
        Refusal(TLine().Item(7204, "MOV-ALL").Set("Serial", c.serial).Set("Batch", c.batch).Set("Line", 7));
    EXPECT_EQ(e.Code(), -101);
    EXPECT_EQ(e.Data(), "7");
    EXPECT_EQ(e.Msg(), std::string("El articulo \"MOV-ALL\" está configurado para ser vendido ") + c.message + tail);
  }
  // An inventory order row is not checked.
  EXPECT_NO_THROW(Apply(TLine().Item(7204, "MOV-ALL").Kind("InventoryDocumentOrderID")));
}

// IOH-7201 has 8 available (10 on hand minus 2 reserved). A sale beyond that is refused unless
// option 20101 is "1" or availability is skipped. Inventory documents follow option 20110 instead.
// Layaways check the same availability but also honour SkipNegatives.
TEST_P(InventoryMovementTest, WarehouseStockGoesNegativeOnlyWhereTheOptionsAllow) {
  const std::string noStock = "No hay mercancía disponible para realizar la operación. Producto: \"MOV-PLAIN\"";
  struct Case {
    const char* name;
    std::function<void(TLine&)> line;
    std::vector<std::pair<int, const char*>> options;
    bool skipAvailability;
    const char* stock;  // IOH-7201 afterwards; nullptr: refused
  };
  // IOH-7201 has 8 available (10 on hand, 2 reserved).
  const std::vector<Case> cases = {
      {"sale of what is available", [](TLine& l) { l.Quantity(8); }, {}, false, "2/2"},
      {"sale of more", [](TLine& l) { l.Quantity(9); }, {}, false, nullptr},
      {"sale of more, option text 0", [](TLine& l) { l.Quantity(9); }, {{20101, "0"}}, false, nullptr},
      {"sale of more, option text not a number", [](TLine& l) { l.Quantity(9); }, {{20101, "si"}}, false, nullptr},
      {"sale of more, negatives allowed", [](TLine& l) { l.Quantity(9); }, {{20101, "1"}}, false, "1/2"},
      {"sale of more, cancellation", [](TLine& l) { l.Quantity(9); }, {}, true, "1/2"},
      {"remainder -0.0000004 rounds to 0", [](TLine& l) { l.Quantity(8.0000004); }, {}, false, "2/2"},
      {"remainder -0.000001", [](TLine& l) { l.Quantity(8.000001); }, {}, false, nullptr},
      {"inventory document out, sales option",
       [](TLine& l) { l.Kind("InventoryDocumentID").Quantity(-9); },
       {{20101, "1"}},
       false,
       nullptr},
      {"inventory document out, its own option",
       [](TLine& l) { l.Kind("InventoryDocumentID").Quantity(-9); },
       {{20110, "2"}},
       false,
       "1/2"},
      {"layaway of what is available", [](TLine& l) { l.Kind("LayawayDocumentID").Quantity(8); }, {}, false, "10/10"},
      {"layaway of more", [](TLine& l) { l.Kind("LayawayDocumentID").Quantity(9); }, {}, false, nullptr},
      {"layaway of more, skipping negatives",
       [](TLine& l) { l.Kind("LayawayDocumentID").Quantity(9).Set("SkipNegatives", true); },
       {},
       false,
       "10/11"},
      {"layaway of more, negatives allowed",
       [](TLine& l) { l.Kind("LayawayDocumentID").Quantity(9); },
       {{20101, "1"}},
       false,
       "10/11"},
      {"SkipNegatives is read on layaways only",
       [](TLine& l) { l.Quantity(9).Set("SkipNegatives", true); },
       {},
       false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStockScope stock(Cnn());
    // The options are inserted inside the scope, so they are gone before the next case.
    for (const auto& [id, value] : c.options) SetOption(id, value);
    TLine line;
    c.line(line);
    if (c.stock) {
      EXPECT_NO_THROW(Apply(line, c.skipAvailability));
      EXPECT_EQ(Stock("IOH-7201"), c.stock);
      continue;
    }
    // A refusal writes five normal-level lines, comparing the row's on hand and reserved figures
    // with the line's.
    TLogCapture log;
    const EBusinessRuleException e = Refusal(line, c.skipAvailability);
    EXPECT_EQ(e.Code(), -101);
    EXPECT_EQ(e.Data(), "4");
    EXPECT_EQ(e.Msg(), noStock);
    // The refused line leaves the row at its starting 10/2.
    EXPECT_EQ(Stock("IOH-7201"), "10/2");
    const std::vector<std::string> lines = log.Lines(TLogLevel::llNormal);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "<<Validación de negativos>>");
    EXPECT_EQ(lines[1], "InventoryOnHand.QuantityOnHand: 10");
    EXPECT_TRUE(lines[2].starts_with("DocumentDetail.QuantityItemUnit: ")) << lines[2];
    EXPECT_EQ(lines[3], "InventoryOnHand.QuantityReserved: 2");
    EXPECT_TRUE(lines[4].starts_with("DocumentDetail.QuantityReserved: ")) << lines[4];
  }
}

// Warehouse 74 has no stock row, so it reads as 0 available and a sale is refused. With negatives
// allowed, both a sale and a purchase pass, but no row is created there.
TEST_P(InventoryMovementTest, MissingWarehouseRowReadsAsNothingOnHand) {
  TStockScope stock(Cnn());
  const std::vector<std::int64_t> before = RowCounts();
  const TLine line = TLine().Set("WarehouseID", 74).Quantity(1);
  EXPECT_EQ(Refusal(line).Msg(), "No hay mercancía disponible para realizar la operación. Producto: \"MOV-PLAIN\"");
  SetOption(20101, "1");
  EXPECT_NO_THROW(Apply(line));
  EXPECT_NO_THROW(Apply(TLine().Set("WarehouseID", 74).Kind("PurchaseDocumentID").Quantity(5)));
  EXPECT_EQ(RowCounts(), before);
  // The missing row's stock details are not those of another row that has ID 0.
  EXPECT_EQ(Detail("IOHD-0"), "5/0");
}

// With option 20101 letting the warehouse level pass, serial S-1 (1 unit) and batch L-1 (2 units)
// are still checked on their own details. Only the batch named in option 20112, or a cancellation,
// may go below zero.
TEST_P(InventoryMovementTest, SerialsAndBatchesNeverGoNegativeExceptTheExemptBatch) {
  const std::string noStock = "No hay mercancía disponible para realizar la operación. Producto: ";
  struct Case {
    const char* name;
    std::function<void(TLine&)> line;
    const char* exemptBatch;  // option 20112; nullptr: no option row
    const char* refusal;      // message after the product; nullptr: accepted
    const char* detail;       // the stock detail afterwards
    const char* detailUUID;
  };
  const auto serial = [](TLine& l) { l.Item(7202, "MOV-SERIAL").Set("Serial", "S-1"); };
  const auto batch = [](TLine& l) { l.Item(7203, "MOV-BATCH").Set("Batch", "L-1"); };
  const std::vector<Case> cases = {
      {"serial sold", [&](TLine& l) { serial(l); }, nullptr, nullptr, "0/0", "IOHD-7202"},
      {"serial sold twice",
       [&](TLine& l) {
         serial(l);
         l.Quantity(2);
       },
       nullptr, "\"MOV-SERIAL\" Serie: \"S-1\"", "1/0", "IOHD-7202"},
      {"serial reserved twice, skipping negatives",
       [&](TLine& l) {
         serial(l);
         l.Kind("LayawayDocumentID").Quantity(2).Set("SkipNegatives", true);
       },
       nullptr, "\"MOV-SERIAL\" Serie: \"S-1\"", "1/0", "IOHD-7202"},
      {"serial reserved",
       [&](TLine& l) {
         serial(l);
         l.Kind("LayawayDocumentID");
       },
       nullptr, nullptr, "1/1", "IOHD-7202"},
      {"batch over its stock",
       [&](TLine& l) {
         batch(l);
         l.Quantity(3);
       },
       nullptr, "\"MOV-BATCH\" Lote: \"L-1\"", "2/0", "IOHD-7203"},
      {"batch over its stock, another batch exempt",
       [&](TLine& l) {
         batch(l);
         l.Quantity(3);
       },
       "L-2", "\"MOV-BATCH\" Lote: \"L-1\"", "2/0", "IOHD-7203"},
      {"batch over its stock, exempt",
       [&](TLine& l) {
         batch(l);
         l.Quantity(3);
       },
       "L-1", nullptr, "-1/0", "IOHD-7203"},
      {"batch over its stock, cancellation",
       [&](TLine& l) {
         batch(l);
         l.Quantity(3);
       },
       nullptr, nullptr, "-1/0", "IOHD-7203"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStockScope stock(Cnn());
    SetOption(20101, "1");  // the warehouse level lets everything through
    if (c.exemptBatch) SetOption(20112, c.exemptBatch);
    TLine line;
    c.line(line);
    // Cancellation cases are recognised by their name and applied with the availability check
    // skipped.
    const bool cancellation = std::string(c.name).ends_with("cancellation");
    if (c.refusal) {
      const EBusinessRuleException e = Refusal(line);
      EXPECT_EQ(e.Code(), -101);
      EXPECT_EQ(e.Data(), "4");
      EXPECT_EQ(e.Msg(), noStock + c.refusal);
    } else {
      EXPECT_NO_THROW(Apply(line, cancellation));
    }
    EXPECT_EQ(Detail(c.detailUUID), c.detail);
  }

  // The figures of the refused or exempted detail go to the log.
  TStockScope stock(Cnn());
  SetOption(20101, "1");
  SetOption(20112, "L-1");
  TLogCapture log;
  Apply(TLine().Item(7203, "MOV-BATCH").Set("Batch", "L-1").Quantity(3));
  EXPECT_EQ(
      log.Lines(TLogLevel::llNormal),
      (std::vector<std::string>{"<<Validación de negativos>>", "InventoryOnHandDetail.Quantity: 2",
                                "DocumentDetail.QuantityItemUnit: -3", "InventoryOnHandDetail.QuantityReserved: 0",
                                "DocumentDetail.QuantityReserved: 0"}));
  EXPECT_EQ(Stock("IOH-7203"), "2/0");
  EXPECT_EQ(Units("IOHUD-7203"), "-1/-1");
}

// Selling serial S-1 always takes the serial row from 2 to 1 and the detail from 1 to 0. The unit
// row moves only when the line's batch and unit match it. A batch of L-9 against a detail with no
// batch, or unit 6 instead of 5, leaves the unit row at 1/1.
TEST_P(InventoryMovementTest, UnitRowMovesOnlyForTheLinesOwnStockDetail) {
  struct Case {
    const char* name;
    std::function<void(TLine&)> line;
    const char* units;  // IOHUD-7202 afterwards (1/1 before)
  };
  const std::vector<Case> cases = {
      {"the serial's row", [](TLine& l) { l.Set("Serial", "S-1"); }, "0/0"},
      {"a batch the detail does not have", [](TLine& l) { l.Set("Serial", "S-1").Set("Batch", "L-9"); }, "1/1"},
      {"another unit", [](TLine& l) { l.Set("Serial", "S-1").Set("UnitID", 6); }, "1/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStockScope stock(Cnn());
    const std::vector<std::int64_t> before = RowCounts();
    TLine line;
    line.Item(7202, "MOV-SERIAL");
    c.line(line);
    Apply(line);
    EXPECT_EQ(Stock("IOH-7202"), "1/0");
    EXPECT_EQ(Detail("IOHD-7202"), "0/0");
    EXPECT_EQ(Units("IOHUD-7202"), c.units);
    EXPECT_EQ(RowCounts(), before);
  }
}

// Incoming stock sets the average cost from the quantities before and after. Every line with a
// cost sets the last cost, and a line without a cost sets it to 0.
TEST_P(InventoryMovementTest, CostsFollowIncomingStockAndTheLinesCost) {
  struct Case {
    const char* name;
    std::function<void(TLine&)> line;
    const char* row;
    const char* costs;  // average / last afterwards
  };
  const std::vector<Case> cases = {
      {"10 at 5 into an empty row",
       [](TLine& l) { l.Kind("PurchaseDocumentID").Quantity(10).Set("ItemCombinationID", 3).Set("Cost", 5.0); },
       "IOH-7211", "5/5"},
      {"10 at 6 onto 10 at 4", [](TLine& l) { l.Kind("InventoryDocumentID").Quantity(10).Set("Cost", 6.0); },
       "IOH-7201", "5/6"},
      {"from -10 to 0 (combination stored as 0)",
       [](TLine& l) { l.Kind("PurchaseDocumentID").Quantity(10).Set("WarehouseID", 73).Set("Cost", 5.0); }, "IOH-7212",
       "0/5"},
      {"sale without cost", [](TLine& l) { l.Quantity(1); }, "IOH-7201", "4/0"},
      {"sale at a cost", [](TLine& l) { l.Quantity(1).Set("Cost", 6.0); }, "IOH-7201", "4/6"},
      {"serial sold at 3 out of 2 at 4",
       [](TLine& l) { l.Item(7202, "MOV-SERIAL").Set("Serial", "S-1").Set("Cost", 3.0); }, "IOH-7202", "5/3"},
      {"reservation", [](TLine& l) { l.Kind("LayawayDocumentID").Quantity(1).Set("Cost", 6.0); }, "IOH-7201", "4/6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStockScope stock(Cnn());
    TLine line;
    c.line(line);
    Apply(line);
    EXPECT_EQ(Costs(c.row), c.costs);
  }
}

// A virtual stock detail named by the line is queued once, even by an order line that moves
// nothing. Its quantities stay at 0/0. A detail of a real warehouse row, or an unknown UUID, is
// not queued.
TEST_P(InventoryMovementTest, VirtualStockDetailOfAStockItemIsQueued) {
  struct Case {
    const char* name;
    std::function<void(TLine&)> line;
    const char* detailUUID;
    std::int64_t queued;
  };
  const std::vector<Case> cases = {
      {"order row that moves nothing", [](TLine& l) { l.Kind("InventoryDocumentOrderID"); }, "IOHD-V", 1},
      {"sale", [](TLine& l) { l.Quantity(1); }, "IOHD-V", 1},
      {"a stock detail of a warehouse row", [](TLine& l) { l.Item(7202, "MOV-SERIAL").Set("Serial", "S-1"); },
       "IOHD-7202", 0},
      {"an unknown detail", [](TLine& l) { l.Quantity(1); }, "IOHD-NONE", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStockScope stock(Cnn());
    TLine line;
    line.Set("InventoryOnHandDetailUUID", c.detailUUID);
    c.line(line);
    Apply(line);
    EXPECT_EQ(Queued(c.detailUUID), c.queued);
    EXPECT_EQ(Detail("IOHD-V"), "0/0");
  }
}

// Dropping any of these three columns fails with the dataset's plain Exception, not a
// business-rule one. A single scope covers all three attempts, so the final stock check shows that
// none of them moved anything.
TEST_P(InventoryMovementTest, MissingRequiredColumnFailsWithTheDatasetsError) {
  TStockScope stock(Cnn());
  for (const char* column : {"UnitID", "WarehouseID", "QuantityItemUnit"}) {
    SCOPED_TRACE(column);
    try {
      Apply(TLine().Drop(column));
      ADD_FAILURE() << "accepted";
    } catch (const EBusinessRuleException& e) {
      ADD_FAILURE() << e.what();
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Field '") + column + "' not found");
    }
  }
  EXPECT_EQ(Stock("IOH-7201"), "10/2");
}

INSTANTIATE_POS_TEST(InventoryMovementTest);

}  // namespace
}  // namespace zant::test
