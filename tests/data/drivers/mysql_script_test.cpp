/*
 * Table-driven tests of SplitMySQLScript, each case pairing a script with the exact statement list
 * it must yield. The cases cover trailing delimiters and whitespace, semicolons inside quotes,
 * backticks and comments, dropped comment-only pieces, executable comments, DELIMITER commands and
 * unterminated quotes.
 */
#include "data/drivers/mysql_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zant {
namespace {

// The label becomes the generated test name, so it must be unique and use only letters, digits and
// underscores.
struct SplitCase {
  const char* label;
  std::string script;
  // Expected statements in order, with the delimiter and surrounding whitespace removed; a comment
  // before a statement stays attached to it, as SemicolonsInComments shows.
  std::vector<std::string> statements;
};

class SplitMySQLScriptTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitMySQLScriptTest, SplitsLikeTheCommandLineClient) {
  // Comparing whole vectors makes count, order and every character of each statement matter.
  EXPECT_EQ(SplitMySQLScript(GetParam().script), GetParam().statements);
}

// In DelimiterChange, the semicolons inside the trigger body and the quoted '$$' do not end it;
// only END$$ does, and the lowercase "delimiter ;" restores the semicolon.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitMySQLScriptTest,
    ::testing::Values(
        SplitCase{"Plain",
                  "CREATE TABLE a (x INT);\r\nINSERT INTO a VALUES (1);  \n  ",
                  {"CREATE TABLE a (x INT)", "INSERT INTO a VALUES (1)"}},
        SplitCase{"NoFinalDelimiter", "SELECT 1;\nSELECT 2", {"SELECT 1", "SELECT 2"}},
        SplitCase{"SemicolonsInQuotesAndIdentifiers",
                  "INSERT INTO `a;b` VALUES ('x;y', \"p;q\", 'it''s;', 'back\\';slash');SELECT 2",
                  {"INSERT INTO `a;b` VALUES ('x;y', \"p;q\", 'it''s;', 'back\\';slash')", "SELECT 2"}},
        SplitCase{"SemicolonsInComments",
                  "-- one; two\nSELECT 1 /* a; b */;\n# hash; comment\nSELECT 2;",
                  {"-- one; two\nSELECT 1 /* a; b */", "# hash; comment\nSELECT 2"}},
        SplitCase{"CommentOnlyPartsAreDropped", "SELECT 1;\n-- trailing note\n/* and this */\n;;", {"SELECT 1"}},
        SplitCase{"DoubleDashWithoutBlankIsCode", "SELECT 5--1;", {"SELECT 5--1"}},
        SplitCase{"ExecutableCommentIsCode",
                  "/*!40101 SET NAMES utf8mb4 */;\nSELECT 1;",
                  {"/*!40101 SET NAMES utf8mb4 */", "SELECT 1"}},
        SplitCase{"DelimiterChange",
                  "DROP TRIGGER IF EXISTS t1;\n"
                  "DELIMITER $$\n"
                  "CREATE TRIGGER t1 BEFORE INSERT ON a FOR EACH ROW BEGIN\n"
                  "  SET NEW.x = NEW.x + 1;\n"
                  "  SET NEW.y = '$$';\n"
                  "END$$\n"
                  "delimiter ;\n"
                  "INSERT INTO a (x) VALUES (1);",
                  {"DROP TRIGGER IF EXISTS t1",
                   "CREATE TRIGGER t1 BEFORE INSERT ON a FOR EACH ROW BEGIN\n  SET NEW.x = NEW.x + 1;\n"
                   "  SET NEW.y = '$$';\nEND",
                   "INSERT INTO a (x) VALUES (1)"}},
        SplitCase{"DelimiterWordInsideAStatementIsNotACommand",
                  "SELECT 1 AS x,\n  delimiter FROM t;",
                  {"SELECT 1 AS x,\n  delimiter FROM t"}},
        SplitCase{"UnterminatedQuoteRunsToTheEnd", "SELECT 'open; text", {"SELECT 'open; text"}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace zant
