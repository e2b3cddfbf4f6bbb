/*
 * Gives the POS tests one store database per driver, built and filled on first use and then reused
 * by every test of this executable. PosTest::SetUp writes a connection ini under a new name for
 * each test, opens the connection list, installs it as the request environment, sets the driver
 * option and clears the item status caches. On a driver's first run it also installs the schema
 * and rows; TearDown then releases all of this in reverse order. Helpers build RID packets, stand
 * in for the central server (FakeCentral records calls, TNoCentral fails on any use) and
 * temporarily add link columns with TLinkColumnsScope. Further helpers turn cells into comparable
 * text and catch business-rule errors. Cnn() and the helpers that use it are valid only between
 * SetUp and TearDown.
 */
#pragma once
// A store database with the baseline schema and a small set of rows that makes every join
// of the catalogue queries return something, installed as the request environment of the
// process (as the service does for a request), on SQLite and on the MariaDB test server.
//
// The database is built once per driver and shared by the tests of this executable; a test
// that changes rows puts them back. Every plain catalogue table has one row whose UUID is
// "U-<table>".

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "central/central_link.h"
#include "central/rpc_channel.h"
#include "central/server_methods_client.h"
#include "common/business_rule_exception.h"
#include "common/crypto_services.h"
#include "common/dataset.h"
#include "common/dataset_builders.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "data/baseline_install.h"
#include "pos/pos.h"
#include "service/connections.h"
#include "service/globals.h"
#include "support/capturing_logger.h"
#include "support/mysql_test_database.h"
#include "support/temp_folder.h"

