/*
 * Checks TConfigIni against a settings file in a temporary program folder. A load fills in every
 * missing key with its default, applies each setter's rule and writes the result back. Setters
 * write single keys, which a later load or Reload reads. The fixture's Load builds a fresh
 * TConfigIni over the folder with the fixture's crypto object, and FileValue reads a key through
 * the fixture's Ini(), so checks compare what was left on disk as well as what the object holds.
 * The access token is checked for being stored enciphered, for being refused with a usable
 * message, and for staying out of logs and error texts.
 */
#include "service/config_ini.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/date_time.h"
#include "common/exception.h"
#include "service/logger.h"
#include "service/service_fixture.h"

namespace zant {
namespace {

class ConfigIniTest : public test::ProgramFolderTest {
 protected:
  // Each call builds a new object that reads and may rewrite the file, so calling it again shows
  // what a fresh start reads back.
  std::unique_ptr<TConfigIni> Load() { return std::make_unique<TConfigIni>(folder.Path(), crypto); }
  std::string FileValue(const char* section, const char* key) const {
    auto v = Ini().Find(section, key);
    // "<missing>" stays distinct from the empty string that several defaults use, so an absent key
    // cannot pass for an empty one.
    return v ? *v : "<missing>";
  }
};

// One millisecond as a fraction of a day (86,400,000 ms per day), the unit TDateTime counts in; it
// is the tolerance for times that pass through text.
constexpr double kOneMs = 1.0 / 86'400'000;

TEST_F(ConfigIniTest, FirstStartWritesEveryKeyWithItsDefault) {
  // Bracketing the load with Now() accepts any LastRestarted stamped during it, and kOneMs widens
  // the window for rounding.
  TDateTime before = Now();
  auto config = Load();
  TDateTime after = Now();

  // Defaults are the text exactly as written to the file, so booleans appear as False and the time
  // as 00:00:00.000.
  const std::tuple<const char*, const char*, const char*> expected[] = {
      {"Config Service", "Port", "0"},
      {"Config Service", "BufferKBSize", "0"},
      {"Config Service", "Name", ""},
      {"Config Service", "Description", ""},
      {"Config Service", "DisplayName", ""},
      {"Config Service", "MaxConnections", "512"},
      {"Remote Connection", "CommunicationProtocol", ""},
      {"Remote Connection", "HostName", ""},
      {"Remote Connection", "Port", "0"},
      {"Remote Connection", "BuferKBSize", "0"},
      {"Remote Connection", "ConnectTimeout", "15000"},
      {"Remote Connection", "CommunicationTimeout", "60000"},
      {"Remote Connection", "AccessToken", ""},
      {"Local Settings", "IntervalSync", "5000"},
      {"Local Settings", "StoreID", "0"},
      {"Local Settings", "Register", ""},
      {"Local Settings", "SQLDebug", "False"},
      {"Local Settings", "RecordsToBatchInsert", "100"},
      {"Local Settings", "RestartService", "False"},
      {"Local Settings", "RestartServiceTime", "00:00:00.000"},
  };
  // The streamed section and key name the entry that failed.
  for (auto [section, key, value] : expected) EXPECT_EQ(FileValue(section, key), value) << section << "/" << key;

  EXPECT_GE(config->LastRestarted(), before - kOneMs);
  EXPECT_LE(config->LastRestarted(), after + kOneMs);
  // LastRestarted is the time of the load rather than a fixed default, so the stored text must
  // parse back to the in-memory value within a millisecond.
  TDateTime written = ParseDateTime(FileValue("Local Settings", "LastRestarted"));
  EXPECT_NEAR(written, config->LastRestarted(), kOneMs);
  // ConnectTimeout comes back as text while IntervalSync is an integer, hence the different
  // literal types.
  EXPECT_EQ(config->RemoteConnectionConnectTimeout(), "15000");
  EXPECT_EQ(config->LocalSettingsIntervalSync(), 5000);
}

TEST_F(ConfigIniTest, LoadingAppliesEachSetterRuleAndWritesTheResultBack) {
  struct Case {
    const char* section;
    const char* key;
    const char* stored;
    const char* rewritten;
  };
  // IntervalSync below 5000 (4999, -1) becomes 5000 while 5000 and 60000 stay.
  // RecordsToBatchInsert replaces only 0 with 100, so -5 survives, and MaxConnections turns 0 and
  // -3 into 512. Booleans accept only the exact text True. StoreID falls to 0 on trailing letters
  // or a number past the integer range. An empty CommunicationTimeout returns to 60000. A short
  // time gains seconds and milliseconds, and an unreadable one becomes midnight.
  const Case cases[] = {
      {"Local Settings", "IntervalSync", "4999", "5000"},
      {"Local Settings", "IntervalSync", "-1", "5000"},
      {"Local Settings", "IntervalSync", "5000", "5000"},
      {"Local Settings", "IntervalSync", "60000", "60000"},
      {"Local Settings", "RecordsToBatchInsert", "0", "100"},
      {"Config Service", "MaxConnections", "0", "512"},
      {"Config Service", "MaxConnections", "-3", "512"},
      {"Config Service", "MaxConnections", "2000", "2000"},
      {"Local Settings", "RecordsToBatchInsert", "-5", "-5"},
      {"Local Settings", "RecordsToBatchInsert", "250", "250"},
      {"Local Settings", "SQLDebug", "True", "True"},
      {"Local Settings", "SQLDebug", "true", "False"},
      {"Local Settings", "RestartService", "yes", "False"},
      {"Local Settings", "StoreID", "12x", "0"},
      {"Local Settings", "StoreID", "99999999999", "0"},
      {"Config Service", "Port", " 214 ", "214"},
      {"Remote Connection", "ConnectTimeout", "3000", "3000"},
      {"Remote Connection", "CommunicationTimeout", "", "60000"},
      {"Local Settings", "RestartServiceTime", "03:30", "03:30:00.000"},
      {"Local Settings", "RestartServiceTime", "late", "00:00:00.000"},
      {"Local Settings", "LastRestarted", "2024-02-29 23:59:58.125", "2024-02-29 23:59:58.125"},
  };
  for (const Case& c : cases) {
    // Each case rewrites the whole file with one key, so the load must fill in every other key and
    // nothing from the previous case lingers.
    WriteIni(std::string("[") + c.section + "]\n" + c.key + "=" + c.stored + "\n");
    Load();
    EXPECT_EQ(FileValue(c.section, c.key), c.rewritten) << c.key << "=" << c.stored;
  }
}

TEST_F(ConfigIniTest, GettersHoldTheValuesAfterTheRules) {
  // IntervalSync=100 and RecordsToBatchInsert=-5 show that getters return the value after the rule
  // (5000) and that a negative batch size passes untouched.
  WriteIni(
      "[Local Settings]\nIntervalSync=100\nRecordsToBatchInsert=-5\nSQLDebug=True\nStoreID=42\n"
      "RestartServiceTime=03:30:15.250\nLastRestarted=2024-02-29 23:59:58.125\n"
      "[Config Service]\nName=ZantLocal\nPort=214\n");
  auto config = Load();
  EXPECT_EQ(config->LocalSettingsIntervalSync(), 5000);
  EXPECT_EQ(config->RecordsToBatchInsert(), -5);
  EXPECT_TRUE(config->SQLDebug());
  EXPECT_EQ(config->LocalSettingsStoreID(), 42);
  EXPECT_EQ(config->ConfigServiceName(), "ZantLocal");
  EXPECT_EQ(config->ConfigServicePort(), 214);
  EXPECT_NEAR(config->RestartServiceTime(), EncodeTime(3, 30, 15, 250), kOneMs);
  EXPECT_NEAR(config->LastRestarted(), EncodeDateTime({2024, 2, 29, 23, 59, 58, 125}), kOneMs);
}

TEST_F(ConfigIniTest, SettersWriteBackAndANewLoadReadsTheSameValues) {
  auto config = Load();
  config->SetConfigServicePort(214);
  config->SetConfigServiceBufferKBSize(64);
  config->SetConfigServiceName("Zant");
  config->SetConfigServiceDescription("Store service");
  config->SetConfigServiceDisplayName("Zant Local");
  config->SetRemoteConnectionCommunicationProtocol("http");
  config->SetRemoteConnectionHostName("central.example");
  config->SetRemoteConnectionPort(209);
  config->SetRemoteConnectionBuferKBSize(32);
  // The setter takes an empty ConnectTimeout and RecordsToBatchInsert 0, but a new load reads them
  // as 15000 and 100, so the rules also hold on the way back in.
  config->SetRemoteConnectionConnectTimeout("");
  config->SetRemoteConnectionCommunicationTimeout("90000");
  config->SetRemoteConnectionAccessToken("tok");
  config->SetLocalSettingsIntervalSync(30000);
  config->SetLocalSettingsStoreID(17);
  config->SetLocalSettingsRegister("0A1B2C3D-0000-4000-8000-000000000001");
  config->SetSQLDebug(true);
  config->SetRecordsToBatchInsert(0);
  config->SetRestartService(true);
  config->SetRestartServiceTime(EncodeTime(4, 5, 6, 7));
  config->SetLastRestarted(EncodeDateTime({2023, 12, 31, 1, 2, 3, 4}));

  // A second object reads the file from scratch, proving each setter wrote to disk and not only to
  // memory.
  auto again = Load();
  EXPECT_EQ(again->ConfigServicePort(), 214);
  EXPECT_EQ(again->ConfigServiceBufferKBSize(), 64);
  EXPECT_EQ(again->ConfigServiceName(), "Zant");
  EXPECT_EQ(again->ConfigServiceDescription(), "Store service");
  EXPECT_EQ(again->ConfigServiceDisplayName(), "Zant Local");
  EXPECT_EQ(again->RemoteConnectionCommunicationProtocol(), "http");
  EXPECT_EQ(again->RemoteConnectionHostName(), "central.example");
  EXPECT_EQ(again->RemoteConnectionPort(), 209);
  EXPECT_EQ(again->RemoteConnectionBuferKBSize(), 32);
  EXPECT_EQ(again->RemoteConnectionConnectTimeout(), "15000");
  EXPECT_EQ(again->RemoteConnectionCommunicationTimeout(), "90000");
  EXPECT_EQ(again->RemoteConnectionAccessToken(), "tok");
  EXPECT_EQ(again->LocalSettingsIntervalSync(), 30000);
  EXPECT_EQ(again->LocalSettingsStoreID(), 17);
  EXPECT_EQ(again->LocalSettingsRegister(), "0A1B2C3D-0000-4000-8000-000000000001");
  EXPECT_TRUE(again->SQLDebug());
  EXPECT_EQ(again->RecordsToBatchInsert(), 100);
  EXPECT_TRUE(again->RestartService());
  EXPECT_NEAR(again->RestartServiceTime(), EncodeTime(4, 5, 6, 7), kOneMs);
  EXPECT_NEAR(again->LastRestarted(), EncodeDateTime({2023, 12, 31, 1, 2, 3, 4}), kOneMs);
}

TEST_F(ConfigIniTest, WriteBackKeepsCommentsAndKeysOfOtherPrograms) {
  WriteIni("; site notes\n[Config Service]\nPort=214\n[Connections]\nDefault=Main\nMain=211\n");
  auto config = Load();
  // The section is appended after the load, so the setter that follows must merge into the file as
  // it now is, or Added Later would vanish.
  test::WriteFile(IniPath(), test::ReadFile(IniPath()) + "[Added Later]\nKey=1\n");
  config->SetLocalSettingsRegister("R1");

  TIniFile ini = Ini();
  EXPECT_TRUE(test::ReadFile(IniPath()).starts_with("; site notes\n"));
  EXPECT_EQ(ini.ReadString("Connections", "Main"), "211");
  EXPECT_EQ(ini.ReadString("Added Later", "Key"), "1");
  EXPECT_EQ(ini.ReadString("Local Settings", "Register"), "R1");
}

TEST_F(ConfigIniTest, ReloadSeesChangesMadeByOthers) {
  auto config = Load();
  TIniFile ini = Ini();
  ini.WriteString("Local Settings", "StoreID", "5");
  ini.Save(IniPath());
  // Getters keep what the load read until Reload, even after the file changed.
  EXPECT_EQ(config->LocalSettingsStoreID(), 0);
  config->Reload();
  EXPECT_EQ(config->LocalSettingsStoreID(), 5);
}

TEST_F(ConfigIniTest, SetValueByPropertyNameUsesItsSectionAndKey) {
  auto config = Load();
  config->SetValue("LocalSettingsRegister", "X9");
  EXPECT_EQ(FileValue("Local Settings", "Register"), "X9");
  // An unknown property name raises EConfigError instead of writing any key.
  EXPECT_THROW(config->SetValue("NoSuchProperty", "1"), EConfigError);
}

TEST_F(ConfigIniTest, AccessTokenIsEncipheredOnDiskAndClearInMemory) {
  const std::string token = "s3cr3t-Tok";
  const std::string stored_forms[] = {
      "[blank]" + token,      // entered clear by an administrator
      crypto.Encrypt(token),  // already enciphered
  };
  for (const std::string& stored : stored_forms) {
    WriteIni("[Remote Connection]\nAccessToken=" + stored + "\n");
    auto config = Load();
    EXPECT_EQ(config->RemoteConnectionAccessToken(), token) << stored;
    std::string on_disk = FileValue("Remote Connection", "AccessToken");
    // The clear token must appear nowhere in the file, not only under its own key.
    EXPECT_EQ(test::ReadFile(IniPath()).find(token), std::string::npos) << stored;
    // The stored text is twice as long as four bytes plus the token, as hexadecimal is: 2 × (4 +
    // 10) = 28 characters for this ten-character token.
    EXPECT_EQ(on_disk.size(), 2 * (4 + token.size()));
    EXPECT_EQ(crypto.Decrypt(on_disk), token);
  }
}

TEST_F(ConfigIniTest, ATokenThatIsNotEncipheredTextIsRefusedWithHowToWriteIt) {
  // Each form fails a different check: no marker, hexadecimal of odd length, a deciphered control
  // character, or a zero byte.
  const std::string refused[] = {
      "s3cr3t-Tok",                                       // clear text without the marker
      "ABCDEF0",                                          // hexadecimal, odd length
      crypto.TripleDES_Encrypt("ab\x01"),                 // deciphers to a control character
      crypto.TripleDES_Encrypt(std::string("ab\0c", 4)),  // a zero byte would cut it short
  };
  for (const std::string& stored : refused) {
    WriteIni("[Remote Connection]\nAccessToken=" + stored + "\n");
    try {
      Load();
      // Reached only when the load accepted the text.
      ADD_FAILURE() << stored;
    } catch (const EConfigError& e) {
      // The message must say where the key is and both ways to supply it (the [blank] prefix or
      // the --encrypt switch) without repeating the refused text.
      const std::string message = e.what();
      EXPECT_NE(message.find("[Remote Connection] AccessToken"), std::string::npos) << message;
      EXPECT_NE(message.find("[blank]"), std::string::npos) << message;
      EXPECT_NE(message.find("--encrypt"), std::string::npos) << message;
      EXPECT_EQ(message.find(stored), std::string::npos) << message;
    }
    // A refused load must not rewrite the file, so the stored text stays there to be corrected.
    EXPECT_NE(test::ReadFile(IniPath()).find(stored), std::string::npos) << "the file is left as it was";
  }
}

TEST_F(ConfigIniTest, ALoadThatChangesNothingLeavesTheFileAsItWas) {
  WriteIni("[Remote Connection]\nAccessToken=[blank]tok-1\n");
  Load();  // enciphers the token and writes every key
  const std::string first = test::ReadFile(IniPath());
  // The write time catches a rewrite with identical content, which comparing the text alone would
  // miss.
  const auto written = std::filesystem::last_write_time(IniPath());
  auto config = Load();
  // Setting the value already held, including the same clear token, must not count as a change.
  config->SetLocalSettingsStoreID(config->LocalSettingsStoreID());
  config->SetRemoteConnectionAccessToken("tok-1");
  EXPECT_EQ(test::ReadFile(IniPath()), first);
  EXPECT_EQ(std::filesystem::last_write_time(IniPath()), written);

  config->SetRemoteConnectionAccessToken("tok-2");  // a real change is written
  EXPECT_EQ(crypto.Decrypt(FileValue("Remote Connection", "AccessToken")), "tok-2");
}

TEST_F(ConfigIniTest, AccessTokenNeverReachesTheLogOrAnErrorText) {
  TLoggerFile logger(folder.Path());
  SetProcessLogger(&logger);  // anything the settings code logs lands in this folder

  WriteIni("[Remote Connection]\nAccessToken=[blank]secret\xE2\x9C\x93\n");  // a check mark: outside the code page
  try {
    Load();
    ADD_FAILURE() << "a token the code page cannot hold must not load";
  } catch (const EConfigError& e) {
    // The error may describe the token but must not quote it.
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
  }

  WriteIni("[Remote Connection]\nAccessToken=[blank]secret-1\n");
  auto config = Load();
  // Setting and reloading the token give the settings code further chances to log it.
  config->SetRemoteConnectionAccessToken("secret-2");
  config->Reload();
  logger.Log("a line, so that the check below reads a real log");
  // Every file in the log folder is searched, whatever level it holds.
  for (const auto& e : std::filesystem::directory_iterator(logger.LogFolder()))
    EXPECT_EQ(test::ReadFile(e.path()).find("secret"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace zant
