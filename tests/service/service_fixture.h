#pragma once
// A program folder with a deployment key for the settings and connection list tests.

#include <gtest/gtest.h>

#include "common/crypto_services.h"
#include "service/ini_file.h"
#include "support/temp_folder.h"

namespace zant::test {

class ProgramFolderTest : public ::testing::Test {
 protected:
  std::filesystem::path IniPath() const { return folder.Path() / "Kelm.Zant.ERP.Local.Service.ini"; }
  void WriteIni(const std::string& text) const { WriteFile(IniPath(), text); }
  TIniFile Ini() const { return TIniFile::Load(IniPath()); }

  TempFolder folder;
  TCryptoServices crypto{DeploymentKey::FromHex("00112233445566778899AABBCCDDEEFF")};
};

}  // namespace zant::test