namespace zant::test {

//! The tables that the plain catalogue queries read.
inline const std::vector<std::string>& PlainCatalogueTables() {
  // Built once on first call. Install inserts into each named table a single row that sets only
  // UUID to 'U-<table>', so each of these tables must accept a row with every other column left at
  // its default or null. Names are used exactly as written, including their case.
  static const std::vector<std::string> tables = {"Address",
                                                  "StoreAffiliate",
                                                  "beneficiary",
                                                  "CategoryBranch",
                                                  "City",
                                                  "ConfigurationGlobalOption",
                                                  "ConfigurationStoreOption",
                                                  "ConfigurationUserOption",
                                                  "ConfigurationWorkstationOption",
                                                  "County",
                                                  "Country",
                                                  "Currency",
                                                  "CustomerCategoryBranch",
                                                  "Customer",
                                                  "DocumentConcept",
                                                  "DocumentStatus",
                                                  "DocumentType",
                                                  "Drugstore_Doctor",
                                                  "Drugstore_PrescriptionDetail",
                                                  "Drugstore_Prescription",
                                                  "FixedCategory",
                                                  "FixedCategoryIndex",
                                                  "FlightInfo",
                                                  "FlightNumber",
                                                  "InventoryOnHand",
                                                  "ItemCombination",
                                                  "ItemKitDetail",
                                                  "ItemKit",
                                                  "ItemStatus",
                                                  "ItemType",
                                                  "LDILog",
                                                  "LDIProduct",
                                                  "Manufacturer",
                                                  "Menu",
                                                  "MITLog",
                                                  "Neighborhood",
                                                  "Offer",
                                                  "OfferCoupon",
                                                  "OfferCustomer",
                                                  "OfferItemCategoryBranch",
                                                  "OfferItemFixedCategory",
                                                  "OfferItem",
                                                  "OfferStore",
                                                  "OfferVolume",
                                                  "OperationOnHoldDetail",
                                                  "Option",
                                                  "Person",
                                                  "PrepaidBarcode",
                                                  "PrepaidServiceDetail",
                                                  "PrepaidService",
                                                  "PrepaidTransaction",
                                                  "Reason",
                                                  "Report",
                                                  "RinkTimePause",
                                                  "RinkTime",
                                                  "RolePermission",
                                                  "SlideShowDetail",
                                                  "SlideShow",
                                                  "State",
                                                  "StoreCurrency",
                                                  "StoreItem",
                                                  "Store",
                                                  "TaxCodeAllowDuplicate",
                                                  "TaxCodeType",
                                                  "TaxRegime",
                                                  "TimeClock",
                                                  "ToDoListDetail",
                                                  "ToDoList",
                                                  "ToDoListDetailDaily",
                                                  "User",
                                                  "ZipCode"};
  // The reference refers to a function-local static, so it stays valid for the whole program.
  return tables;
}

//! Rows for the joins (store 1 with workstation CAJA1 and user 7 is the requester).
inline const std::vector<std::string>& JoinFixtureStatements() {
  // clang-format off
  static const std::vector<std::string> statements = {
      "INSERT INTO [Store] ([ID], [UUID], [Number], [MainWarehouseID], [UseStoreItem], [Name]) VALUES "
      "(1, 'S-1', '0001', 10, 1, 'Tienda Uno'), (2, 'S-2', '0002', 20, 0, 'Tienda Dos')",
      "INSERT INTO [WorkstationLicense] ([UUID], [MainWarehouseID], [StoreID], [Workstation]) VALUES "
      "('WL-1', 11, 1, 'CAJA1')",
      "INSERT INTO [Warehouse] ([ID], [UUID], [StoreID], [Name]) VALUES (10, 'W-10', 1, 'Bodega'), "
      "(11, 'W-11', 1, 'Caja'), (30, 'W-30', 99, 'Sin tienda')",
      "INSERT INTO [Folio] ([ID], [UUID], [StoreID], [DocumentTypeID], [Prefix]) VALUES (1, 'F-1', 1, 1, 'AB')",
      "INSERT INTO [ConfigurationOptionDefinition] ([ID], [UUID], [ParentID], [Caption], [Target], [ControlType], "
      "[Order]) VALUES "
      "(100, 'COD-100', 0, 'Global visible', 'Global', 'Edit', 2), "
      "(99, 'COD-99', 0, 'Global first', 'Global', 'Edit', 1), "
      "(101, 'COD-101', 0, 'Global hidden', 'Global', 'Hidden', 3), "
      "(200, 'COD-200', 0, 'Store', 'Store', 'Edit', 1), "
      "(201, 'COD-201', 0, 'Store 2', 'Store', 'HIDE', 2), "
      "(300, 'COD-300', 0, 'Workstation', 'Workstation', 'Edit', 1), "
      "(400, 'COD-400', 0, 'User', 'User', 'Edit', 1)",
      "INSERT INTO [ConfigurationGlobalOption] ([UUID], [LastUpdate], [ConfigurationOptionDefinitionID], [Val], "
      "[ValText]) VALUES ('CGO-100', '2024-01-02 03:04:05', 100, 'g', 'global value')",
      "INSERT INTO [ConfigurationStoreOption] ([UUID], [ConfigurationOptionDefinitionID], [StoreID], [Val], "
      "[ValText]) VALUES ('CSO-200', 200, 1, 's', 'store value')",
      "INSERT INTO [ConfigurationWorkstationOption] ([UUID], [ConfigurationOptionDefinitionID], [StoreID], "
      "[Workstation], [Val], [ValText]) VALUES ('CWO-1', 300, 1, 'CAJA1', 'w', 'caja1 value'), "
      "('CWO-2', 300, 1, 'CAJA2', 'w', 'caja2 value')",
      "INSERT INTO [ConfigurationUserOption] ([UUID], [ConfigurationOptionDefinitionID], [UserID], [Val], "
      "[ValText]) VALUES ('CUO-1', 33112, 7, 'CC-7', NULL), ('CUO-2', 400, 7, 'u', 'user 7 value'), "
      "('CUO-3', 400, 8, 'u', 'user 8 value')",
      "INSERT INTO [ItemStatus] ([ID], [UUID], [Name]) VALUES (1, 'IS-1', 'Alta'), (2, 'IS-2', 'baja'), "
      "(3, 'IS-3', 'DESCONTINUADO')",
      "INSERT INTO [Country] ([ID], [UUID], [Name]) VALUES (1, 'C-1', 'México')",
      "INSERT INTO [State] ([UUID], [Name], [CountryUUID]) VALUES ('ST-1', 'CDMX', 'C-1')",
      "INSERT INTO [County] ([UUID], [Name], [StateUUID]) VALUES ('CO-1', 'Cuauhtémoc', 'ST-1')",
      "INSERT INTO [City] ([UUID], [Name], [CountyUUID]) VALUES ('CI-1', 'Ciudad de México', 'CO-1')",
      "INSERT INTO [ZipCode] ([UUID], [Number], [CityUUID], [Fixed]) VALUES ('Z-1', '06600', 'CI-1', 1), "
      "('Z-2', '06601', 'CI-1', 0)",
      "INSERT INTO [Neighborhood] ([UUID], [Name], [ZipCodeUUID], [CityUUID]) VALUES ('N-1', 'Juárez', 'Z-1', 'CI-1')",
      "INSERT INTO [Address] ([UUID], [CountryUUID], [StateUUID], [CountyUUID], [CityUUID], [NeighborhoodUUID], "
      "[ZipCodeUUID], [Street]) VALUES ('A-1', 'C-1', 'ST-1', 'CO-1', 'CI-1', 'N-1', 'Z-1', 'Reforma 1')",
      "INSERT INTO [Unit] ([ID], [UUID], [Name], [Decimals]) VALUES (5, 'UN-5', 'Pieza', 0)",
      "INSERT INTO [UnitConversion] ([UUID], [Factor], [UnitID]) VALUES ('UC-1', 12, 5)",
      "INSERT INTO [ItemUnitConversion] ([UUID], [UnitID], [Factor], [ItemID]) VALUES ('IUC-1', 5, 1, 1)",
      "INSERT INTO [Option] ([ID], [UUID], [Name], [ShortName], [ExternalID]) VALUES (8, 'O-8', 'Color', 'Col', 'X8')",
      "INSERT INTO [ItemOption] ([UUID], [OptionID]) VALUES ('IO-1', 8)",
      "INSERT INTO [OptionDetail] ([ID], [UUID], [OptionID], [Name]) VALUES (81, 'OD-81', 8, 'Rojo'), "
      "(82, 'OD-82', 8, 'Azul')",
      "INSERT INTO [OptionListDetail] ([UUID], [OptionDetailID]) VALUES ('OLD-1', 81)",
      // IC-1 uses detail 81 in slot 1; IC-6 uses detail 82 in slot 6, which is not counted.
      "INSERT INTO [ItemCombination] ([ID], [UUID], [OptionDetail01ID], [OptionDetail02ID], [OptionDetail03ID], "
      "[OptionDetail04ID], [OptionDetail05ID], [OptionDetail06ID], [ItemID]) VALUES "
      "(1, 'IC-1', 81, 0, 0, 0, 0, 0, 1), (6, 'IC-6', 0, 0, 0, 0, 0, 82, 1)",
      "INSERT INTO [SaleDocument] ([ID], [UUID], [DocumentStatusID]) VALUES (1, 'SD-1', 1), (2, 'SD-2', 2), "
      "(3, 'SD-0', 0)",
      "INSERT INTO [SaleDocumentDetail] ([ID], [UUID], [SaleDocumentUUID], [ItemCombinationUUID], [Quantity], "
      "[ItemID]) VALUES (1, 'SDD-1', 'SD-1', 'IC-1', 3, 1), (2, 'SDD-2', 'SD-2', 'IC-1', 100, 1), "
      "(3, 'SDD-3', 'SD-1', 'IC-6', 50, 1), (4, 'SDD-4', 'SD-0', 'IC-1', 1000, 1)",
      "INSERT INTO [Customer] ([ID], [UUID], [Name], [Fingerprint]) VALUES (1, 'CU-1', 'Cliente Uno', 'fp-1')",
      "INSERT INTO [Person] ([ID], [UUID], [Name], [FirstName], [LastName]) VALUES "
      "(70, 'P-70', 'Juan Pérez', 'Juan', 'Pérez'), (80, 'P-80', 'Ana Ruiz', 'Ana', 'Ruiz')",
      "INSERT INTO [User] ([ID], [UUID], [Login], [PersonID], [Active]) VALUES (7, 'US-7', 'cajero', 70, 1), "
      "(8, 'US-8', 'inactivo', 80, 0)",
      "INSERT INTO [OperationOnHold] ([UUID], [CustomerUUID], [SalesPersonUserID], [Code]) VALUES "
      "('OH-1', 'CU-1', 7, 'A'), ('OH-2', NULL, NULL, 'B')",
      "INSERT INTO [RinkTime] ([ID], [UUID], [SaleDocumentDetailUUID], [SaleDocumentDetailID], [ItemID], "
      "[Serial]) VALUES (1, 'RT-1', 'SDD-1', 1, 1, 'S1'), (2, 'RT-2', 'no-such-line', 0, 2, 'S2')",
      "INSERT INTO [ItemPicture] ([UUID], [Thumbail], [ItemID], [Default]) VALUES ('IP-1', 'thumb', 1, 1), "
      "('IP-2', 'other', 1, 0)",
      "INSERT INTO [CategoryBranch] ([ID], [UUID], [Name], [IconSearchIndex], [ShowIconSearch], "
      "[ParentCategoryID]) VALUES (1, 'CB-1', 'Raíz', 2, 1, NULL), (2, 'CB-2', 'Hija', 0, 1, 1), "
      "(3, 'CB-3', 'Oculta', 3, 0, 0)",
      "INSERT INTO [Item] ([ID], [UUID], [Description], [IconSearchIndex], [ShowIconSearch]) VALUES "
      "(1, 'I-1', 'Patines', 1, 1), (2, 'I-2', 'No visible', 0, 0)",
  };
  // clang-format on
  return statements;
}

//! Rows for the item, stock, price, offer and customer look-ups. Store 2 (no StoreItem)
//! sells from warehouse 20 (workstation CAJA1 has warehouse 21); store 1 keeps its item
//! statuses in StoreItem. Items 101 to 106; 101 has the combination IC-101 (slots 1 and 3).
inline const std::vector<std::string>& ItemFixtureStatements() {
  // clang-format off
  static const std::vector<std::string> statements = {
      // Sale flags of the statuses (the rows above leave them null); 4 does not allow sale.
      "UPDATE [ItemStatus] SET [ToSale]=1 WHERE [ID] IN (1,2,3)",
      "INSERT INTO [ItemStatus] ([ID], [UUID], [Name], [ToSale]) VALUES (4, 'IS-4', 'Bloqueado', 0), "
      "(5, 'IS-5', 'Temporada', 1)",
      "UPDATE [Store] SET [PriceListID]=1 WHERE [ID] IN (1,2)",
      "INSERT INTO [WorkstationLicense] ([UUID], [MainWarehouseID], [StoreID], [Workstation]) VALUES "
      "('WL-2', 21, 2, 'CAJA1')",
      "INSERT INTO [Warehouse] ([ID], [UUID], [StoreID], [Name], [Description]) VALUES "
      "(20, 'W-20', 2, 'Principal', 'Piso'), (21, 'W-21', 2, 'Mostrador', 'Caja')",
      "INSERT INTO [Unit] ([ID], [UUID], [Name], [Decimals]) VALUES (6, 'UN-6', 'Caja', 0)",
      "INSERT INTO [UnitConversion] ([UUID], [Factor], [UnitID]) VALUES ('UC-6', 10, 6)",
      "INSERT INTO [FixedCategory] ([ID], [UUID], [Name], [MinimumMarginValidate], [MinimumMarginCost]) VALUES "
      "(50, 'FC-50', 'Ropa', 1, 0.25), (61, 'FC-61', 'VIP', 0, 0), (62, 'FC-62', 'Norte', 0, 0)",
      "INSERT INTO [Manufacturer] ([ID], [UUID], [Name]) VALUES (60, 'M-60', 'Acme')",
      "INSERT INTO [Item] ([ID], [UUID], [Code], [Description], [ToSale], [ItemStatusID], [UnitID], [SaleUnitID], "
      "[FixedCategory2ID], [ManufacturerID], [UseCombination], [AdditionalOnHandUnitID], [Price], "
      "[ShowIconSearch]) VALUES "
      "(101, 'I-101', 'CAM', 'Camisa', 1, 1, 5, 6, 50, 60, 1, 6, 100, 0), "
      "(102, 'I-102', 'SRV', 'Servicio', 0, 1, 5, 5, NULL, NULL, 0, NULL, 10, 0), "
      "(103, 'I-103', 'BLQ', 'Bloqueado', 1, 4, 5, 5, NULL, NULL, 0, NULL, 10, 0), "
      "(104, 'I-104', 'DSC', 'Descontinuado', 1, 3, 5, 5, NULL, NULL, 0, NULL, 30, 0), "
      "(105, 'I-105', 'PAQ', 'Paquete', 1, 1, 5, 5, NULL, NULL, 0, NULL, 150, 0), "
      "(106, 'I-106', 'TMP', 'Temporada', 1, 5, 5, 5, NULL, NULL, 0, NULL, 20, 0)",
      // Store 1: 103 is sellable there by its store status, 104 has no live row.
      "INSERT INTO [StoreItem] ([UUID], [RecordStatusID], [ItemStatusID], [ItemID], [StoreID]) VALUES "
      "('SI-101', 1, 1, 101, 1), ('SI-102', 0, 1, 102, 1), ('SI-103', 1, 1, 103, 1), ('SI-104', 2, 1, 104, 1), "
      "('SI-105', 1, 1, 105, 1), ('SI-106', 1, 5, 106, 1)",
      "INSERT INTO [ItemPicture] ([UUID], [Picture], [Thumbail], [ItemID], [Default]) VALUES "
      "('IP-101', 'big', 'small', 101, 1)",
      "INSERT INTO [Option] ([ID], [UUID], [Name]) VALUES (9, 'O-9', 'Talla')",
      "INSERT INTO [OptionDetail] ([ID], [UUID], [OptionID], [Name]) VALUES (83, 'OD-83', 9, 'Chico'), "
      "(84, 'OD-84', 8, 'Verde')",
      "INSERT INTO [ItemCombination] ([ID], [UUID], [OptionDetail01ID], [OptionDetail02ID], [OptionDetail03ID], "
      "[OptionDetail04ID], [OptionDetail05ID], [ItemID], [ExternalID]) VALUES "
      "(101, 'IC-101', 83, 0, 84, 0, 0, 101, 'EXT-101')",
      "INSERT INTO [ItemBarcode] ([UUID], [UnitID], [Barcode], [Quantity], [ItemID], [ItemCombinationID], "
      "[Default]) VALUES ('IB-1', 5, 'B-101', 1, 101, NULL, 0), ('IB-2', 6, 'B-101-CAJA', 10, 101, NULL, 1), "
      "('IB-3', 6, 'B-101-1', 2, 101, 101, 1)",
      "INSERT INTO [InventoryOnHand] ([ID], [UUID], [StoreID], [WarehouseID], [ItemID], [ItemCombinationID], "
      "[QuantityOnHand], [QuantityReserved], [LastCost], [AverageCost], [ExtraCost1], [ExtraCost2]) VALUES "
      "(1, 'IOH-1', 2, 20, 101, NULL, 5, 1, 40, 38, 1, 2), (2, 'IOH-2', 2, 20, 101, 101, 3, 0, 41, 39, 0, 0), "
      "(3, 'IOH-3', 2, 21, 101, NULL, 50, 0, 40, 40, 0, 0), (4, 'IOH-4', 1, 10, 101, NULL, 7, 0, 40, 40, 0, 0)",
      "INSERT INTO [InventoryOnHandDetail] ([ID], [UUID], [InventoryOnHandUUID], [StoreID], [Serial], "
      "[SerialGroup], [RecordStatusID], [Quantity], [QuantityReserved], [Cost]) VALUES "
      "(1, 'IOHD-1', 'IOH-1', 2, 'SER-1', 'GRP-1', 1, 1, 0, 40), "
      "(2, 'IOHD-2', 'IOH-1', 2, 'SER-2', 'GRP-1', 0, 1, 1, 40), "
      "(3, 'IOHD-3', 'IOH-3', 2, 'SER-3', 'GRP-3', 1, 1, 0, 40), "
      "(4, 'IOHD-4', 'IOH-1', 2, 'SER-4', NULL, 2, 1, 0, 40)",
      "INSERT INTO [InventoryOnHandUnitDetail] ([UUID], [InventoryOnHandUUID], [InventoryOnHandDetailUUID], "
      "[UnitID], [Quantity], [QuantityItemUnit]) VALUES ('IOHUD-1', 'IOH-1', 'IOHD-1', 6, 1, 10)",
      "INSERT INTO [Currency] ([ID], [UUID], [Code], [Name], [ExchangeRate]) VALUES (1, 'CUR-1', 'MXN', 'Peso', 1)",
      "INSERT INTO [PriceList] ([ID], [UUID], [Name], [Description]) VALUES (1, 'PL-1', 'Lista General', 'Base'), "
      "(2, 'PL-2', 'Mayoreo', 'Kits')",
      // Store price of 101: the highest in its base unit (5) or without unit; unit 6 does not count.
      "INSERT INTO [PriceListDetail] ([UUID], [PriceListID], [ItemID], [UnitID], [ItemCombinationID], [Price], "
      "[CurrencyID]) VALUES ('PLD-1', 1, 101, 5, NULL, 120, 1), ('PLD-2', 1, 101, NULL, NULL, 110, 1), "
      "('PLD-3', 1, 101, 6, NULL, 999, 1), ('PLD-4', 2, 101, NULL, 101, 90, NULL), "
      "('PLD-5', 2, 104, 5, NULL, 30, NULL)",
      "INSERT INTO [ItemKit] ([ID], [UUID], [ItemID], [PriceListID], [ExternalID]) VALUES (1, 'IK-1', 105, 2, 'K1')",
      "INSERT INTO [ItemKitDetail] ([UUID], [ItemKitID], [ItemID], [ItemCombinationID], [Index]) VALUES "
      "('IKD-1', 1, 101, 101, 2), ('IKD-2', 1, 104, NULL, 1)",
      // Sales for the statistics: the status-2 sale and the kit component do not count.
      "INSERT INTO [SaleDocument] ([ID], [UUID], [DocumentStatusID], [CustomerUUID], [LastUpdate]) VALUES "
      "(10, 'SD-10', 1, 'CU-10', '2020-02-01 09:00:00'), (11, 'SD-11', 2, 'CU-10', '2020-01-15 08:00:00')",
      "INSERT INTO [SaleDocumentDetail] ([ID], [UUID], [SaleDocumentUUID], [ItemID], [QuantityItemUnit], "
      "[CreationDate], [ItemKitID]) VALUES "
      "(10, 'SDD-10', 'SD-10', 101, 4, '2020-01-10 10:00:00', NULL), "
      "(11, 'SDD-11', 'SD-10', 105, 1, '2020-02-01 09:00:00', 0), "
      "(12, 'SDD-12', 'SD-11', 105, 50, '2020-01-15 08:00:00', NULL), "
      "(13, 'SDD-13', 'SD-10', 104, 9, '2020-01-12 10:00:00', 1)",
      "INSERT INTO [Customer] ([ID], [UUID], [Name], [TaxCode], [PriceListID], [VirtualWalletID], "
      "[VirtualWalletGiftID], [VirtualWalletAdvanceID], [FixedCategory101ID], [FixedCategory106ID], "
      "[FixedCategory110ID], [CustomerStatusID], [AddressUUID], [IsSubsidiary], [ParentID], [Picture]) VALUES "
      "(10, 'CU-10', 'Ana Cliente', 'XAXX010101000', 1, 90, 91, 92, 7, 61, 62, 1, 'A-1', 0, NULL, 'pic'), "
      "(11, 'CU-11', 'Sucursal de Ana', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1, 10, NULL), "
      "(12, 'CU-12', 'Beto', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 10, NULL)",
      "INSERT INTO [Person] ([ID], [UUID], [Name], [BirthDate], [CustomerID]) VALUES "
      "(10, 'P-10', 'Ana Cliente', '1990-05-06 00:00:00', 10)",
      "INSERT INTO [VirtualWallet] ([ID], [UUID], [IdCard], [VirtualWalletLevelID], [Balance]) VALUES "
      "(90, 'VW-90', 'W90', 3, 150), (91, 'VW-91', 'W91', 0, 0), (92, 'VW-92', 'W92', 0, 0)",
      "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) VALUES "
      "('CGO-21336', 21336, 'Nivel'), ('CGO-21340', 21340, 'Zona')",
      "INSERT INTO [Period] ([ID], [UUID], [Code]) VALUES (1, 'PE-1', 'MO')",
      // Offers for item 101: 201 every item and store, 202 the item in store 2, 203 only its
      // combination IC-101, 204 its category branch in store 1, 205 and 206 fixed categories,
      // 207 inactive; 208 to 210 exist for customer counts only.
      "INSERT INTO [Offer] ([ID], [UUID], [UseAllItems], [UseAllStores], [Active], [StartDate], [EndDate], "
      "[CustomerScannedIdOnly], [LimitedUnitsPeriodID], [Coupon]) VALUES "
      "(201, 'OF-201', 1, 1, 1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', 1, 1, 'CUPON-A'), "
      "(202, 'OF-202', 0, 0, 1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', 1, NULL, ''), "
      "(203, 'OF-203', 0, 1, 1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', 0, NULL, NULL), "
      "(204, 'OF-204', 0, 0, 1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', 0, NULL, NULL), "
      "(205, 'OF-205', 0, 1, 1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', 0, NULL, NULL), "
      "(206, 'OF-206', 0, 1, 1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', 0, NULL, NULL), "
      "(207, 'OF-207', 1, 1, 0, '2020-01-01 00:00:00', '2099-12-31 00:00:00', 1, NULL, ''), "
      "(208, 'OF-208', 0, 1, 1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', 1, NULL, NULL), "
      "(209, 'OF-209', 0, 1, 1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', 1, NULL, NULL), "
      "(210, 'OF-210', 0, 1, 1, '2020-01-01 00:00:00', '2099-12-31 00:00:00', 1, NULL, NULL), "
      "(211, 'OF-211', 1, 1, 1, '2020-01-01 00:00:00', '2020-12-31 00:00:00', 1, NULL, NULL)",
      "INSERT INTO [OfferItem] ([UUID], [OfferID], [ItemID], [ItemCombinationUUID], [ItemCombinationID], [Type], "
      "[UnitsRequired]) VALUES ('OI-202', 202, 101, NULL, NULL, 1, 2), ('OI-203', 203, 101, 'IC-101', 101, 1, 1)",
      "INSERT INTO [OfferStore] ([UUID], [OfferID], [StoreID], [UnitsQuantity], [LastUpdate]) VALUES "
      "('OS-202', 202, 2, 5, '2020-03-01 00:00:00'), ('OS-204', 204, 1, 0, NULL), ('OS-209-1', 209, 1, 0, NULL), "
      "('OS-209-3', 209, 3, 0, NULL)",
      "INSERT INTO [OfferCoupon] ([UUID], [OfferID], [Coupon], [DocumentStatusID]) VALUES "
      "('OC-1', 202, 'CLI-123', 1), ('OC-2', 203, '', 1)",
  };
  // clang-format on
  return statements;
}

//! A store database of one driver, built at first use and kept for the test program.
class PosStoreDatabase {
 public:
  // Stores are held through unique_ptr to this base and destroyed through it, so the virtual
  // destructor is what removes the derived temp folder or test database.
  virtual ~PosStoreDatabase() = default;
  //! The lines of the connection section for this database.
  virtual std::string IniSectionBody() const = 0;
  // Set by PosTest::SetUp after the first Install. Because each store lives in a static map for
  // the whole program, the schema and rows are installed once per driver and later tests reuse
  // them as they were left.
  bool installed = false;
};

// Keeps its SQLite file, store.db, in a temp folder owned by the object, so the file lasts as long
// as the store entry in the static map.
class SQLitePosStore final : public PosStoreDatabase {
 public:
  // SetUp appends these lines directly after the generated section header, so each setting must
  // end with a newline.
  std::string IniSectionBody() const override {
    return "Driver=SQLite\nDatabase=[blank]" + (folder.Path() / "store.db").string() + "\n";
  }
  // Created with the store and removed with it.
  TempFolder folder;
};

// Takes its connection lines from a MariaDB test database object that lives as long as the store.
class MariaDBPosStore final : public PosStoreDatabase {
 public:
  std::string IniSectionBody() const override { return database.IniSectionBody(); }
  MySqlTestDatabase database;
};

//! Central-server answers for the tests: records each call with its parameters and answers
//! from `answer`; a call while the local connection is locked is recorded as such. Every
//! session runs on this object's channel instead of a network connection.
class FakeCentral final : public ICentralLink {
 public:
  // One recorded call: the method name, the parameters as given, and whether `watched` was locked
  // at the moment of the call.
  struct Request {
    std::string method;
    VariantArray params;
    bool localLocked = false;
  };

