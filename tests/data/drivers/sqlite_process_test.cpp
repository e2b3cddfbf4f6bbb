#include "data/drivers/sqlite_process.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

#include "data/drivers/sqlite_crypto_vfs.h"
#include "support/temp_folder.h"

namespace zant {
namespace {

// Opens a database and runs statements; exits 0 when SQLite counted no memory at all.
[[noreturn]] void UseSqliteAndExitWithTheMemoryCount(bool applySettings, const std::string& path) {
  if (applySettings && !ApplySqliteProcessSettings()) std::exit(2);
  {
    SqliteHandle db = OpenSqliteDatabase(path, "");
    sqlite3_exec(db.get(), "CREATE TABLE T (A TEXT); INSERT INTO T VALUES ('x')", nullptr, nullptr, nullptr);
  }
  std::exit(sqlite3_memory_highwater(0) == 0 ? 0 : 1);
}

TEST(SqliteProcessTest, MemoryStatisticsAreOffOnlyWhenAppliedBeforeFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: SQLite not initialised yet
  test::TempFolder folder{"zant-sqlite-process"};
  const std::string path = (folder.Path() / "store.db").string();
  EXPECT_EXIT(UseSqliteAndExitWithTheMemoryCount(true, path), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(UseSqliteAndExitWithTheMemoryCount(false, path), ::testing::ExitedWithCode(1), "");

  // Too late once SQLite is running in this process: nothing changes.
  SqliteHandle db = OpenSqliteDatabase(path, "");
  EXPECT_FALSE(ApplySqliteProcessSettings());
}

}  // namespace
}  // namespace zant
