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
#include <vector>

#include "app/mysql_test_database.h"
#include "central/rpc_channel.h"
#include "central/server_methods_client.h"
#include "common/crypto_services.h"
#include "common/dataset.h"
#include "common/dataset_builders.h"
#include "data/baseline_install.h"
#include "pos/pos.h"
#include "service/connections.h"
#include "service/globals.h"
#include "service/temp_folder.h"

namespace zant::test {

//! The tables that the plain catalogue queries read.
inline const std::vector<std::string>& PlainCatalogueTables() {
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
  return tables;
}

//! Rows for the joins (store 1 with workstation CAJA1 and user 7 is the requester).
inline const std::vector<std::string>& JoinFixtureStatements() {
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
  return statements;
}

//! A store database of one driver, built at first use and kept for the test program.
class PosStoreDatabase {
 public:
  virtual ~PosStoreDatabase() = default;
  //! The lines of the connection section for this database.
  virtual std::string IniSectionBody() const = 0;
  bool installed = false;
};

class SQLitePosStore final : public PosStoreDatabase {
 public:
  std::string IniSectionBody() const override {
    return "Driver=SQLite\nDatabase=[blank]" + (folder.Path() / "store.db").string() + "\n";
  }
  TempFolder folder;
};

class MariaDBPosStore final : public PosStoreDatabase {
 public:
  std::string IniSectionBody() const override { return database.IniSectionBody(); }
  MySqlTestDatabase database;
};

//! Central-server answers for the tests: records each call with its parameters and answers
//! from `answer`; a call while the local connection is locked is recorded as such.
class FakeCentral final : public IRpcChannel {
 public:
  struct Request {
    std::string method;
    VariantArray params;
    bool localLocked = false;
  };

  Variant Call(std::string_view method, const VariantArray& params) override {
    calls.push_back({std::string(method), params, watched && watched->IsLocked()});
    if (onCall) onCall();
    return answer;
  }

  //! A link that runs every session on this channel instead of a network connection.
  TCentralLink Link() {
    return [this](const TCentralSession& session) {
      TZantServerMethodsClient server(*this);
      session(server);
    };
  }

  Variant answer;
  std::vector<Request> calls;
  const TDataBaseConnection* watched = nullptr;
  std::function<void()> onCall;
};

//! A link for tests that must not reach the central server.
inline TCentralLink NoCentral() {
  return [](const TCentralSession&) { ADD_FAILURE() << "the central server was called"; };
}

//! A RID packet: store, workstation, user.
inline Variant Rid(int storeID = 1, const std::string& machine = "CAJA1", int userID = 7) {
  DataSet rid = CreateRIDDataSet();
  rid.Append();
  rid.SetValue("ComputerID", "PC-01");
  rid.SetValue("StoreID", storeID);
  rid.SetValue("Machine", machine);
  rid.SetValue("UserID", userID);
  rid.SetValue("UserAuthID", Variant::Null());
  rid.SetValue("Register", "REG-1");
  rid.Post();
  return ToPacket(rid);
}

//! Parameter: "SQLite" or "MariaDB".
class PosTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "MariaDB" && !MySqlTestServer()) GTEST_SKIP() << "ZANT_TEST_MYSQL is not set";
    PosStoreDatabase& store = Store(GetParam());
    static std::atomic<int> counter{0};
    const std::string name = "PosStore" + std::to_string(++counter);
    WriteFile(folder.Path() / "Kelm.Zant.ERP.Local.Service.ini",
              "[Connections]\nDefault=" + name + "\n" + name + "=214\n[" + name + "]\n" + store.IniSectionBody());
    list = std::make_unique<TConnections>(folder.Path(), "Kelm.Zant.ERP.Local.Service.ini", crypto);
    InstallRequestEnvironment(*list, CreateServiceRID(1, "REG-1"));
    Globals().SetDriverCnn(list->Item("")->GetDriverOption());
    ResetItemStatusCaches();
    if (!store.installed) {
      Install(Cnn());
      store.installed = true;
    }
  }

  void TearDown() override {
    ResetItemStatusCaches();
    FreeThreadConnection();
    FreeSharedConnection();
    ClearRequestEnvironment();
    Globals().SetDriverCnn(TDriverOption::drUnknow);
  }

  static void ResetItemStatusCaches() {
    Globals().SetItemStatusID_Alta(0);
    Globals().SetItemStatusID_Descontinuado(0);
  }

  //! The calling thread's request connection.
  static TDataBaseConnection& Cnn() { return GetRequestConnection(); }

  //! Rows of a packet.
  static DataSet Rows(const Variant& packet) {
    DataSet ds = FromPacket(packet);
    ds.First();
    return ds;
  }

  TempFolder folder;
  TCryptoServices crypto{DeploymentKey::FromHex("00112233445566778899AABBCCDDEEFF")};
  std::unique_ptr<TConnections> list;

 private:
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

  static void Install(TDataBaseConnection& cnn) {
    TConnectionLock lock(cnn);
    InstallBaselineSchema(cnn);
    for (const std::string& table : PlainCatalogueTables())
      cnn.Execute("INSERT INTO [" + table + "] ([UUID]) VALUES ('U-" + table + "')");
    for (const std::string& statement : JoinFixtureStatements()) cnn.Execute(statement);
  }
};

#define INSTANTIATE_POS_TEST(suite)                                                \
  INSTANTIATE_TEST_SUITE_P(Drivers, suite, ::testing::Values("SQLite", "MariaDB"), \
                           [](const ::testing::TestParamInfo<std::string>& info) { return info.param; })

}  // namespace zant::test