  // Every session opened here runs over the same in-process channel, so calls are recorded and
  // answered locally.
  TCentralSession Open() const override { return SessionOver(channel_); }
  // Always reports the central server as reachable.
  bool Test() const override { return true; }

  //! This object as the link of a subject (not owned: it must outlive the subject).
  TCentralLinkPtr Link() const { return TCentralLinkPtr(TCentralLinkPtr(), this); }

  // Returned unchanged by every call until the test assigns another value, possibly from onCall.
  Variant answer;
  // Appended in call order and never cleared by this class.
  std::vector<Request> calls;
  // When null, localLocked is always recorded as false.
  const TDataBaseConnection* watched = nullptr;
  // Runs after the call is recorded and before the answer is returned, so it can change `answer`
  // or the database for that very call.
  std::function<void()> onCall;

 private:
  class Channel final : public IRpcChannel {
   public:
    explicit Channel(FakeCentral& owner) : owner_(owner) {}
    // For example, with `watched` set to a connection that holds its lock, the call is stored with
    // localLocked true. onCall then runs, and `answer` is returned as it stands once onCall has
    // finished.
    Variant Call(std::string_view method, const VariantArray& params) override {
      owner_.calls.push_back({std::string(method), params, owner_.watched && owner_.watched->IsLocked()});
      if (owner_.onCall) owner_.onCall();
      return owner_.answer;
    }

