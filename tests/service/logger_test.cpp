/*
 * Checks TLoggerFile, which appends one entry per call to a daily file in a Log folder, with one
 * file per level. Each entry is prefixed with the thread, level and time and ended by CRLF. The
 * fixture gives every test an empty temporary folder and a logger over it. OnlyLogFile insists the
 * Log folder holds exactly one file, and EntryText strips the entry prefix from it, so tests
 * compare only what the logger made of their text, parameters or record. Other tests cover
 * escaping, restart of large logs, deletion of old files and write failures.
 */
#include "service/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <regex>

#include "common/dataset.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/params.h"
#include "support/temp_folder.h"

namespace zant {
namespace {

using test::ReadFile;
using test::TempFolder;
namespace fs = std::filesystem;

class LoggerTest : public ::testing::Test {
 protected:
  //! The one file the Log folder holds; fails the test otherwise.
  fs::path OnlyLogFile() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(logger.LogFolder())) files.push_back(e.path());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? fs::path() : files.front();
  }
  //! The text after the "[Thread: ..] [LEVEL] [time] " prefix of a single-entry file.
  std::string EntryText() const {
    std::string content = ReadFile(OnlyLogFile());
    std::smatch m;
    EXPECT_TRUE(std::regex_search(content, m, std::regex(R"(^\[Thread: \d+\] \[[A-Z]+\] \[[0-9:.]+\] )")));
    return m.suffix();
  }

  TempFolder folder;
  TLoggerFile logger{folder.Path()};
};

TEST_F(LoggerTest, WritesOneLinePerCallInTheDailyFileOfItsLevel) {
  TDateTime before = Now();
  logger.Log("first", TLogLevel::llError);
  logger.Log("second", TLogLevel::llError);
  TDateTime after = Now();

  fs::path file = OnlyLogFile();
  EXPECT_EQ(file.parent_path(), folder.Path() / "Log");
  // Either date is accepted in case midnight passes between the two calls.
  EXPECT_TRUE(file == logger.FileName(before, TLogLevel::llError) ||
              file == logger.FileName(after, TLogLevel::llError));
  EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(R"(Kelm\.\d{4}\.\d{2}\.\d{2}\.ERROR\.log)")));

  // The Thread field is the caller's kernel thread id, as gettid returns it.
  std::string tid = std::to_string(::gettid());
  // Both entries are in one file in call order, each with a millisecond timestamp and a CRLF
  // ending.
  std::regex line(R"(\[Thread: )" + tid + R"(\] \[ERROR\] \[\d{2}:\d{2}:\d{2}\.\d{3}\] first\r\n)" + R"(\[Thread: )" +
                  tid + R"(\] \[ERROR\] \[\d{2}:\d{2}:\d{2}\.\d{3}\] second\r\n)");
  EXPECT_TRUE(std::regex_match(ReadFile(file), line)) << ReadFile(file);
}

TEST_F(LoggerTest, EachLevelHasItsOwnFileAndLinePrefix) {
  const std::pair<TLogLevel, const char*> levels[] = {{TLogLevel::llNormal, "NORMAL"},
                                                      {TLogLevel::llWarning, "WARNING"},
                                                      {TLogLevel::llError, "ERROR"},
                                                      {TLogLevel::llDebug, "DEBUG"},
                                                      {TLogLevel::llDataSnap, "DATASNAP"},
                                                      {TLogLevel::llSubtech, "SUBTECH"},
                                                      {TLogLevel::llLDI, "LDI"},
                                                      {TLogLevel::llVirtualWallet, "VIRTUALWALLET"},
                                                      {TLogLevel::llMemoryTrace, "MEMORYTRACE"},
                                                      {TLogLevel::llTracking, "TRACKING"},
                                                      {TLogLevel::llMit, "MIT"}};
  // Each level writes to a file named after it and repeats the name in the line prefix; Log
  // without a level goes to the NORMAL file.
  for (auto [level, name] : levels) {
    logger.Log(std::string("at ") + name, level);
    fs::path file = logger.FileName(Now(), level);
    ASSERT_TRUE(file.filename().string().ends_with(std::string(".") + name + ".log")) << file;
    EXPECT_NE(ReadFile(file).find(std::string("] [") + name + "] "), std::string::npos) << name;
  }
  logger.Log("plain text");
  EXPECT_NE(ReadFile(logger.FileName(Now(), TLogLevel::llNormal)).find("plain text"), std::string::npos);
}

