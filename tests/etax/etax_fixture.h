/*
 * Provides a gtest fixture, parameterized by driver name, that points the service's request
 * connection at one store database per driver and restores its rows before each test. SetUp writes
 * a connection INI into the test's temp folder that names that database, installs the request
 * environment over it, installs the schema the first time a driver is used and then calls
 * ResetRows. TearDown stops the simulator, clears TPaperless's static lists and frees the
 * connections. StartGateway writes into the database, so it must run after SetUp, and Behave and
 * GatewayRequests only work once it has run. AnsweringCentral stands in for the central link
 * through an in-process RPC channel that records each query text and returns one fixed answer.
 */
#pragma once
// A store database (SQLite, and the MariaDB test server when configured) with the rows the
// tax documents read, the e-POS gateway simulator in-process, and a central server played
// by a channel that answers from a table.
//
// Store 1 ("0012", Tienda Centro) sells at workstation "3"; user 7 (Juan Pérez) is the
// cashier and user 8 (Ana Ruiz, login ARUIZ) the salesperson; customer 10 is Comercial
// Andes Ltda. Every test starts from these rows: the tables it may write are emptied and
// filled again in SetUp.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "central/central_link.h"
#include "central/rpc_channel.h"
#include "common/crypto_services.h"
#include "common/dataset.h"
#include "common/dataset_builders.h"
#include "common/text.h"
#include "data/baseline_install.h"
#include "epos_sim.h"
#include "etax/paperless.h"
#include "service/connections.h"
#include "service/globals.h"
#include "support/file_text.h"
#include "support/mysql_test_database.h"
#include "support/temp_folder.h"

namespace zant::test {

//! Central-server answers: every GL_OpenQuery/GL_OpenQueryLock gets `answer`; the texts
//! asked are kept.
class AnsweringCentral final : public ICentralLink {
 public:
  // Each session runs over the one channel, so every call reaches the same answer and the same
  // query list.
  TCentralSession Open() const override { return SessionOver(channel_); }
  bool Test() const override { return true; }
  // The pointer is made from an empty pointer and this object, so it refers to the fixture's
  // member and is good only while that member lives.
  TCentralLinkPtr Link() const { return TCentralLinkPtr(TCentralLinkPtr(), this); }

  // Returned unchanged by every call, whatever the method, so tests set it before the code under
  // test asks.
  Variant answer;
  // First parameter of each call as text, in call order; a call with no parameters adds an empty
  // string.
  std::vector<std::string> queries;

 private:
  class Channel final : public IRpcChannel {
   public:
    explicit Channel(AnsweringCentral& owner) : owner_(owner) {}
    // The method name is ignored, so any call is recorded and answered the same way.
    Variant Call(std::string_view, const VariantArray& params) override {
      owner_.queries.push_back(params.empty() ? "" : params[0].AsString());
      return owner_.answer;
    }