   private:
    // Refers back to the enclosing FakeCentral, which owns this channel.
    FakeCentral& owner_;
  };

  // Declared mutable so that Open, a const member, can hand it out; it is built with *this, so it
  // records into this object.
  mutable Channel channel_{*this};
};

//! A link for tests that must not reach the central server: opening a session is a test
//! failure (and throws, so the call does not go on).
class TNoCentral final : public ICentralLink {
 public:
  // Records a failure and then throws, so the code under test stops instead of going on without
  // the server.
  TCentralSession Open() const override {
    ADD_FAILURE() << "the central server was called";
    throw Exception("the central server was called");
  }
  // Records a failure and reports the server as unreachable.
  bool Test() const override {
    ADD_FAILURE() << "the central server was tested";
    return false;
  }
};

// Each call returns a new link owned by its shared pointer, so no lifetime rule applies, unlike
// FakeCentral::Link.
inline TCentralLinkPtr NoCentral() {
  return std::make_shared<TNoCentral>();
}

//! A RID packet: store, workstation, user.
inline Variant Rid(int storeID = 1, const std::string& machine = "CAJA1", int userID = 7) {
  // One row with fixed ComputerID and Register, a null UserAuthID, and the given store, machine
  // and user. The defaults match the requester in the join rows: store 1, workstation license WL-1
  // for CAJA1, and active user 7. Rid(2) matches license WL-2, which gives CAJA1 warehouse 21.
  DataSet rid = CreateRIDDataSet();
  rid.Append();
  rid.SetValue("ComputerID", "PC-01");
  rid.SetValue("StoreID", storeID);
  rid.SetValue("Machine", machine);
  rid.SetValue("UserID", userID);
  rid.SetValue("UserAuthID", Variant::Null());
  rid.SetValue("Register", "REG-1");
  // The row is posted before it is packed, so the packet carries it.
  rid.Post();
  return ToPacket(rid);
}

//! Parameter: "SQLite" or "MariaDB".
class PosTest : public ::testing::TestWithParam<std::string> {
 protected:
  // MariaDB runs are skipped when no test server is configured; SQLite runs always go ahead.
  void SetUp() override {
    if (GetParam() == "MariaDB" && !MySqlTestServer()) GTEST_SKIP() << "ZANT_TEST_MYSQL is not set";
    PosStoreDatabase& store = Store(GetParam());
    // Shared by both drivers and never reset, so each test in the process gets a new connection
    // name, for example PosStore3 for the third SetUp.
    static std::atomic<int> counter{0};
    const std::string name = "PosStore" + std::to_string(++counter);
    // Writes a [Connections] section whose Default names the new connection, followed by that
    // connection's own section holding the store's lines.
    WriteFile(folder.Path() / "Kelm.Zant.ERP.Local.Service.ini",
              "[Connections]\nDefault=" + name + "\n" + name + "=214\n[" + name + "]\n" + store.IniSectionBody());
    // Reads the ini just written in this test's folder and opens it with the fixture's crypto
    // services.
    list = std::make_unique<TConnections>(folder.Path(), "Kelm.Zant.ERP.Local.Service.ini", crypto);
    // The request environment has to be in place before Cnn() or Install can reach the connection.
    InstallRequestEnvironment(*list, CreateServiceRID(1, "REG-1"));
    // Item("") is taken as the default connection, and its driver option is made the global one
    // for the code under test.
    Globals().SetDriverCnn(list->Item("")->GetDriverOption());
    ResetItemStatusCaches();
    // The first test of each driver fills the database. Later tests see every row as the earlier
    // tests left it, which is why tests must restore what they change.
    if (!store.installed) {
      Install(Cnn());
      store.installed = true;
    }
  }