TEST_F(LoggerTest, OutsideTextCannotStartALineOfItsOwn) {
  struct Case {
    std::string text;
    std::string written;  // after the prefix of the entry
  };
  // A line feed becomes CRLF plus a tab, so continuation lines cannot pass for new entries, and a
  // trailing line break is not doubled. A lone CR, other control characters and U+0085 are
  // escaped, with uppercase hex. A no-break space, ñ and tab stay as they are.
  const Case cases[] = {
      {"SELECT '\n[Thread: 1] [ERROR] [00:00:00.000] forged'",
       "SELECT '\r\n\t[Thread: 1] [ERROR] [00:00:00.000] forged'\r\n"},
      {"stack:\r\n#0 f\r\n#1 g\r\n", "stack:\r\n\t#0 f\r\n\t#1 g\r\n"},
      {"over\r[Thread: 1] drawn", "over\\r[Thread: 1] drawn\r\n"},
      {std::string("nul\0bell\a esc\x1b[2J del\x7f", 22), "nul\\x00bell\\x07 esc\\x1B[2J del\\x7F\r\n"},
      {"next line\xc2\x85[Thread: 1] \xc2\xa0 a\u00f1o\ttab", "next line\\u0085[Thread: 1] \xc2\xa0 a\u00f1o\ttab\r\n"},
  };
  for (const Case& c : cases) {
    logger.Log(c.text, TLogLevel::llError);
    EXPECT_EQ(EntryText(), c.written) << c.text;
    // Removing the file leaves the folder empty for the next case.
    fs::remove(OnlyLogFile());
  }
}

TEST_F(LoggerTest, EmptyTextWritesNothing) {
  // Empty text creates no file at all.
  logger.Log("", TLogLevel::llError);
  EXPECT_TRUE(fs::is_empty(logger.LogFolder()));
}

TEST_F(LoggerTest, CreatesTheLogFolder) {
  TempFolder other;
  fs::path nested = other.Path() / "not" / "yet";
  TLoggerFile l(nested);
  EXPECT_TRUE(fs::is_directory(nested / "Log"));
}

TEST_F(LoggerTest, OnlyDebugAndDataSnapLogsStartAfreshPast40MiB) {
  struct Case {
    TLogLevel level;
    std::uintmax_t existing;
    bool restarted;
  };
  // 40 MiB is 41,943,040 bytes. A Debug or DataSnap file one byte over it starts afresh with only
  // the new entry. At exactly 40 MiB it still grows, and other levels grow at any size.
  const Case cases[] = {
      {TLogLevel::llDebug, 41'943'041, true},    {TLogLevel::llDataSnap, 41'943'041, true},
      {TLogLevel::llDebug, 41'943'040, false},   {TLogLevel::llError, 41'943'041, false},
      {TLogLevel::llNormal, 100'000'000, false}, {TLogLevel::llVirtualWallet, 41'943'041, false},
  };
  for (const Case& c : cases) {
    fs::path file = logger.FileName(Now(), c.level);
    { std::ofstream create(file); }
    // truncate extends the new empty file to the wanted size without writing data.
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(c.existing)), 0);
    logger.Log("next", c.level);
    std::uintmax_t size = fs::file_size(file);
    if (c.restarted) {
      EXPECT_LT(size, 100u) << "level " << static_cast<int>(c.level);
      EXPECT_TRUE(ReadFile(file).ends_with("] next\r\n"));
    } else {
      EXPECT_GT(size, c.existing) << "level " << static_cast<int>(c.level);
    }
    fs::remove(file);
  }
}

TEST_F(LoggerTest, WriteFailureRaisesInOutError) {
  // A directory at the file's path makes the append fail.
  fs::create_directory(logger.FileName(Now(), TLogLevel::llError));  // a folder where the file should be
  EXPECT_THROW(logger.Log("lost", TLogLevel::llError), EInOutError);
}

void SetMTime(const fs::path& file, TDateTime when) {
  DateParts p = DecodeDateTime(when);
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  // -1 lets mktime decide whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  // Access and modification times are both set, in whole seconds.
  timeval times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

TEST_F(LoggerTest, DeleteRemovesOldLogsButKeepsVirtualWalletAndNewerFiles) {
  TDateTime now = Now();
  struct Case {
    const char* name;
    double ageDays;
    bool kept;
  };
  // With the cutoff five days back, logs aged 10 and 6 days go. The VIRTUALWALLET log stays
  // despite its age, the 4-day log is newer than the cutoff, and the non-log file is left alone.
  const Case cases[] = {
      {"Kelm.2020.01.01.NORMAL.log", 10, false},
      {"Kelm.2020.01.01.DEBUG.log", 6, false},
      {"Kelm.2020.01.01.VIRTUALWALLET.log", 10, true},
      {"Kelm.2020.01.01.ERROR.log", 4, true},
      {"notes.txt", 10, true},
  };
  for (const Case& c : cases) {
    test::WriteFile(logger.LogFolder() / c.name, "x");
    SetMTime(logger.LogFolder() / c.name, now - c.ageDays);
  }
  logger.Delete(now - 5);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(logger.LogFolder() / c.name), c.kept) << c.name;
}

