/*
 * Checks TIniFile, which parses settings text into sections and keys, answers lookups, edits by
 * key while keeping every other line, and saves to disk. Parse and Text work on strings, and Load
 * and Save on files. The sample mixes CRLF endings, comments, a blank line, a line without an
 * equals sign and a duplicate key.
 */
#include "service/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/exception.h"
#include "support/temp_folder.h"

namespace zant {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const char* const kSample =
    "; written by hand\r\n"
    "[Config Service]\r\n"
    "Port = 214 \r\n"
    "Name=Kelm\r\n"
    "\r\n"
    "# unknown line kept\r\n"
    "garbage without equals\r\n"
    "[Connections]\r\n"
    "Default=Main\r\n"
    "Main=211,212\r\n"
    "main=999\r\n";

TEST(IniFileTest, ReadsSectionsAndKeysIgnoringCaseAndSpaces) {
  TIniFile ini = TIniFile::Parse(kSample);
  EXPECT_TRUE(ini.SectionExists("config service"));
  EXPECT_FALSE(ini.SectionExists("Local Settings"));
  // Section and key names match regardless of case, and spaces around the value are dropped.
  EXPECT_EQ(ini.ReadString("CONFIG SERVICE", "port"), "214");
  EXPECT_EQ(ini.ReadString("Config Service", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("Connections", "MAIN"), "211,212");  // the first of duplicates
  // ReadSection still lists both spellings of the duplicate, in file order.
  EXPECT_EQ(ini.ReadSection("Connections"), (std::vector<std::string>{"Default", "Main", "main"}));
  // Comment lines and lines without an equals sign are kept in the text but are not keys.
  EXPECT_EQ(ini.ReadSectionValues("Config Service"), (Pairs{{"Port", "214"}, {"Name", "Kelm"}}));
  EXPECT_TRUE(ini.ReadSectionValues("Nowhere").empty());
}

TEST(IniFileTest, WritingKeepsEveryOtherLine) {
  TIniFile ini = TIniFile::Parse(kSample);
  ini.WriteString("config service", "PORT", "300");
  ini.WriteString("Config Service", "DisplayName", "Shown");
  ini.WriteString("Local Settings", "StoreID", "7");
  // Text writes LF endings, and the changed key keeps its first spelling Port without the spaces.
  // A new key goes after the section's last key, ahead of the blank line. A new section goes at
  // the end after a blank line.
  EXPECT_EQ(ini.Text(),
            "; written by hand\n"
            "[Config Service]\n"
            "Port=300\n"
            "Name=Kelm\n"
            "DisplayName=Shown\n"
            "\n"
            "# unknown line kept\n"
            "garbage without equals\n"
            "[Connections]\n"
            "Default=Main\n"
            "Main=211,212\n"
            "main=999\n"
            "\n"
            "[Local Settings]\n"
            "StoreID=7\n");
  EXPECT_EQ(TIniFile::Parse(ini.Text()).ReadString("Local Settings", "StoreID"), "7");
}

TEST(IniFileTest, RefusesWhatCouldNotBeReadBackAsWritten) {
  TIniFile ini;
  // Each entry has a line break or carriage return in a value or section, a closing bracket in a
  // section, or a key that is empty, holds an equals sign or starts with a comment mark, bracket
  // or space; each would parse back differently.
  const std::tuple<const char*, const char*, const char*> bad[] = {
      {"S", "Key", "two\nlines"}, {"S", "Key", "cr\r"}, {"S\n", "Key", "v"}, {"S]", "Key", "v"}, {"S", "", "v"},
      {"S", "a=b", "v"},          {"S", ";Key", "v"},   {"S", "[Key", "v"},  {"S", " Key", "v"},
  };
  for (auto [section, key, value] : bad) EXPECT_THROW(ini.WriteString(section, key, value), EConfigError) << key;
  // A refused write leaves no trace, not even an empty section.
  EXPECT_EQ(ini.Text(), "");
}

TEST(IniFileTest, SaveReplacesTheFileAndKeepsItsMode) {
  test::TempFolder folder;
  auto path = folder.Path() / "settings.ini";
  test::WriteFile(path, "[A]\nx=1\n");
  // The mode differs from the one new files get, so the check below shows that Save kept it.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

  TIniFile ini = TIniFile::Load(path);
  ini.WriteString("A", "y", "2");
  ini.Save(path);

  EXPECT_EQ(test::ReadFile(path), "[A]\nx=1\ny=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);  // no temporary left
}

TEST(IniFileTest, MissingFileLoadsEmptyAndNewFilesAreOwnerOnly) {
  test::TempFolder folder;
  auto path = folder.Path() / "new.ini";
  TIniFile ini = TIniFile::Load(path);
  EXPECT_EQ(ini.Text(), "");
  ini.WriteString("A", "k", "v");
  ini.Save(path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // A new file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(IniFileTest, SaveIntoAMissingFolderFails) {
  test::TempFolder folder;
  TIniFile ini;
  // Save does not create missing folders.
  EXPECT_THROW(ini.Save(folder.Path() / "absent" / "x.ini"), EInOutError);
}

}  // namespace
}  // namespace zant