  // Releases in reverse order of SetUp: caches, the thread's and the shared connection, the
  // environment, then the global driver option.
  void TearDown() override {
    ResetItemStatusCaches();
    FreeThreadConnection();
    FreeSharedConnection();
    ClearRequestEnvironment();
    Globals().SetDriverCnn(TDriverOption::drUnknow);
  }

  // Zeroes the two cached item status IDs before and after every test, so an ID looked up on one
  // driver's database is never reused by a test on the other.
  static void ResetItemStatusCaches() {
    Globals().SetItemStatusID_Alta(0);
    Globals().SetItemStatusID_Descontinuado(0);
  }

  //! The calling thread's request connection.
  static TDataBaseConnection& Cnn() { return GetRequestConnection(); }

  //! Rows of a packet.
  static DataSet Rows(const Variant& packet) {
    // Positions on the first row, so Value reads that row; an empty packet leaves the cursor at
    // Eof.
    DataSet ds = FromPacket(packet);
    ds.First();
    return ds;
  }

  //! The statements `call` runs, as the SQL debug log shows them.
  static std::vector<std::string> Statements(const std::function<void()>& call) {
    // The capture is in place before SQL debug logging is turned on, so the first statement is
    // recorded too. Only debug-level lines are returned.
    TLogCapture log;
    SetSQLDebug(true);
    call();
    SetSQLDebug(false);
    return log.Lines(TLogLevel::llDebug);
  }

