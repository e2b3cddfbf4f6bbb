// Runs the built zant-local-service executable as a process.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/service_process.h"
#include "common/dataset.h"
#include "common/text.h"
#include "data/baseline_schema.h"
#include "data/drivers/driver_factory.h"
#include "support/mysql_test_database.h"
#include "support/temp_folder.h"

namespace zant {
namespace {

// Drives the built zant-local-service program end to end: each test spawns it through RunService
// with its own arguments, standard input and home folder. It then checks the exit status, both
// output streams and the files left behind. As the tests assert, status 0 is success, 1 a run-time
// failure and 2 a rejected command line. The cipher tests pair --encrypt with --decrypt against
// one temporary folder that holds the deployment key. The --init-db tests write a settings file
// into such a folder, run the initialisation twice, and compare the database schema before and
// after the second run.
struct RunResult {
  int status = -1;  //!< exit status; -1 when the process did not exit normally
  std::string out;
  std::string err;
};

//! Runs zant-local-service with `args`; standard input from `input`. ZANT_HOME is removed
//! from the environment unless `home` gives it.
RunResult RunService(const std::vector<std::string>& args, const std::string& input = "",
                     const std::optional<std::string>& home = std::nullopt) {
  test::TempFolder io;
  // Standard input and both outputs go through files in a private temporary folder, so the
  // complete output can be read back once the child has ended.
  const auto inPath = io.Path() / "in", outPath = io.Path() / "out", errPath = io.Path() / "err";
  test::WriteFile(inPath, input);

  const pid_t pid =
      test::Spawn(test::ServiceProgram(), args, {{"ZANT_HOME", home.value_or("")}}, outPath, errPath, inPath);
  RunResult result;
  // Waiting for the exit comes before reading, so both output files are complete when they are
  // read.
  result.status = test::WaitExit(pid);
  result.out = test::ReadFile(outPath);
  result.err = test::ReadFile(errPath);
  return result;
}

std::string FirstLine(const std::string& text) {
  // With no newline, find gives npos and substr returns the whole text; for "AB12\nmore" it
  // returns "AB12".
  return text.substr(0, text.find('\n'));
}

bool IsHex(const std::string& text) {
  // Empty text counts as not hex, so a blank encryption result fails the check; the cast to
  // unsigned char keeps std::isxdigit defined for bytes above 127.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// ---- --encrypt / --decrypt ------------------------------------------------------------------

class CipherCommandTest : public ::testing::Test {
 protected:
  std::string Home() const { return folder.Path().string(); }

  // A non-zero status records a test failure but still returns the first printed line, so the
  // caller carries on with whatever came out.
  std::string Encrypt(const std::string& text, const std::string& home) {
    RunResult r = RunService({"--home", home, "--encrypt", text});
    EXPECT_EQ(r.status, 0) << r.err;
    return FirstLine(r.out);
  }
  RunResult Decrypt(const std::string& hex, const std::string& home) {
    return RunService({"--home", home, "--decrypt", hex});
  }

  test::TempFolder folder;
};

TEST_F(CipherCommandTest, EncryptedTextDecryptsBackWithTheSameFolder) {
  // The cases cover a multibyte character with spaces and a one-character text, so all of them
  // must survive the round trip unchanged.
  for (const std::string text : {"abc", "Contraseña con espacios", "x"}) {
    SCOPED_TRACE(text);
    const std::string hex = Encrypt(text, Home());
    EXPECT_TRUE(IsHex(hex)) << hex;
    // The cipher text must be hex digits in upper case only.
    EXPECT_EQ(hex, UpperCase(hex));
    const RunResult r = Decrypt(hex, Home());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text + "\n");
  }
}

TEST_F(CipherCommandTest, TheKeyIsMadeOnceAndEveryEncryptionDiffers) {
  const RunResult first = RunService({"--home", Home(), "--encrypt", "abc"});
  ASSERT_EQ(first.status, 0) << first.err;
  // Only the first run makes the key, and it reports that on standard error.
  EXPECT_NE(first.err.find("new deployment key"), std::string::npos) << first.err;
  const auto keyFile = folder.Path() / "Kelm.Zant.ERP.key";
  ASSERT_TRUE(std::filesystem::exists(keyFile));
  // Masking with perms::all drops the type bits, so the file must be readable and writable by its
  // owner and by no one else.
  EXPECT_EQ(std::filesystem::status(keyFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const RunResult second = RunService({"--home", Home(), "--encrypt", "abc"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");  // the key exists now
  // The same plain text gives different cipher texts, yet the second one still decrypts with the
  // same key.
  EXPECT_NE(first.out, second.out);
  EXPECT_EQ(Decrypt(FirstLine(second.out), Home()).out, "abc\n");
}

TEST_F(CipherCommandTest, DashReadsTheTextFromStandardInput) {
  // "-" makes --encrypt read its text from standard input; decrypting must give back the input
  // line as given.
  const RunResult r = RunService({"--home", Home(), "--encrypt", "-"}, "secreto\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Decrypt(FirstLine(r.out), Home()).out, "secreto\n");
}

TEST_F(CipherCommandTest, ZantHomeSelectsTheFolderWithoutHome) {
  // No --home here: the folder comes from ZANT_HOME alone, and the key is made there.
  const RunResult r = RunService({"--encrypt", "abc"}, "", Home());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "Kelm.Zant.ERP.key"));
  EXPECT_EQ(Decrypt(FirstLine(r.out), Home()).out, "abc\n");
}

TEST_F(CipherCommandTest, TextThatIsNotEncipheredFailsWithAMessage) {
  const std::string hex = Encrypt("abc", Home());
  // The cases are: empty text, a non-hex letter, mixed junk, a short hex value, and a real cipher
  // text missing its first digit. Each must exit with 1, print nothing on standard output, and
  // name the deployment key.
  for (const std::string& junk : std::vector<std::string>{"", "Z", "XYZ-not-hex", "00", hex.substr(1)}) {
    SCOPED_TRACE(junk.substr(0, 20));
    const RunResult r = Decrypt(junk, Home());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("not enciphered with the deployment key"), std::string::npos) << r.err;
  }
}

// ---- command line ------------------------------------------------------------------------------

TEST(CommandLineTest, BadCommandLinesFailWithUsageStatus) {
  // The cases are: an unknown option, two commands at once, --encrypt with no text, a misspelled
  // /install, and /install together with --init-db. Each must end with usage status 2.
  for (const std::vector<std::string> args : {std::vector<std::string>{"--bogus"},
                                              {"--encrypt", "a", "--decrypt", "b"},
                                              {"--encrypt"},
                                              {"/instal"},
                                              {"/install", "--init-db"}}) {
    SCOPED_TRACE(args.front());
    EXPECT_EQ(RunService(args).status, 2);
  }
  const RunResult version = RunService({"--version"});
  EXPECT_EQ(version.status, 0);
  // ZANT_VERSION is a string literal joined to the expected text at compile time.
  EXPECT_EQ(version.out, "zant-local-service " ZANT_VERSION "\n");
  const RunResult help = RunService({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--decrypt"), std::string::npos);
}

// ---- --init-db ----------------------------------------------------------------------------------

std::set<std::string> UpperCaseNames(const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const auto& n : names) out.insert(UpperCase(n));
  return out;
}

std::set<std::string> BaselineTableNames() {
  std::vector<std::string> names;
  // Only tables with columns are expected in the database; entries with no columns are left out of
  // the set.
  for (const auto& table : BaselineTables())
    if (!table.Columns.empty()) names.push_back(table.Name);
  // Names are compared in upper case, so the case a driver reports does not matter.
  return UpperCaseNames(names);
}

class InitDbTest : public ::testing::Test {
 protected:
  //! Writes the settings file with one connection "Store" of that section body.
  void WriteSettings(const std::string& sectionBody) const {
    // Store 3 with a default connection "Store"; an empty body leaves the [Store] section out
    // entirely, which the start-failure test relies on.
    test::WriteFile(folder.Path() / "Kelm.Zant.ERP.Local.Service.ini",
                    "[Local Settings]\nStoreID=3\n[Connections]\nDefault=Store\nStore=214\n" +
                        (sectionBody.empty() ? "" : "[Store]\n" + sectionBody));
  }
  RunResult InitDb() const { return RunService({"--init-db", "--home", folder.Path().string()}); }

  //! Runs --init-db twice: the first creates every baseline table, the second changes nothing.
  void ExpectInstallAndRerun(const ConnectionSettings& settings, const std::string& schemaQuery) const {
    const RunResult first = InitDb();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    // The first run must report at least one created table.
    EXPECT_NE(first.out.find("Creating table"), std::string::npos) << first.out;

    // A connection of the test's own, independent of the service, lists the tables and snapshots
    // the schema.
    auto cnn = CreateDataBaseConnection(settings);
    EXPECT_EQ(UpperCaseNames(cnn->GetTableNames()), BaselineTableNames());
    const DataSet before = cnn->SelectDataSet(schemaQuery);
    cnn->Close();

    const RunResult second = InitDb();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.out.find("Creating table"), std::string::npos) << second.out;
    // The rerun must print a summary counting zero created tables and create nothing.
    EXPECT_NE(second.out.find(" 0 tables created"), std::string::npos) << second.out;
    EXPECT_EQ(cnn->SelectDataSet(schemaQuery), before);
  }

  test::TempFolder folder;
};

TEST_F(InitDbTest, CreatesEveryBaselineTableInAnEmptySQLiteFileAndRerunsAsNoOp) {
  const auto file = folder.Path() / "store.db";
  test::WriteFile(file, "");  // an empty file is an empty database
  // The "[blank]" prefix marks the path as written in clear, for the service to take up.
  WriteSettings("Driver=SQLite\nDatabase=[blank]" + file.string() + "\n");
  ConnectionSettings settings;
  settings.Name = "check";
  settings.Driver = "SQLite";
  settings.Database = file.string();
  // Ordering by type and name makes the two snapshots comparable row by row.
  ExpectInstallAndRerun(settings, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name");

  // The clear path was enciphered in the settings file; it never reached the output.
  EXPECT_EQ(test::ReadFile(folder.Path() / "Kelm.Zant.ERP.Local.Service.ini").find(file.string()), std::string::npos);
}

TEST_F(InitDbTest, CreatesEveryBaselineTableInAnEmptyMariaDbDatabase) {
  ZANT_REQUIRE_MYSQL();
  test::MySqlTestDatabase database;
  WriteSettings(database.IniSectionBody());
  // Restricted to the test schema and ordered by table and column position, so the snapshots
  // before and after the rerun compare column by column.
  ExpectInstallAndRerun(database.Settings("check"),
                        "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY "
                        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                            database.Name() + "' ORDER BY TABLE_NAME, ORDINAL_POSITION");
}

TEST_F(InitDbTest, StartFailureIsReportedAndLogged) {
  WriteSettings("");  // "Store" is listed without its section
  const RunResult r = InitDb();
  EXPECT_EQ(r.status, 1);
  const std::string message = "Params not found for connection \"Store\"";
  // Standard error must carry exactly the message and a newline.
  EXPECT_EQ(r.err, message + "\n");

  std::string errorLog;
  // Every file under Log ending in ".ERROR.log" is joined, so the test does not depend on the log
  // file's exact name.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path() / "Log"))
    if (entry.path().filename().string().ends_with(".ERROR.log")) errorLog += test::ReadFile(entry.path());
  EXPECT_NE(errorLog.find("[ERROR]"), std::string::npos) << errorLog;
  EXPECT_NE(errorLog.find(message), std::string::npos) << errorLog;
}

TEST_F(InitDbTest, ACredentialInClearIsRefusedNamingItsKeyAndNothingIsCreated) {
  const auto file = folder.Path() / "store.db";
  WriteSettings("Driver=SQLite\nDatabase=" + file.string() + "\n");  // no [blank] marker
  const RunResult r = InitDb();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[Store] Database is not enciphered"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[blank]"), std::string::npos) << r.err;
  // The refusal comes before any database work, so the SQLite file is never made.
  EXPECT_FALSE(std::filesystem::exists(file));
  // Apart from the settings file, Log, the key file and files starting "cmd.", the folder must
  // stay empty.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    EXPECT_TRUE(entry.path().filename() == "Kelm.Zant.ERP.Local.Service.ini" || entry.path().filename() == "Log" ||
                entry.path().filename() == "Kelm.Zant.ERP.key" || entry.path().filename().string().starts_with("cmd."))
        << entry.path();
}

TEST_F(InitDbTest, SaysWhereItWorksAndCreatesAMissingFolderWithANewSettingsFile) {
  const auto file = folder.Path() / "store.db";
  WriteSettings("Driver=SQLite\nDatabase=[blank]" + file.string() + "\n");
  const RunResult r = InitDb();
  ASSERT_EQ(r.status, 0) << r.err;
  // The output names the SQLite file it works on.
  EXPECT_NE(r.out.find("SQLite file " + file.string()), std::string::npos) << r.out;

  const auto fresh = folder.Path() / "new" / "home";
  const RunResult service = RunService({"--home", fresh.string()});  // the service does not make its folder
  // Without --init-db, a missing home folder is an error with status 1, and the folder is left
  // uncreated.
  EXPECT_EQ(service.status, 1);
  EXPECT_NE(service.err.find("does not exist"), std::string::npos) << service.err;
  EXPECT_FALSE(std::filesystem::exists(fresh));

  // --init-db makes the folder and writes a fresh settings file, and standard error must name that
  // file and mention StoreID.
  const RunResult init = RunService({"--init-db", "--home", fresh.string()});
  EXPECT_TRUE(std::filesystem::is_directory(fresh));
  EXPECT_NE(init.err.find("a new settings file was written: " + (fresh / "Kelm.Zant.ERP.Local.Service.ini").string()),
            std::string::npos)
      << init.err;
  EXPECT_NE(init.err.find("StoreID"), std::string::npos) << init.err;
}

TEST_F(InitDbTest, UnsupportedDriverFails) {
  WriteSettings("Driver=Interbase\nDatabase=[blank]x\n");
  const RunResult r = InitDb();
  EXPECT_EQ(r.status, 1);
  // An unsupported driver fails with status 1 and exactly this message on standard error.
  EXPECT_EQ(r.err, "Driver Interbase deprecated\n");
}

}  // namespace
}  // namespace zant
