// The files the updater folder serves: plain names only, and only regular files whose
// resolved path stays inside the folder.

#include "app/updater_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "service/program_folder.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace zant {
namespace {

namespace fs = std::filesystem;

// Only a plain name maps to "<program folder>/Updater/<name>". Every other case gives an empty
// string, including a name with an embedded NUL, which the three-character constructor keeps.
TEST(UpdaterFilePathTest, OnlyPlainNamesInsideTheUpdaterFolder) {
  SetProgramFolder("/opt/zant");
  EXPECT_EQ(UpdaterFilePath("pos.exe"), "/opt/zant/Updater/pos.exe");
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "../x", "a/b", "/etc/passwd", std::string("a\0b", 3)})
    EXPECT_EQ(UpdaterFilePath(name), "") << name;
}

class UpdaterFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program folder is the temporary folder. Updater holds pos.bin and a sub folder, and
    // secret.txt lies one level above Updater.
    SetProgramFolder(home.Path().string());
    fs::create_directories(updater / "sub");
    test::WriteFile(updater / "pos.bin", "POS");
    test::WriteFile(home.Path() / "secret.txt", "SECRET\nline 2\n");
  }
  // Relative targets resolve from Updater, so "../secret.txt" reaches the file outside it.
  void Link(const fs::path& target, const std::string& name) { fs::create_symlink(target, updater / name); }

  test::TempFolder home;
  const fs::path updater = home.Path() / "Updater";
};

TEST_F(UpdaterFilesTest, ServesRegularFilesWhoseResolvedPathIsInsideTheFolder) {
  Link("pos.bin", "inside-link.bin");
  // Passing through sub/.. still ends at Updater/pos.bin, so it is served.
  Link(updater / "sub" / ".." / "pos.bin", "roundabout.bin");
  Link("../secret.txt", "up-link.bin");
  Link(home.Path() / "secret.txt", "absolute-link.bin");
  // sub/../.. climbs out of Updater and lands on secret.txt, which is refused.
  Link("sub/../../secret.txt", "escaping-link.bin");
  Link("missing.bin", "dangling.bin");
  Link("sub", "folder-link");
  // A FIFO is not a regular file, so it is refused without being opened.
  ASSERT_EQ(::mkfifo((updater / "pipe").c_str(), 0600), 0);  // reading it would block
  struct Case {
    std::string name;
    const char* bytes;  // nullptr: nothing served
  };
  const Case cases[] = {
      {"pos.bin", "POS"},        {"inside-link.bin", "POS"},     {"roundabout.bin", "POS"},
      {"up-link.bin", nullptr},  {"absolute-link.bin", nullptr}, {"escaping-link.bin", nullptr},
      {"dangling.bin", nullptr}, {"folder-link", nullptr},       {"sub", nullptr},
      {"pipe", nullptr},         {"missing.bin", nullptr},       {"../secret.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null Variant means nothing is served.
    const Variant answer = GetExeFileUpdated(c.name);
    if (c.bytes)
      EXPECT_EQ(answer.AsString(), c.bytes);
    else
      EXPECT_TRUE(answer.IsNull());
  }
}

TEST_F(UpdaterFilesTest, AFolderThatIsALinkServesItsOwnFiles) {
  // Updater itself becomes a link. pos.bin is still served, so containment is judged against the
  // resolved folder, real-updater.
  fs::rename(updater, home.Path() / "real-updater");
  fs::create_directory_symlink(home.Path() / "real-updater", updater);
  Link("../secret.txt", "leak.bin");
  EXPECT_EQ(GetExeFileUpdated("pos.bin").AsString(), "POS");
  EXPECT_TRUE(GetExeFileUpdated("leak.bin").IsNull());  // resolves next to the real folder
}

// A version is the first line of "<name>.version", trimmed. It is given only when both the file
// and its side file are served: leak.bin's side file leads out, linked.bin itself leads out, and
// orphan.bin has no file. An empty string means no version.
TEST_F(UpdaterFilesTest, VersionsComeFromServedFilesOnly) {
  test::WriteFile(updater / "pos.bin.version", " 1.2.3.4 \nnext\n");
  test::WriteFile(updater / "leak.bin", "x");
  Link("../secret.txt", "leak.bin.version");
  Link("../secret.txt", "linked.bin");
  test::WriteFile(updater / "linked.bin.version", "9.9.9.9");
  test::WriteFile(updater / "orphan.bin.version", "5.0.0.0");
  struct Case {
    std::string name;
    std::string version;
  };
  const Case cases[] = {
      {"pos.bin", "1.2.3.4"},  // the side file's first line, trimmed
      {"leak.bin", ""},        // its side file points outside
      {"linked.bin", ""},      // the file itself points outside
      {"orphan.bin", ""},      // no file, only a side file
      {"../secret.txt", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFileVersionUpdated(c.name), c.version) << c.name;
}

}  // namespace
}  // namespace zant
