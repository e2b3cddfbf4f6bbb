/*
 * Builds, one text line per entry, the SELECT of a document's line table joined with its sales
 * person, item, units, fixed category, kit, stock detail and default picture. Fixed item columns
 * come from kItemColumns, and Aliased writes each one so that the result names it after its table.
 * The optional customs columns are added only when asked for. Entries are appended in select-list
 * order and each ends in a comma, so the picture column, which has none, must stay last before
 * FROM.
 */
#include "pos/document_lines_sql.h"

#include <array>

namespace zant {

namespace {

// The order here is the order of the Item columns in the result. Each name must exist in the Item
// table, because it is written unquoted into the SQL.
constexpr std::array kItemColumns = {"ID",
                                     "UUID",
                                     "ToDispatchCombination",
                                     "UseCombination",
                                     "UseSerial",
                                     "UseBatch",
                                     "UseCustomsDeclaration",
                                     "ItemTypeID",
                                     "Description",
                                     "ManufacturerID",
                                     "PrepaidServiceID",
                                     "AverageCost",
                                     "MinimumMargin",
                                     "MinimumPrice",
                                     "CostCenterID",
                                     "CostCenter2ID",
                                     "CostCenter3ID",
                                     "Code",
                                     "UnitID",
                                     "AllowZeroPrice",
                                     "CurrencyID",
                                     "ApplyTax1",
                                     "ApplyTax2",
                                     "ApplyTax3",
                                     "Tax1",
                                     "Tax2",
                                     "Tax3",
                                     "MinimumMarginValidate",
                                     "MinimumMarginCost",
                                     "AutoAssignCriteriaID",
                                     "NoInventory",
                                     "FixedCategory1ID",
                                     "SerialInfoOptional"};

//! "  Table.Column AS [Prefix.Column],"
std::string Aliased(const std::string& table, const std::string& column, const std::string& prefix) {
  // For example, Aliased("Unit", "Decimals", "Unit") gives "  Unit.Decimals AS [Unit.Decimals],".
  // The trailing comma means an Aliased line can never be the last select item.
  return "  " + table + "." + column + " AS [" + prefix + "." + column + "],";
}

}  // namespace

// lineTable is pasted unquoted into the select list, the FROM clause and five join conditions, so
// it must be a table name that SQL accepts as written.
std::vector<std::string> DocumentLinesWithItemSQL(const std::string& lineTable, bool customsColumns) {
  std::vector<std::string> sql = {
      "SELECT",
      "  " + lineTable + ".*,",
      "  SalesPerson.Login AS [SalesPerson.Login],",
      "  SalesPerson.UUID AS [SalesPerson.UUID],",
      "  SalesPersonPerson.Name AS [SalesPerson.Name],",
      "  CostCenter.Val AS [SalesPerson.CostCenterID],",
  };
  // One entry per item column, for example "  Item.Code AS [Item.Code],".
  for (const char* column : kItemColumns) sql.push_back(Aliased("Item", column, "Item"));
  // The FixedCategory columns belong to the category joined through Item.FixedCategory2ID, not to
  // the line.
  sql.insert(sql.end(), {
                            Aliased("Unit", "Name", "Unit"),
                            Aliased("Unit", "Decimals", "Unit"),
                            "  BaseUnit.Name AS [Base.Unit.Name],",
                            Aliased("FixedCategory", "MinimumMarginValidate", "FixedCategory"),
                            Aliased("FixedCategory", "MinimumMarginCost", "FixedCategory"),
                            Aliased("ItemKit", "ID", "ItemKit"),
                            Aliased("ItemKit", "IndependentPrice", "ItemKit"),
                            Aliased("ItemKit", "ChangeQuantityAtPOS", "ItemKit"),
                            Aliased("ItemKit", "IsOptional", "ItemKit"),
                            Aliased("InventoryOnHandDetail", "ExpirationDate", "InventoryOnHandDetail"),
                        });
  // Appending here puts the customs columns after the expiration date and before the picture,
  // which must stay last.
  if (customsColumns) {
    for (const char* column : {"CustomsName", "CustomsNumber", "CustomsInfoDate"})
      sql.push_back(Aliased("InventoryOnHandDetail", column, "InventoryOnHandDetail"));
  }
  const std::string& line = lineTable;
  // Only the item's picture with [Default]=1 is joined. "WHERE 1=1" lets the {0:nfq} filter be
  // appended unchanged or left empty.
  sql.insert(sql.end(),
             {
                 "  ItemPicture.Picture AS [ItemPicture.Picture]",
                 "FROM " + line,
                 "LEFT JOIN [User] SalesPerson ON SalesPerson.ID=" + line + ".SalesPersonUserID",
                 "LEFT JOIN Person SalesPersonPerson ON SalesPersonPerson.ID=SalesPerson.PersonID",
                 "LEFT JOIN ConfigurationUserOption CostCenter ON CostCenter.UserID=SalesPerson.ID AND "
                 "CostCenter.ConfigurationOptionDefinitionID=33112",
                 "LEFT JOIN Item ON Item.ID=" + line + ".ItemID",
                 "LEFT JOIN Unit ON Unit.ID=" + line + ".UnitID",
                 "LEFT JOIN Unit BaseUnit ON BaseUnit.ID=Item.UnitID",
                 "LEFT JOIN FixedCategory ON FixedCategory.ID=Item.FixedCategory2ID",
                 "LEFT JOIN ItemKit ON ItemKit.ID=" + line + ".ItemKitID",
                 "LEFT JOIN InventoryOnHandDetail ON InventoryOnHandDetail.UUID=" + line + ".InventoryOnHandDetailUUID",
                 "LEFT JOIN ItemPicture ON ItemPicture.ItemID=Item.ID AND ItemPicture.[Default]=1",
                 "WHERE 1=1 {0:nfq}",
             });
  return sql;
}

}  // namespace zant
