#pragma once
// A store ready to sell, for the sale scenarios and the sale benchmark: store 1 with
// warehouse 1, a customer, an open register, cash, card and store-credit tenders, a limited
// offer counted per store, and stock items (kSaleItems unless told) with kInitialStock units
// each. The
// sale series (document type 1) has the prefix "A"; with folios per workstation (global
// option 20004) every workstation starts its own series at 1. Driver-neutral SQL.

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/sale_packets.h"

namespace zant::test {

inline constexpr int kSaleStoreID = 1;
inline constexpr int kSaleWarehouseID = 1;
inline constexpr int kSaleUnitID = 1;
inline constexpr int kSaleItems = 20;
inline constexpr double kInitialStock = 1000000;
inline constexpr int kCashTender = 1;
inline constexpr int kCardTender = 2;
inline constexpr int kStoreCreditTender = 3;
//! An offer limited per store, with a limit no test reaches: every unit applied is counted.
inline constexpr int kLimitedOfferID = 1;
inline constexpr const char* kSaleCustomerUUID = "C0000000-0000-4000-8000-000000000001";
inline constexpr const char* kSaleRegisterUUID = "D0000000-0000-4000-8000-000000000001";
inline constexpr const char* kSaleStoreCreditUUID = "E0000000-0000-4000-8000-000000000001";

//! "CAJA01" for n = 0, "CAJA02", ...
inline std::string WorkstationName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "CAJA%02d", n + 1);
  return name;
}

//! The code of fixture item `itemID`.
inline std::string SaleItemCode(int itemID) {
  char code[16];
  std::snprintf(code, sizeof code, "V%05d", itemID);
  return code;
}

//! A fixed UUID for row `n` of fixture table `table` (1 .. 15).
inline std::string FixtureUUID(int table, int n) {
  char uuid[40];
  std::snprintf(uuid, sizeof uuid, "F%07X-0000-4000-8000-%012d", table, n);
  return uuid;
}

//! The rows of the store, with items 1 .. `items`.
inline std::vector<std::string> SaleStoreRows(bool folioPerWorkstation, int items = kSaleItems) {
  auto u = [](int table, int n) { return "'" + FixtureUUID(table, n) + "'"; };
  // clang-format off
  std::vector<std::string> rows = {
      "INSERT INTO Store (ID, UUID, Number, Name, MainWarehouseID, UseStoreItem) VALUES (1, " + u(1, 1) +
          ", '0001', 'Tienda Ventas', 1, 0)",
      "INSERT INTO Warehouse (ID, UUID, StoreID, Name) VALUES (1, " + u(2, 1) + ", 1, 'Piso')",
      "INSERT INTO Unit (ID, UUID, Name, Decimals) VALUES (1, " + u(3, 1) + ", 'PZA', 0)",
      "INSERT INTO ItemType (ID, UUID, Code) VALUES (1, " + u(4, 1) + ", 'I'), (2, " + u(4, 2) + ", 'VW')",
      "INSERT INTO Customer (ID, UUID, Name) VALUES (1, '" + std::string(kSaleCustomerUUID) +
          "', 'Publico en general')",
      "INSERT INTO Register (ID, UUID, CreationDate, StoreID, Closed) VALUES (1, '" + std::string(kSaleRegisterUUID) +
          "', '2020-01-01 08:00:00', 1, 0)",
      "INSERT INTO Currency (ID, UUID, Code, Name, ExchangeRate) VALUES (1, " + u(5, 1) + ", 'MXN', 'Peso', 1)",
      "INSERT INTO TenderType (ID, UUID, Code, Name, ExternalID2) VALUES (1, " + u(6, 1) + ", 'EF', 'Efectivo', '01'), "
          "(2, " + u(6, 2) + ", 'TC', 'Tarjeta', '04'), (3, " + u(6, 3) + ", 'NC', 'Nota de credito', '05')",
      "INSERT INTO Offer (ID, UUID, LimitedUnitsQuantity, LimitedUnitsByCustomer, Active) VALUES (1, " + u(7, 1) +
          ", 1000000000, 0, 1)",
      "INSERT INTO StoreCredit (ID, UUID, Folio, DocumentTypeID, StoreID, DocumentStatusID, Balance, Issued, Used, "
          "CustomerUUID) VALUES (1, '" + std::string(kSaleStoreCreditUUID) +
          "', 'NC1-1', 33, 1, 3, 1000000, 1000000, 0, '" + kSaleCustomerUUID + "')",
      "INSERT INTO ConfigurationGlobalOption (UUID, ConfigurationOptionDefinitionID, Val) VALUES (" + u(8, 1) +
          ", 20004, '" + (folioPerWorkstation ? "1" : "0") + "')",
  };
  // clang-format on
  if (!folioPerWorkstation)
    rows.push_back("INSERT INTO Folio (ID, UUID, StoreID, DocumentTypeID, Number, Length, Prefix) VALUES (1, " +
                   u(9, 1) + ", 1, 1, 1, 0, 'A')");
  for (int id = 1; id <= items; ++id) {
    const std::string n = std::to_string(id);
    rows.push_back(
        "INSERT INTO Item (ID, UUID, Code, Description, ItemTypeID, UnitID, SaleUnitID, NoInventory, "
        "ToDispatchCombination, UseSerial, UseBatch, UseCustomsDeclaration, SerialInfoOptional, "
        "UseCombination, ToSale, ItemStatusID, Price) VALUES (" +
        n + ", " + u(10, id) + ", '" + SaleItemCode(id) + "', 'Articulo " + n +
        "', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 10)");
    rows.push_back(
        "INSERT INTO InventoryOnHand (ID, UUID, StoreID, WarehouseID, ItemID, ItemCombinationID, "
        "QuantityOnHand, QuantityReserved, AverageCost, LastCost) VALUES (" +
        n + ", " + u(11, id) + ", 1, 1, " + n + ", 0, " + std::to_string(kInitialStock) + ", 0, 5, 5)");
  }
  return rows;
}

//! A sale of store 1 by `workstation` to the fixture's customer in its register, without
//! lines or payments.
inline Sale NewStoreSale(const std::string& workstation) {
  Sale sale;
  sale.StoreID = kSaleStoreID;
  sale.Workstation = workstation;
  sale.CustomerUUID = kSaleCustomerUUID;
  sale.RegisterUUID = kSaleRegisterUUID;
  sale.WarehouseID = kSaleWarehouseID;
  sale.UnitID = kSaleUnitID;
  return sale;
}

//! A line of fixture item `itemID`.
inline SaleLine ItemLine(int itemID, double quantity, double price = 10) {
  SaleLine line;
  line.ItemID = itemID;
  line.ItemCode = SaleItemCode(itemID);
  line.Quantity = quantity;
  line.Price = price;
  return line;
}

}  // namespace zant::test
