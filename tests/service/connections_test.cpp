/*
 * Checks TConnections, which reads the [Connections] section of a named settings file and then
 * each listed connection's own section of parameters. In [Connections], each key names a
 * connection and its value lists ports. The parameters are deciphered into TConnection fields. The
 * fixture's Load builds the list from the program folder, and LoadError turns a load's
 * EConfigError into its message so expected texts compare whole. Values stored with the [blank]
 * prefix are enciphered in the file during the load. TConnection is also checked alone for port
 * list parsing, driver name mapping and refusal of unsupported drivers.
 */
#include "service/connections.h"

#include <gtest/gtest.h>

#include "common/exception.h"
#include "service/service_fixture.h"

namespace zant {
namespace {

class ConnectionsTest : public test::ProgramFolderTest {
 protected:
  std::unique_ptr<TConnections> Load() {
    return std::make_unique<TConnections>(folder.Path(), "Kelm.Zant.ERP.Local.Service.ini", crypto);
  }
  //! The message of the error a load raises; empty when it loads.
  std::string LoadError() {
    try {
      Load();
    } catch (const EConfigError& e) {
      return e.what();
    }
    return {};
  }
  // Builds a value the way the file holds it once enciphered.
  std::string Enc(const std::string& clear) const { return crypto.Encrypt(clear); }
};

TEST_F(ConnectionsTest, LoadsEveryConnectionWithClearCredentials) {
  // Default names the second connection, so the default is not simply the first listed; Second's
  // keys are lower-case and its port is not a number.
  WriteIni(
      "[Connections]\nDefault=Second\nMain=3306,3307\nSecond=1433\n"
      "[Main]\nDriver=MySQL\nServer=" +
      Enc("db.local") + "\nPort=3306\nDatabase=" + Enc("store") + "\nUsername=" + Enc("zant") +
      "\nPassword=" + Enc("pw") +
      "\nReportLoginPage=http://r\nTimeout=30\n"
      "[Second]\ndriver=MSSQL\nport=abc\n");
  auto list = Load();

  // Default is a setting rather than a connection, so two connections remain.
  ASSERT_EQ(list->Count(), 2u);
  EXPECT_EQ(list->Default(), "Second");
  const TConnection* main = list->Item("Main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->Driver, "MySQL");
  EXPECT_EQ(main->Server, "db.local");
  EXPECT_EQ(main->Port, 3306);
  EXPECT_EQ(main->Database, "store");
  EXPECT_EQ(main->Username, "zant");
  EXPECT_EQ(main->Password, "pw");
  EXPECT_EQ(main->ReportLoginPage, "http://r");
  // 3306,3307 splits into one plain port and one SSL port.
  EXPECT_EQ(main->Ports, std::vector<int>{3306});
  EXPECT_EQ(main->SSLPorts, std::vector<int>{3307});
  // UserParams holds each of Main's eight keys as Key=Value in file order, with the value as
  // stored, so Server stays enciphered there while the Server field is clear.
  ASSERT_EQ(main->UserParams.size(), 8u);
  EXPECT_EQ(main->UserParams[0], "Driver=MySQL");
  ASSERT_TRUE(main->UserParams[1].starts_with("Server="));
  EXPECT_EQ(crypto.Decrypt(main->UserParams[1].substr(7)), "db.local");  // kept enciphered
  EXPECT_EQ(main->UserParams[7], "Timeout=30");

  // An empty name selects the default connection.
  const TConnection* second = list->Item("");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Name, "Second");
  EXPECT_EQ(second->Driver, "MSSQL");  // keys match whatever their case
  // port=abc is not a number and reads as 0.
  EXPECT_EQ(second->Port, 0);
  // DefaultPort is the first plain port in the default connection's list (1433), not its Port key.
  EXPECT_EQ(list->DefaultPort(), 1433);
  EXPECT_EQ(list->Item("main"), nullptr);  // names compare exactly

  // A port finds its connection whether it is listed as plain or SSL; GetUseSSL is true only for
  // the SSL one.
  EXPECT_EQ(list->GetItemByPort(3307), main);
  EXPECT_EQ(list->GetItemByPort(1433), second);
  EXPECT_EQ(list->GetItemByPort(80), nullptr);
  EXPECT_TRUE(list->GetUseSSL(3307));
  EXPECT_FALSE(list->GetUseSSL(3306));
}

TEST_F(ConnectionsTest, BlankValuesAreEncipheredInTheFileOnce) {
  WriteIni(
      "[Connections]\nMain=1\n[Main]\nDriver=SQLite\nDatabase=[blank]/var/lib/zant/store.db\n"
      "Password=[blank]abc\nExtra=[blank]x\n");
  auto list = Load();
  EXPECT_EQ(list->Item("Main")->Password, "abc");
  EXPECT_EQ(list->Item("Main")->Database, "/var/lib/zant/store.db");

  TIniFile ini = Ini();
  for (const char* key : {"Database", "Password", "Extra"}) {
    std::string stored = ini.ReadString("Main", key);
    EXPECT_FALSE(stored.starts_with("[blank]")) << key;
    EXPECT_EQ(test::ReadFile(IniPath()).find("abc"), std::string::npos);
  }
  EXPECT_EQ(crypto.Decrypt(ini.ReadString("Main", "Password")), "abc");
  EXPECT_EQ(crypto.Decrypt(ini.ReadString("Main", "Extra")), "x");

  std::string after_first = test::ReadFile(IniPath());
  EXPECT_EQ(Load()->Item("Main")->Password, "abc");
  // Once enciphered, no value carries the prefix, so the second load leaves the file as it was.
  EXPECT_EQ(test::ReadFile(IniPath()), after_first);  // nothing left to rewrite
}

TEST_F(ConnectionsTest, BlankDriverIsEncipheredTooAndNoLongerRecognised) {
  // The prefix applies to Driver like any other key, so the Driver field holds enciphered text
  // that matches no driver name.
  WriteIni("[Connections]\nMain=1\n[Main]\nDriver=[blank]MySQL\n");
  auto list = Load();
  const TConnection* main = list->Item("Main");
  EXPECT_EQ(crypto.Decrypt(main->Driver), "MySQL");
  EXPECT_EQ(main->GetDriverOption(), TDriverOption::drUnknow);
}

TEST_F(ConnectionsTest, DefaultIsTheFirstConnectionWhenNotGiven) {
  // With no Default key, the first connection in file order (B) is the default, not the first
  // alphabetically.
  WriteIni("[Connections]\nB=2\nA=1\n[A]\nDriver=x\n[B]\nDriver=y\n");
  EXPECT_EQ(Load()->Default(), "B");
}

TEST_F(ConnectionsTest, LoadErrorsNameTheProblem) {
  // Nothing was written yet, so the file is missing.
  EXPECT_EQ(LoadError(), "Ini settings file not found.");

  // The lower-case default= is taken as a connection name, and no [default] section exists for it.
  WriteIni("[Connections]\ndefault=Main\n[Main]\nDriver=MySQL\n");
  EXPECT_EQ(LoadError(), "Params not found for connection \"default\"");

  // A section holding only a comment counts as having no parameters.
  WriteIni("[Connections]\nMain=1\nLost=2\n[Main]\nDriver=MySQL\n[Lost]\n; nothing here\n");
  EXPECT_EQ(LoadError(), "Params not found for connection \"Lost\"");
}

TEST_F(ConnectionsTest, InstallingNeedsNoConnectionSections) {
  // Only the exact lower-case switches count; other case, a missing slash or a trailing space make
  // them ordinary.
  for (const char* param : {"/install", "/uninstall"}) EXPECT_TRUE(TConnections::IsInstallSwitch(param));
  for (const char* param : {"/INSTALL", "install", "", "/install "}) EXPECT_FALSE(TConnections::IsInstallSwitch(param));

  // With the install flag set, an absent file gives an empty list instead of an error, and
  // DefaultPort falls back to 0.
  TConnections list(folder.Path(), "absent.ini", crypto, true);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.DefaultPort(), 0);
}

TEST(ConnectionTest, PortListsTakeTheFirstTwoItems) {
  struct Case {
    const char* text;
    std::vector<int> ports, ssl;
  };
  // The first item becomes the plain port and the second the SSL port, and a third (9) is ignored.
  // Spaces are trimmed, an unreadable item gives 0, and "," yields two zeros because both empty
  // items are kept.
  const Case cases[] = {
      {"211", {211}, {}}, {"211,443", {211}, {443}}, {"x,443,9", {0}, {443}}, {" 211 , 8443", {211}, {8443}},
      {",", {0}, {0}},
  };
  for (const Case& c : cases) {
    TConnection conn;
    conn.AddPorts(c.text);
    EXPECT_EQ(conn.Ports, c.ports) << c.text;
    EXPECT_EQ(conn.SSLPorts, c.ssl) << c.text;
  }
}

TEST(ConnectionTest, DriverTextsMapToOptions) {
  // Names match regardless of case but are not trimmed, so "MySQL " with a trailing space is
  // unknown.
  const std::pair<const char*, TDriverOption> cases[] = {
      {"mysql", TDriverOption::drMySQL},   {"MSSQL", TDriverOption::drMSSQL},
      {"SQLite", TDriverOption::drSQLite}, {"InterBase", TDriverOption::drInterbase},
      {"Oracle", TDriverOption::drUnknow}, {"", TDriverOption::drUnknow},
      {"MySQL ", TDriverOption::drUnknow},
  };
  for (auto [text, option] : cases) {
    TConnection conn;
    conn.Driver = text;
    EXPECT_EQ(conn.GetDriverOption(), option) << text;
  }
}

TEST(ConnectionTest, UnsupportedDriversFailWithTheirMessages) {
  // Interbase is recognised yet refused as deprecated; any other unknown name, empty included,
  // gets a message naming the connection and the supported drivers.
  const std::pair<const char*, const char*> cases[] = {
      {"interbase", "Driver Interbase deprecated"},
      {"Oracle", "Driver \"Oracle\" not supported in connection \"Main\" (known drivers: SQLite, MySQL, MSSQL)"},
      {"", "Driver \"\" not supported in connection \"Main\" (known drivers: SQLite, MySQL, MSSQL)"},
  };
  for (auto [driver, message] : cases) {
    TConnection conn;
    conn.Name = "Main";
    conn.Driver = driver;
    try {
      conn.SupportedDriverOption();
      ADD_FAILURE() << driver;
    } catch (const EConfigError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  // A supported driver in any case returns its option instead of throwing.
  TConnection sqlite;
  sqlite.Driver = "SQLITE";
  EXPECT_EQ(sqlite.SupportedDriverOption(), TDriverOption::drSQLite);
}

TEST_F(ConnectionsTest, ConnectionForNamesTheKnownConnectionsWhenMissing) {
  WriteIni("[Connections]\nMain=1\nBackup=2\n[Main]\nDriver=MySQL\n[Backup]\nDriver=SQLite\n");
  auto list = Load();
  // An empty name resolves to the default, Main, as the first listed.
  EXPECT_EQ(list->ConnectionFor("").Name, "Main");
  EXPECT_EQ(list->ConnectionFor("Backup").Driver, "SQLite");
  try {
    list->ConnectionFor("Nope");
    ADD_FAILURE();
  } catch (const EConfigError& e) {
    // The message lists the known names in file order, separated by commas.
    EXPECT_STREQ(e.what(), "Connection Nope NOT found IN (Main,Backup)");
  }
}

TEST_F(ConnectionsTest, SetItemReplacesOrAppends) {
  WriteIni("[Connections]\nMain=1\n[Main]\nDriver=MySQL\n");
  auto list = Load();
  auto replacement = std::make_unique<TConnection>();
  replacement->Name = "Main";
  replacement->Driver = "SQLite";
  // An existing name is replaced in place and a new one appended, hence Other at index 1.
  list->SetItem("Main", std::move(replacement));
  auto added = std::make_unique<TConnection>();
  added->Name = "Other";
  list->SetItem("Other", std::move(added));
  ASSERT_EQ(list->Count(), 2u);
  EXPECT_EQ(list->Item("Main")->Driver, "SQLite");
  EXPECT_EQ((*list)[1].Name, "Other");
}

}  // namespace
}  // namespace zant
