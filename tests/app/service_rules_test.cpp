// The pure rules of the local methods and the systemd unit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gl_methods.h"
#include "app/systemd_unit.h"
#include "common/exception.h"
#include "data/database_connection.h"

namespace zant {
namespace {

TEST(WriteKeywordTest, WholeWordsInAnyCaseAfterAnySeparatorAreRefusedInOrder) {
  struct Case {
    std::string sql;
    std::string refusal;  // empty: accepted
  };
  // A keyword counts only as a whole word, whatever its case. Words such as LastUpdate, Itemupdate
  // and updater pass, while a newline, tab, semicolon or parenthesis before the keyword makes it a
  // separate word. In "delete update insert", INSERT is the one reported.
  const Case cases[] = {
      {" select * from Item", ""},
      {" select LastUpdate, Updated, deleted_at, InsertDate from Item", ""},
      {" select 'x' as updater from Item", ""},
      {" select * from Itemupdate", ""},
      {" delete from Item", "The statement cannot include DELETE clause"},
      {" select 1\nUPDATE Item set x=1", "The statement cannot include UPDATE clause"},
      {" select 1\tuPdAtE", "The statement cannot include UPDATE clause"},
      {" select 1;insert into x values(1)", "The statement cannot include INSERT clause"},
      {" select (delete)", "The statement cannot include DELETE clause"},
      {" delete update insert", "The statement cannot include INSERT clause"},  // INSERT is checked first
      {" select 1 from x where a='\xc3\xb1update'", ""},  // a multi-byte letter continues the word
  };
  for (const auto& [sql, refusal] : cases) {
    SCOPED_TRACE(sql);
    if (refusal.empty()) {
      EXPECT_NO_THROW(CheckNoWriteKeywords(sql));
    } else {
      // The exact refusal text is compared. A statement that does not throw is reported as
      // accepted, and an exception of another type escapes and fails the test.
      try {
        CheckNoWriteKeywords(sql);
        ADD_FAILURE() << "accepted";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), refusal);
      }
    }
  }
}

// Leading spaces, line and block comments, and opening parentheses are skipped. Then "select" or
// "with" must start as a whole word in any case. A keyword inside a comment and an empty text do
// not count.
TEST(QueryKeywordTest, OnlyTextsThatStartAsQueriesCount) {
  EXPECT_TRUE(StartsWithQueryKeyword("select 1"));
  EXPECT_TRUE(StartsWithQueryKeyword("  -- note\n /* x */ (SELECT 1)"));
  EXPECT_TRUE(StartsWithQueryKeyword("With x as (select 1) select * from x"));
  EXPECT_FALSE(StartsWithQueryKeyword("selector"));
  EXPECT_FALSE(StartsWithQueryKeyword("drop table x"));
  EXPECT_FALSE(StartsWithQueryKeyword("/* select */ truncate x"));
  EXPECT_FALSE(StartsWithQueryKeyword(""));
}

TEST(SystemdUnitTest, ValuesCannotAddLinesOrExpandSpecifiers) {
  TSystemdUnit unit;
  unit.Name = "zant";
  unit.Description = "Store 100%\nExecStartPre=/bin/evil\\";
  unit.Executable = "/opt/my zant/zant-local-service";
  unit.Home = "/opt/a \"b\" $HOME %h";
  const std::string text = SystemdUnitText(unit);
  // The newline becomes a space, % is doubled and the trailing backslash is gone, so the
  // description stays on its own single line.
  EXPECT_NE(text.find("Description=Store 100%% ExecStartPre=/bin/evil\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nExecStartPre"), std::string::npos);
  // Both paths are quoted. The inner quotes get backslashes, and $ and % are doubled so systemd
  // expands neither the variable nor the specifier.
  EXPECT_NE(text.find("ExecStart=\"/opt/my zant/zant-local-service\" --home \"/opt/a \\\"b\\\" $$HOME %%h\"\n"),
            std::string::npos)
      << text;
}

TEST(SystemdUnitTest, UnusableNamesAreRefused) {
  for (const std::string name : {"", ".", "..", "a/b", "a\nb"})
    EXPECT_THROW(SystemdUnitPath("/tmp", name), EConfigError) << name;
  EXPECT_EQ(SystemdUnitPath("/tmp", "zant"), "/tmp/zant.service");
}

}  // namespace
}  // namespace zant