   private:
    AnsweringCentral& owner_;
  };
  // Mutable because the const Open hands it to SessionOver; its reference back to the owner is
  // bound once, to the object that builds it.
  mutable Channel channel_{*this};
};

// clang-format off
inline const std::vector<std::string>& EtaxTables() {
  // Built once, on the first call. ResetRows deletes from these tables, so a table a test writes
  // must be listed here or its rows carry over to the next test.
  static const std::vector<std::string> tables = {
      "Store", "Address", "City", "County", "Country", "Customer", "Person", "User", "TaxCodeType", "Currency", "Unit",
      "ConfigurationGlobalOption", "ConfigurationStoreOption", "ConfigurationWorkstationOption",
      "ConfigurationUserOption", "SaleDocument", "SaleDocumentDetail", "SaleDocumentPayment", "StoreCredit",
      "StoreCreditUsed", "StoreCreditPayment", "LayawayDocument", "TenderType", "ItemType", "Item", "Reason",
      "PaperlessDocument", "PaperlessLog", "Sync"};
  return tables;
}

inline const std::vector<std::string>& EtaxFixtureStatements() {
  // Run in order after the deletes. Store address A-S has no country or county, person 90 is tied
  // to customer 10, and store options 815, 818 and 819 hold a tab, mixed CR LF and lone CR line
  // ends with surrounding spaces, and only spaces.
  static const std::vector<std::string> statements = {
      "INSERT INTO [Store] ([ID], [UUID], [Number], [Name], [AddressUUID]) VALUES (1, 'S-1', '0012', 'Tienda Centro', 'A-S')",
      "INSERT INTO [Country] ([ID], [UUID], [Name], [Code]) VALUES (1, 'CO-CL', 'Chile', 'CL')",
      "INSERT INTO [County] ([UUID], [Name]) VALUES ('CY-1', 'Ñuñoa')",
      "INSERT INTO [City] ([UUID], [Name]) VALUES ('CI-1', 'Santiago')",
      "INSERT INTO [Address] ([UUID], [CountryUUID], [CountyUUID], [CityUUID], [Street]) VALUES "
      "('A-S', NULL, NULL, 'CI-1', 'Av. Providencia 1234'), ('A-C', 'CO-CL', 'CY-1', 'CI-1', 'Los Aromos 55')",
      "INSERT INTO [TaxCodeType] ([ID], [UUID], [Code]) VALUES (6, 'TCT-6', '6')",
      "INSERT INTO [Customer] ([ID], [UUID], [Name], [TaxCode], [Activity], [AddressUUID], [TaxCodeTypeID]) VALUES "
      "(10, 'C-1', 'Comercial Andes Ltda.', '76.543.210-K', 'Venta al por menor', 'A-C', 6)",
      "INSERT INTO [Person] ([ID], [UUID], [Name], [Passport], [Email], [CustomerID]) VALUES "
      "(70, 'P-70', 'Juan Pérez', NULL, NULL, NULL), (80, 'P-80', 'Ana Ruiz', NULL, NULL, NULL), "
      "(90, 'P-90', 'María Soto', 'P1234567', 'maria@andes.cl', 10)",
      "INSERT INTO [User] ([ID], [UUID], [Login], [PersonID]) VALUES (7, 'US-7', 'jperez', 70), (8, 'US-8', 'aruiz', 80)",
      "INSERT INTO [ConfigurationUserOption] ([UUID], [ConfigurationOptionDefinitionID], [UserID], [Val]) VALUES "
      "('CUO-8', 33103, 8, 'ARUIZ')",
      "INSERT INTO [Currency] ([ID], [UUID], [Code], [Name]) VALUES (1, 'CUR-1', 'CLP', 'Peso chileno'), "
      "(2, 'CUR-2', 'PEN', 'Sol'), (3, 'CUR-3', 'USD', 'Dólar')",
      "INSERT INTO [Unit] ([ID], [UUID], [Name]) VALUES (1, 'UN-1', 'UN'), (2, 'UN-2', 'NIU')",
      "INSERT INTO [ItemType] ([ID], [UUID], [Code]) VALUES (1, 'IT-1', 'IN'), (2, 'IT-2', 'GC')",
      "INSERT INTO [Item] ([ID], [UUID], [Code], [ItemTypeID]) VALUES (1, 'I-1', '7801', 1), (2, 'I-2', 'GC50', 2)",
      "INSERT INTO [TenderType] ([ID], [UUID], [Code], [Name], [ExternalID2]) VALUES "
      "(1, 'TT-1', 'EF', 'Efectivo', 'EFECTIVO'), (2, 'TT-2', 'TC', 'Tarjeta', 'TARJETA'), "
      "(3, 'TT-3', 'CR', 'Crédito', 'CREDITO')",
      "INSERT INTO [Reason] ([UUID], [Description]) VALUES ('R-1', 'Devolución por falla')",
      "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) VALUES "
      "('G-23202', 23202, '7'), ('G-23205', 23205, 'Res. 80 de 2014'), ('G-23207', 23207, 'www.tienda.pe'), "
      "('G-23208', 23208, 'Efectivo'), ('G-23209', 23209, 'Tarjeta'), ('G-23210', 23210, 'Credito'), "
      "('G-23211', 23211, 'Vuelto'), ('G-23212', 23212, 'ANT'), ('G-23213', 23213, 'Anticipo')",
      "INSERT INTO [ConfigurationStoreOption] ([UUID], [ConfigurationOptionDefinitionID], [StoreID], [Val]) VALUES "
      "('S-805', 805, 1, 'Comercio al por menor'), ('S-806', 806, 1, 'Av. Providencia 1234'), "
      "('S-807', 807, 1, 'Providencia'), ('S-808', 808, 1, 'Santiago'), ('S-809', 809, 1, '522000'), "
      "('S-810', 810, 1, '80'), ('S-811', 811, 1, '2014-08-22'), ('S-812', 812, 1, 'LIMA'), "
      "('S-813', 813, 1, 'LIMA'), ('S-814', 814, 1, 'MIRAFLORES'), ('S-815', 815, 1, 'Caja\tprincipal'), "
      "('S-816', 816, 1, 'TIENDA CENTRO SAC'), ('S-817', 817, 1, '150122'), "
      "('S-818', 818, 1, '  Gracias por su compra\r\nVuelva pronto\rCambios en 30 dias  '), ('S-819', 819, 1, '   ')",
  };
  return statements;
}
// clang-format on

class EtaxDatabase {
 public:
  // One database object per driver lasts the whole run; installed records that the schema is
  // already in place, so later tests only reset rows.
  virtual ~EtaxDatabase() = default;
  // Lines for the connection's INI section, which SetUp writes after the section header.
  virtual std::string IniSectionBody() const = 0;
  bool installed = false;
};

class SQLiteEtaxDatabase final : public EtaxDatabase {
 public:
  std::string IniSectionBody() const override {
    // The file lies in this object's temp folder, which lasts as long as the object in Store's
    // static map, so the database and its schema carry over from test to test.
    return "Driver=SQLite\nDatabase=[blank]" + (folder.Path() / "store.db").string() + "\n";
  }
  TempFolder folder;
};

class MariaDBEtaxDatabase final : public EtaxDatabase {
 public:
  std::string IniSectionBody() const override { return database.IniSectionBody(); }
  MySqlTestDatabase database;
};

//! Parameter: "SQLite" or "MariaDB".
class EtaxTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so nothing below runs, and derived fixtures see IsSkipped as
    // true.
    if (GetParam() == "MariaDB" && !MySqlTestServer()) GTEST_SKIP() << "ZANT_TEST_MYSQL is not set";
    EtaxDatabase& store = Store(GetParam());
    static std::atomic<int> counter{0};
    // A new connection name for each test, e.g. EtaxStore1 and then EtaxStore2, so no two tests in
    // the process register the same name.
    const std::string name = "EtaxStore" + std::to_string(++counter);
    // Default names this connection, and its section gets the database's lines, so the connection
    // list built next resolves the empty name to this store.
    WriteFile(folder.Path() / "Kelm.Zant.ERP.Local.Service.ini",
              "[Connections]\nDefault=" + name + "\n" + name + "=214\n[" + name + "]\n" + store.IniSectionBody());
    list = std::make_unique<TConnections>(folder.Path(), "Kelm.Zant.ERP.Local.Service.ini", crypto);
    // Registration REG-1 of store 1 matches the values Rid puts in its packet; Cnn depends on this
    // environment.
    InstallRequestEnvironment(*list, CreateServiceRID(1, "REG-1"));
    // The global driver setting is copied from the default connection; TearDown sets it back to
    // unknown.
    Globals().SetDriverCnn(list->Item("")->GetDriverOption());
    // The schema is installed once per driver per process, under the connection lock.
    if (!store.installed) {
      TConnectionLock lock(Cnn());
      InstallBaselineSchema(Cnn());
      store.installed = true;
    }
    ResetRows();
  }

  //! Empties the tables the tests write and puts the fixture rows back.
  static void ResetRows() {
    TDataBaseConnection& cnn = Cnn();
    TConnectionLock lock(cnn);
    // Deletes run before any insert, so the fixture's IDs and UUIDs never meet leftover rows.
    for (const std::string& table : EtaxTables()) cnn.Execute("DELETE FROM [" + table + "]");
    for (const std::string& statement : EtaxFixtureStatements()) cnn.Execute(statement);
    // The confirmed list and the origin reference are static in TPaperless, so they would survive
    // into the next test unless cleared here and in TearDown.
    TPaperless::ConfirmedDTEs().clear();
    TPaperless::OriginReference() = {};
  }

  void TearDown() override {
    // Runs for skipped tests as well, when sim is null; resetting a null pointer does nothing.
    sim.reset();
    TPaperless::ConfirmedDTEs().clear();
    TPaperless::OriginReference() = {};
    FreeThreadConnection();
    FreeSharedConnection();
    ClearRequestEnvironment();
    Globals().SetDriverCnn(TDriverOption::drUnknow);
  }

  //! Starts the gateway simulator for a country and points workstation 3 at it.
  void StartGateway(bool peru, bool stampFiles = false) {
    sim::TEPOSSimOptions options;
    options.Peru = peru;
    // The simulator writes each request it receives as one line to this file, and GatewayRequests
    // reads it back.
    options.Requests = folder.Path() / "requests.txt";
    // With stampFiles the simulator's stamp files go into the test folder, where the Peruvian test
    // reads TED_3_1.xml.
    if (stampFiles) options.Folder = folder.Path();
    sim = std::make_unique<sim::TEPOSSim>(options);
    sim->Start();
    // Start has already run, so Port is known. Options 12101 and 12102 for workstation 3 of store
    // 1 take the loopback address and that port.
    Execute(
        "INSERT INTO [ConfigurationWorkstationOption] ([UUID], [ConfigurationOptionDefinitionID], [StoreID], "
        "[Workstation], [Val]) VALUES ('W-12101', 12101, 1, '3', '127.0.0.1'), ('W-12102', 12102, 1, '3', '" +
        std::to_string(sim->Port()) + "')");
    SetGlobalOption(23206, peru ? "2" : "56");
    SetStoreOption(804, peru ? "20123456789" : "76.123.456-7");
  }

  void Behave(const std::string& mode, int argument = 0) {
    // Sends SIM mode followed by the mode and argument, e.g. Behave("code", 4) sends SIM, mode,
    // code, 4. An ASSERT failure here returns only from Behave, so the calling test keeps running.
    ASSERT_EQ(sim->Answer({"SIM", "mode", mode, std::to_string(argument)}), "0\tOK");
  }

  //! The requests the simulator received, one line each.
  std::vector<std::string> GatewayRequests() const {
    const std::string text = ReadFile(folder.Path() / "requests.txt");
    std::vector<std::string> lines = Split(text, '\n');
    // Text that ends in a newline splits with an empty last piece, which is dropped, so two logged
    // requests give two lines.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  static void Execute(const std::string& sql) {
    TConnectionLock lock(Cnn());
    Cnn().Execute(sql);
  }
  static void SetGlobalOption(int id, const std::string& value) {
    // The delete comes first because the fixture uses the same G-<id> UUID, e.g. 23202 gives
    // G-23202; an insert alone would repeat that UUID and leave two values for one option.
    Execute("DELETE FROM [ConfigurationGlobalOption] WHERE [ConfigurationOptionDefinitionID]=" + std::to_string(id));
    Execute("INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) VALUES ('G-" +
            std::to_string(id) + "', " + std::to_string(id) + ", '" + value + "')");
  }
  static void SetStoreOption(int id, const std::string& value) {
    // Same pattern as SetGlobalOption, for store 1 with an S-<id> UUID.
    Execute("DELETE FROM [ConfigurationStoreOption] WHERE [ConfigurationOptionDefinitionID]=" + std::to_string(id));
    Execute(
        "INSERT INTO [ConfigurationStoreOption] ([UUID], [ConfigurationOptionDefinitionID], [StoreID], [Val]) "
        "VALUES ('S-" +
        std::to_string(id) + "', " + std::to_string(id) + ", 1, '" + value + "')");
  }
  static DataSet Query(const std::string& sql) {
    TConnectionLock lock(Cnn());
    DataSet rows = Cnn().SelectDataSet(sql);
    // Positioned on the first row so that callers can read Value at once.
    rows.First();
    return rows;
  }
  static std::string Text(const Variant& v) {
    // An empty value becomes an empty string, byte values are copied byte for byte so binary
    // columns compare as raw text, and anything else goes through AsString.
    if (v.IsEmpty()) return "";
    if (v.Kind() == VarKind::Bytes) return std::string(v.AsBytes().begin(), v.AsBytes().end());
    return v.AsString();
  }

  // The request connection that SetUp installs; it exists only between SetUp and TearDown.
  static TDataBaseConnection& Cnn() { return GetRequestConnection(); }

  //! A RID packet: store 1, workstation "3", user 7.
  static Variant Rid() {
    DataSet rid = CreateRIDDataSet();
    // One row with PC-01, store 1, workstation 3, user 7, a null field and registration REG-1,
    // marked as inserted.
    rid.AppendRow({"PC-01", 1, "3", 7, Variant::Null(), "REG-1"}, UpdateStatus::Inserted);
    return ToPacket(rid);
  }

  TempFolder folder;
  // A fixed key, so the connection list reads its INI with the same crypto in every test.
  TCryptoServices crypto{DeploymentKey::FromHex("00112233445566778899AABBCCDDEEFF")};
  std::unique_ptr<TConnections> list;
  std::unique_ptr<sim::TEPOSSim> sim;
  AnsweringCentral central;

 private:
  static EtaxDatabase& Store(const std::string& driver) {
    // Static map with one database per driver, created on first request and kept for the process,
    // so installed and the SQLite folder survive across tests.
    static std::map<std::string, std::unique_ptr<EtaxDatabase>> stores;
    auto& store = stores[driver];
    if (!store) {
      if (driver == "SQLite")
        store = std::make_unique<SQLiteEtaxDatabase>();
      else
        store = std::make_unique<MariaDBEtaxDatabase>();
    }
    return *store;
  }
};

// Runs each test of a suite once per driver and names the run after the driver, e.g.
// Drivers/PaperlessTest.X/SQLite; MariaDB runs skip in SetUp when no server is configured.
#define INSTANTIATE_ETAX_TEST(suite)                                               \
  INSTANTIATE_TEST_SUITE_P(Drivers, suite, ::testing::Values("SQLite", "MariaDB"), \
                           [](const ::testing::TestParamInfo<std::string>& info) { return info.param; })

}  // namespace zant::test