TEST_F(LoggerTest, ParamsEntryShowsTextAndHexAndSkipsOtherKinds) {
  TParams params;
  // String, Integer, Blob and VarBytes parameters appear, while the Memo, DataSet, TypedBinary and
  // Variant kinds are skipped.
  params.Add({"Name", FieldKind::String, 20, Variant("O'Hara")});
  params.Add({"Count", FieldKind::Integer, 0, Variant(5)});
  params.Add({"Memo", FieldKind::Memo, 0, Variant("long text")});
  params.Add({"Photo", FieldKind::Blob, 0, Variant(Bytes{0x00, 0xAB, 0x1F})});
  params.Add({"Raw", FieldKind::VarBytes, 0, Variant(Bytes{0x0A})});
  params.Add({"Nested", FieldKind::DataSet, 0, Variant("packet")});
  params.Add({"Typed", FieldKind::TypedBinary, 0, Variant(Bytes{1})});
  params.Add({"List", FieldKind::Variant, 0, Variant(VariantArray{Variant(1)})});  // unreadable as text
  // A null value shows as empty braces.
  params.Add({"Missing", FieldKind::String, 0, Variant::Null()});
  // Inside a parameter entry, line breaks in both name and value are escaped as \n and \r rather
  // than continuing the line.
  params.Add({"Note\n[Thread: 1]", FieldKind::String, 0, Variant("a\r\n[Thread: 1] [ERROR]\x1b")});
  logger.Log(params, TLogLevel::llDebug);

  // Bytes show as uppercase hex. The entry opens with CRLF, puts each parameter on its own line
  // and closes with an empty line.
  EXPECT_EQ(EntryText(),
            "\r\n[Name]: {O'Hara}\r\n[Count]: {5}\r\n[Photo]: {00AB1F}\r\n[Raw]: {0A}\r\n[Missing]: {}\r\n"
            "[Note\\n[Thread: 1]]: {a\\r\\n[Thread: 1] [ERROR]\\x1B}\r\n\r\n");
}

TEST_F(LoggerTest, EmptyParamsWriteTheLineBreakAlone) {
  logger.Log(TParams(), TLogLevel::llNormal);
  EXPECT_EQ(EntryText(), "\r\n\r\n");
}

FieldDef Field(const char* name, FieldKind kind) {
  FieldDef f;
  f.Name = name;
  f.Kind = kind;
  return f;
}

TEST_F(LoggerTest, DataSetEntryShowsTheCurrentRecord) {
  DataSet ds({Field("ID", FieldKind::Integer), Field("Text", FieldKind::FmtMemo), Field("Image", FieldKind::Graphic),
              Field("Code", FieldKind::Bytes)});
  ds.AppendRow({Variant(1), Variant("a"), Variant(Bytes{0x01}), Variant(Bytes{0x02, 0x03})});
  ds.AppendRow({Variant(2), Variant("b"), Variant(Bytes{0xFF}), Variant(Bytes{0xC0, 0xDE})});
  // First then Next moves to the second record, which is the one logged.
  ds.First();
  ds.Next();
  logger.Log(ds, TLogLevel::llNormal);
  // The FmtMemo field is skipped, and the Graphic and Bytes fields show as hex.
  EXPECT_EQ(EntryText(), "\r\n[ID]: {2}\r\n[Image]: {FF}\r\n[Code]: {C0DE}\r\n\r\n");
}

TEST_F(LoggerTest, DataSetWithoutFieldsWritesNothingAndWithoutRecordsOnlyTheLineBreak) {
  // A dataset with no fields produces no entry, so no file appears.
  logger.Log(DataSet(), TLogLevel::llNormal);
  EXPECT_TRUE(fs::is_empty(logger.LogFolder()));

  DataSet empty({Field("ID", FieldKind::Integer)});
  logger.Log(empty, TLogLevel::llNormal);
  EXPECT_EQ(EntryText(), "\r\n\r\n");
}

}  // namespace
}  // namespace zant