  //! The steps of SQLite's plan for `sql`, one text per step.
  static std::vector<std::string> Plan(const std::string& sql) {
    // EXPLAIN QUERY PLAN is SQLite syntax, so this helper serves only SQLite runs. Each step's
    // text is read from its `detail` column.
    DataSet steps = Cnn().SelectDataSet("EXPLAIN QUERY PLAN " + sql);
    std::vector<std::string> texts;
    for (steps.First(); !steps.Eof(); steps.Next()) texts.push_back(steps.Value("detail").AsString());
    return texts;
  }

  // A new folder for each test, holding that test's ini file.
  TempFolder folder;
  // Built from a fixed key, so every test opens its connection ini with the same crypto services.
  TCryptoServices crypto{DeploymentKey::FromHex("00112233445566778899AABBCCDDEEFF")};
  // Destroyed with the fixture, after TearDown has freed the connections and cleared the
  // environment that use it.
  std::unique_ptr<TConnections> list;

 private:
  // A function-local static map keyed by driver name; any name other than "SQLite" gets a MariaDB
  // store. operator[] first inserts an empty entry, which is filled on first use and then returned
  // as is.
  static PosStoreDatabase& Store(const std::string& driver) {
    static std::map<std::string, std::unique_ptr<PosStoreDatabase>> stores;
    auto& store = stores[driver];
    if (!store) {
      if (driver == "SQLite")
        store = std::make_unique<SQLitePosStore>();
      else
        store = std::make_unique<MariaDBPosStore>();
    }
    return *store;
  }

