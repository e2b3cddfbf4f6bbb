/*
 * Checks that PrepareStatement turns square-bracket identifiers into the target's quotes only
 * outside single-quoted literals when parsing is on, and doubles backslashes only inside literals
 * on MySQL. A table of cases drives one parameterised test. Separate tests cover the two helper
 * rewrites and statements built by FormatSQL.
 */
#include "data/statement_prepare.h"

#include <gtest/gtest.h>

#include <string>

#include "common/format_sql.h"

namespace zant {
namespace {

// parse turns bracket rewriting on, mysql selects backticks and backslash doubling, and expected
// is the whole rewritten statement.
struct PrepareCase {
  const char* name;
  std::string sql;
  bool parse;
  bool mysql;
  std::string expected;
};

// gtest uses this to print the parameter, so failure output shows the case name.
void PrintTo(const PrepareCase& c, std::ostream* os) {
  *os << c.name;
}

class PrepareStatementCases : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareStatementCases, Rewrites) {
  const auto& c = GetParam();
  // MySQL cases pass backticks as both quotes; the others pass square brackets, so SQL Server
  // output keeps its brackets.
  const char* prefix = c.mysql ? "`" : "[";
  const char* sufix = c.mysql ? "`" : "]";
  EXPECT_EQ(PrepareStatement(c.sql, c.parse, c.mysql, prefix, sufix), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, PrepareStatementCases,
    ::testing::Values(
        PrepareCase{"mysql_brackets", "SELECT [a].[b] FROM [Item]", true, true, "SELECT `a`.`b` FROM `Item`"},
        PrepareCase{"brackets_in_literal_kept", "SELECT * FROM [Item] WHERE N='[x]'", true, true,
                    "SELECT * FROM `Item` WHERE N='[x]'"},
        PrepareCase{"doubled_quote_stays_in_literal", "SELECT '[it''s]' , [c]", true, true, "SELECT '[it''s]' , `c`"},
        PrepareCase{"flag_off_keeps_brackets", "SELECT * FROM [Item]", false, true, "SELECT * FROM [Item]"},
        PrepareCase{"mysql_backslash_in_literal", "SELECT 'a\\b', 1\\2", false, true, "SELECT 'a\\\\b', 1\\2"},
        PrepareCase{"mysql_backslash_before_quote", "WHERE N='\\''' AND [x]=1", true, true,
                    "WHERE N='\\\\''' AND `x`=1"},
        PrepareCase{"sqlserver_no_backslash_doubling", "SELECT [a] WHERE N='a\\b'", true, false,
                    "SELECT [a] WHERE N='a\\b'"},
        PrepareCase{"empty", "", true, true, ""},
        PrepareCase{"unterminated_literal", "SELECT 'a[\\", true, true, "SELECT 'a[\\\\"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RewriteBrackets, UsesTheGivenQuotes) {
  EXPECT_EQ(RewriteBrackets("[a] '[b]' [c]", "\"", "\""), "\"a\" '[b]' \"c\"");
  // A stray ] or [ is still swapped one for one, so the brackets need not be balanced.
  EXPECT_EQ(RewriteBrackets("x]y[", "<", ">"), "x>y<");
}

TEST(DoubleBackslashesInLiterals, OnlyInsideLiterals) {
  // Backslashes before the first quote and after the second stay single; only the one between the
  // quotes is doubled.
  EXPECT_EQ(DoubleBackslashesInLiterals("\\'\\'\\"), "\\'\\\\'\\");
}

TEST(PrepareStatement, FilledTemplateReachesMySQLIntact) {
  // FormatSQL wraps {n:s} values in quotes and doubles single quotes but leaves brackets and
  // backslashes, as the next expectation shows.
  const std::string sql = FormatSQL("SELECT * FROM [Item] WHERE Code={0:s} AND Path={1:s}", {"O'Brien [x]", "C:\\tmp"});
  EXPECT_EQ(sql, "SELECT * FROM [Item] WHERE Code='O''Brien [x]' AND Path='C:\\tmp'");
  EXPECT_EQ(PrepareStatement(sql, true, true, "`", "`"),
            "SELECT * FROM `Item` WHERE Code='O''Brien [x]' AND Path='C:\\\\tmp'");
}

TEST(PrepareStatement, BackslashCannotEndALiteralOnMySQL) {
  // Without doubling, MySQL would read \' as an escaped quote and run "OR 1=1" as SQL.
  const std::string sql = FormatSQL("WHERE a={0:s} AND b={1:s}", {"x\\", " OR 1=1 -- "});
  EXPECT_EQ(PrepareStatement(sql, false, true, "`", "`"), "WHERE a='x\\\\' AND b=' OR 1=1 -- '");
}

}  // namespace
}  // namespace zant
