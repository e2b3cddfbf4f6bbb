/*
 * Checks how the program folder is chosen: a --home argument, spaced or with an equals sign, beats
 * the home environment variable, which beats the running executable's folder. The fixture saves
 * and later restores both the variable and the current folder, so no test leaks its choice into
 * another.
 */
#include "service/program_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace zant {
namespace {

//! Restores ZANT_HOME and the program folder when a test ends.
class ProgramFolderChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset variable stays nullopt, so TearDown can unset it again rather than set it to an
    // empty value.
    if (const char* v = std::getenv("ZANT_HOME")) saved_env_ = v;
    saved_folder_ = ProgramFolder();
    ::unsetenv("ZANT_HOME");
  }
  void TearDown() override {
    if (saved_env_)
      ::setenv("ZANT_HOME", saved_env_->c_str(), 1);
    else
      ::unsetenv("ZANT_HOME");
    SetProgramFolder(saved_folder_);
  }
  std::string Init(std::vector<const char*> args) {
    // Prepends the program name as argv[0], so each test passes only the real arguments.
    args.insert(args.begin(), "zant-local-service");
    return InitProgramFolder(static_cast<int>(args.size()), args.data());
  }

 private:
  std::optional<std::string> saved_env_;
  std::string saved_folder_;
};

TEST_F(ProgramFolderChoiceTest, CommandLineWinsOverEnvironmentOverExecutable) {
  // On Linux /proc/self/exe links to the running test binary; its parent folder is the fallback
  // choice.
  std::string exe_folder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(Init({}), exe_folder);
  EXPECT_EQ(Init({"--home"}), exe_folder);  // no value: ignored

  ::setenv("ZANT_HOME", "/srv/env-home/", 1);
  // A trailing separator is dropped: "/srv/env-home/" becomes "/srv/env-home".
  EXPECT_EQ(Init({}), "/srv/env-home");
  // A plain argument such as "/install" is not taken as the folder; only the value after --home
  // is.
  EXPECT_EQ(Init({"/install", "--home", "/srv/arg-home"}), "/srv/arg-home");
  EXPECT_EQ(Init({"--home=/srv/eq-home"}), "/srv/eq-home");
  EXPECT_EQ(ProgramFolder(), "/srv/eq-home");
  EXPECT_EQ(ProgramFile("Kelm.Zant.ERP.Local.Service.ini"), "/srv/eq-home/Kelm.Zant.ERP.Local.Service.ini");
}

TEST_F(ProgramFolderChoiceTest, RootStaysRoot) {
  // Root is kept as "/" rather than being trimmed to an empty string.
  SetProgramFolder("/");
  EXPECT_EQ(ProgramFolder(), "/");
}

}  // namespace
}  // namespace zant