  // The connection stays locked for the whole install. Item rows run after join rows because they
  // update rows the join statements inserted, such as item statuses 1 to 3 and stores 1 and 2.
  static void Install(TDataBaseConnection& cnn) {
    TConnectionLock lock(cnn);
    InstallBaselineSchema(cnn);
    // Yields one placeholder row per plain table, for example 'U-Country' next to the joined row
    // 'C-1'.
    for (const std::string& table : PlainCatalogueTables())
      cnn.Execute("INSERT INTO [" + table + "] ([UUID]) VALUES ('U-" + table + "')");
    for (const std::string& statement : JoinFixtureStatements()) cnn.Execute(statement);
    for (const std::string& statement : ItemFixtureStatements()) cnn.Execute(statement);
  }
};

//! The link columns that the offer and customer queries join on and the baseline schema
//! does not define (the central server's schema has them), with the rows that use them.
//! Adds the missing columns for the life of the scope and drops again only those it added;
//! the rows and values it wrote are removed.
class TLinkColumnsScope {
 public:
  // Each listed column is looked for in an empty result of its table. Only missing ones are added,
  // as integer columns, and remembered in added_. The updates and inserts that follow may write to
  // columns added just before.
  explicit TLinkColumnsScope(TDataBaseConnection& cnn) : cnn_(cnn) {
    for (const auto& [table, column] : Columns()) {
      const DataSet probe = cnn_.SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
      if (probe.FindField(column) >= 0) continue;
      FieldDef field;
      field.Name = column;
      field.Kind = FieldKind::Integer;
      cnn_.Execute(cnn_.GetSqlAlterTableAddColumnStatement(table, field));
      added_.emplace_back(table, column);
    }
    // The scope's own rows and link values. Offer 202 gets an application type and price list 2,
    // 208 is tied to customer 11, and 209 and 210 get categories 7 and 8. Item 101 joins category
    // branch 2, and customer 10 gets tax code type 1.
    for (const char* statement : {
             "UPDATE [Offer] SET [OfferApplicationTypeID]=1, [PriceListID]=2 WHERE [ID]=202",
             "UPDATE [Offer] SET [CustomerID]=11 WHERE [ID]=208",
             "UPDATE [Offer] SET [FixedCategory101ID]=7 WHERE [ID]=209",
             "UPDATE [Offer] SET [FixedCategory101ID]=8 WHERE [ID]=210",
             "UPDATE [Item] SET [CategoryBranchID]=2 WHERE [ID]=101",
             "UPDATE [Customer] SET [TaxCodeTypeID]=1 WHERE [ID]=10",
             "INSERT INTO [OfferApplicationType] ([ID], [UUID], [UsePriority], [Priority]) VALUES (1, 'OAT-1', 1, 3)",
             "INSERT INTO [OfferItemCategoryBranch] ([UUID], [OfferID], [CategoryBranchID]) VALUES ('OICB-204', 204, "
             "2)",
             "INSERT INTO [OfferItemFixedCategory] ([UUID], [OfferID], [FixedCategory1ID], [FixedCategory2ID], "
             "[FixedCategory3ID], [FixedCategory4ID], [FixedCategory5ID], [FixedCategory6ID]) VALUES "
             "('OIFC-205', 205, 0, 50, 0, 0, 0, 0), ('OIFC-206', 206, 0, 51, 0, 0, 0, 0)",
             "INSERT INTO [TaxCodeType] ([ID], [UUID], [Code]) VALUES (1, 'TCT-1', 'RFC')",
             "INSERT INTO [CustomerStatus] ([ID], [UUID], [Name]) VALUES (1, 'CS-1', 'Activo')",
         })
      cnn_.Execute(statement);
  }

  // Sets these link columns back to NULL on every row, not only the rows the constructor changed,
  // and deletes the rows it inserted. It then drops only the columns it added, after their values
  // are gone.
  ~TLinkColumnsScope() {
    for (const char* statement : {
             "UPDATE [Offer] SET [OfferApplicationTypeID]=NULL, [PriceListID]=NULL, [CustomerID]=NULL, "
             "[FixedCategory101ID]=NULL",
             "UPDATE [Item] SET [CategoryBranchID]=NULL",
             "UPDATE [Customer] SET [TaxCodeTypeID]=NULL",
             "DELETE FROM [OfferApplicationType] WHERE [UUID]='OAT-1'",
             "DELETE FROM [OfferItemCategoryBranch] WHERE [UUID]='OICB-204'",
             "DELETE FROM [OfferItemFixedCategory] WHERE [UUID] IN ('OIFC-205', 'OIFC-206')",
             "DELETE FROM [TaxCodeType] WHERE [UUID]='TCT-1'",
             "DELETE FROM [CustomerStatus] WHERE [UUID]='CS-1'",
         })
      cnn_.Execute(statement);
    // Columns that were already in the schema are left in place.
    for (const auto& [table, column] : added_) cnn_.Execute(cnn_.GetSqlAlterTableDropColumnStatement(table, column));
  }

  // Not copyable, so the cleanup and column drops run exactly once for each scope.
  TLinkColumnsScope(const TLinkColumnsScope&) = delete;
  TLinkColumnsScope& operator=(const TLinkColumnsScope&) = delete;

 private:
  // Eleven fixed pairs, plus Offer FixedCategory101ID to 104ID, OfferItemFixedCategory
  // FixedCategory1ID to 6ID and Item FixedCategory3ID to 6ID. That makes 25 columns in all, probed
  // in this order.
  static std::vector<std::pair<std::string, std::string>> Columns() {
    std::vector<std::pair<std::string, std::string>> columns = {
        {"Offer", "OfferApplicationTypeID"},
        {"Offer", "PriceListID"},
        {"Offer", "CustomerID"},
        {"OfferApplicationType", "ID"},
        {"OfferItemCategoryBranch", "OfferID"},
        {"OfferItemCategoryBranch", "CategoryBranchID"},
        {"OfferItemFixedCategory", "OfferID"},
        {"Item", "CategoryBranchID"},
        {"Customer", "TaxCodeTypeID"},
        {"TaxCodeType", "ID"},
        {"CustomerStatus", "ID"},
    };
    for (int i = 101; i <= 104; ++i) columns.emplace_back("Offer", "FixedCategory" + std::to_string(i) + "ID");
    for (int i = 1; i <= 6; ++i)
      columns.emplace_back("OfferItemFixedCategory", "FixedCategory" + std::to_string(i) + "ID");
    for (int i = 3; i <= 6; ++i) columns.emplace_back("Item", "FixedCategory" + std::to_string(i) + "ID");
    return columns;
  }

  // Not owned; the connection must outlive the scope.
  TDataBaseConnection& cnn_;
  // Only the columns this scope created, in the order they were created.
  std::vector<std::pair<std::string, std::string>> added_;
};

//! A subject that shows the SQL text of its last remote-capable query.
template <class Subject>
class SqlTracing : public Subject {
 public:
  using Subject::SQL;
  using Subject::Subject;
};

//! A cell as text for comparisons: "" for null, numbers without trailing zeros.
inline std::string CellText(const Variant& v) {
  // A null or empty cell reads as "", so a missing value and an empty string compare the same.
  if (v.IsEmpty()) return "";
  // Byte cells are copied character by character, so a text stored as a blob still compares
  // against a plain string.
  if (v.Kind() == VarKind::Bytes) return std::string(v.AsBytes().begin(), v.AsBytes().end());
  if (v.IsNumeric()) {
    // Numbers are written with six decimals and the trailing zeros are then cut. If the formatted
    // text is 150.000000, the zeros and then the point go, leaving 150; 0.250000 becomes 0.25.
    std::string text = FormatSQL("{0:n6}", {v});
    text.erase(text.find_last_not_of('0') + 1);
    if (text.ends_with('.')) text.pop_back();
    return text;
  }
  // Every other kind uses the variant's own string form.
  return v.AsString();
}

//! The values of one column over all rows, as text.
inline std::vector<std::string> ColumnTexts(const Variant& packet, const std::string& column) {
  // One text per row in row order; a packet without rows gives an empty vector.
  DataSet ds = FromPacket(packet);
  std::vector<std::string> texts;
  for (ds.First(); !ds.Eof(); ds.Next()) texts.push_back(CellText(ds.Value(column)));
  return texts;
}

//! The business-rule error `call` raises; a test failure (and an empty error) when it raises
//! none or another kind of exception.
template <class Call>
EBusinessRuleException Refusal(Call&& call) {
  // Returns a copy of the business-rule error. Any other std::exception, or no exception at all,
  // records a failure and returns a placeholder whose message is "none". Exceptions not derived
  // from std::exception pass through.
  try {
    call();
  } catch (const EBusinessRuleException& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a business-rule error: " << e.what();
    return EBusinessRuleException("none");
  }
  ADD_FAILURE() << "no business-rule error";
  return EBusinessRuleException("none");
}

// Names each instantiation after its driver, so a test reads as Drivers/Suite.Test/SQLite or
// Drivers/Suite.Test/MariaDB.
#define INSTANTIATE_POS_TEST(suite)                                                \
  INSTANTIATE_TEST_SUITE_P(Drivers, suite, ::testing::Values("SQLite", "MariaDB"), \
                           [](const ::testing::TestParamInfo<std::string>& info) { return info.param; })

}  // namespace zant::test
