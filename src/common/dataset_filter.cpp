/*
 * Compiles filter text into an immutable tree and evaluates that tree against the cells of one
 * row. Lexer yields tokens one at a time, and Parser pulls them by recursive descent, with OR
 * binding loosest, then AND, then NOT. Parser resolves each field name to its index in the field
 * list at compile time, so a compiled filter fits only rows laid out in that field order. Evaluate
 * walks the tree for each row, and CompareValues decides how two values of possibly different
 * kinds are ordered. Every syntax error is thrown as an Exception from Parser::Fail.
 */
#include "common/dataset_filter.h"

#include <cctype>
#include <optional>
#include <string>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/text.h"

namespace zant {

namespace {

enum class CompareOp { Eq, Ne, Lt, Gt, Le, Ge };

// One lexical unit. pos is the zero-based offset of its first character, which Fail reports
// one-based. Once the text is used up, End is returned on every call.
struct Token {
  enum class Type { End, Word, Bracketed, Number, Text, Op, LParen, RParen };
  Type type = Type::End;
  std::string text;
  std::size_t pos = 0;
};

// '.', '_' and any byte of 0x80 or above count as word characters, so dotted names and UTF-8 names
// lex as a single word.
bool IsWordChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '.' || u >= 0x80;
}

// ASCII digits only, whatever the locale.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Or and And use left and right; Not uses only left; IsNull and IsTrue use only lhs; Compare uses
// lhs, op and rhs.
struct DataSetFilter::Node {
  enum class Type { Or, And, Not, Compare, IsNull, IsTrue };
  struct Operand {
    int field = -1;  // index of a field, or -1 for the literal
    Variant literal;
    const Variant& Get(const std::vector<Variant>& cells) const {
      static const Variant kNull = Variant::Null();
      if (field < 0) return literal;
      // A field index past the end of a short row reads as null instead of indexing out of range.
      return static_cast<std::size_t>(field) < cells.size() ? cells[static_cast<std::size_t>(field)] : kNull;
    }
  };

  Type type = Type::Compare;
  CompareOp op = CompareOp::Eq;
  bool negate = false;  // IS NOT NULL
  Operand lhs, rhs;
  std::unique_ptr<const Node> left, right;
};

namespace {

using Node = DataSetFilter::Node;
using NodePtr = std::unique_ptr<const Node>;

// Three-way comparison of two cell values; nullopt when they cannot be ordered (a null,
// or kinds that do not meet).
std::optional<int> CompareValues(const Variant& a, const Variant& b) {
  // Needs only operator< on each kind and returns -1, 1 or 0.
  auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  // A null on either side leaves the pair unordered, so Evaluate yields false for every operator,
  // <> included.
  if (a.IsEmpty() || b.IsEmpty()) return std::nullopt;
  VarKind ka = a.Kind(), kb = b.Kind();
  if (ka == VarKind::Text && kb == VarKind::Text) return sign(a.AsString(), b.AsString());
  // Booleans order only against Booleans; true against 5 is unordered.
  if (ka == VarKind::Boolean || kb == VarKind::Boolean) {
    if (ka != kb) return std::nullopt;
    return sign(a.AsBoolean(), b.AsBoolean());
  }
  if (ka == VarKind::Integer && kb == VarKind::Integer) return sign(a.AsInt64(), b.AsInt64());
  // Text against a number or a date-time parses the text into a double. For example, '12' against
  // integer 5 parses to 12 and compares greater, while 'abc' fails to parse and leaves the pair
  // unordered. Against a DateTime the text is trimmed and read as a date-time.
  if (ka == VarKind::Text || kb == VarKind::Text) {
    const Variant& text = ka == VarKind::Text ? a : b;
    const Variant& other = ka == VarKind::Text ? b : a;
    double t;
    bool ok = other.Kind() == VarKind::DateTime ? TryParseDateTime(Trim(text.AsString()), t)
                                                : TryStrToFloat(text.AsString(), t);
    if (!ok || !(other.IsNumeric() || other.Kind() == VarKind::DateTime)) return std::nullopt;
    // Keeps the original operand order, so the sign still means lhs against rhs.
    return ka == VarKind::Text ? sign(t, other.AsDouble()) : sign(other.AsDouble(), t);
  }
  // Remaining mixes, such as Integer with Double or DateTime, compare as doubles.
  bool a_num = a.IsNumeric() || ka == VarKind::DateTime;
  bool b_num = b.IsNumeric() || kb == VarKind::DateTime;
  if (a_num && b_num) return sign(a.AsDouble(), b.AsDouble());
  return std::nullopt;
}

bool Holds(CompareOp op, int c) {
  switch (op) {
    case CompareOp::Eq:
      return c == 0;
    case CompareOp::Ne:
      return c != 0;
    case CompareOp::Lt:
      return c < 0;
    case CompareOp::Gt:
      return c > 0;
    case CompareOp::Le:
      return c <= 0;
    case CompareOp::Ge:
      return c >= 0;
  }
  return false;
}

// AND and OR short-circuit, so the right side is not evaluated when the left one decides.
bool Evaluate(const Node& n, const std::vector<Variant>& cells) {
  switch (n.type) {
    case Node::Type::Or:
      return Evaluate(*n.left, cells) || Evaluate(*n.right, cells);
    case Node::Type::And:
      return Evaluate(*n.left, cells) && Evaluate(*n.right, cells);
    case Node::Type::Not:
      return !Evaluate(*n.left, cells);
    case Node::Type::IsNull:
      // negate flips the test: IS NOT NULL is true when the cell is not empty.
      return n.lhs.Get(cells).IsEmpty() != n.negate;
    case Node::Type::IsTrue: {
      const Variant& v = n.lhs.Get(cells);
      // A lone field is true only for a Boolean true; a null or a non-Boolean cell is false.
      return v.Kind() == VarKind::Boolean && v.AsBoolean();
    }
    case Node::Type::Compare: {
      auto c = CompareValues(n.lhs.Get(cells), n.rhs.Get(cells));
      // An unordered pair fails every operator, so NOT around such a comparison is true.
      return c && Holds(n.op, *c);
    }
  }
  return false;
}

// Reads tokens lazily over a borrowed view, so the text must outlive the lexer.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // Returns the next token; `fail` reports a lexical error at a position.
  template <typename Fail>
  Token Next(Fail fail) {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ') ++pos_;
    // Spaces and control bytes (anything at or below ' ') were skipped above, so the position is
    // taken after them.
    Token t;
    t.pos = pos_;
    if (pos_ >= text_.size()) return t;
    char c = text_[pos_];
    if (c == '(' || c == ')') {
      t.type = c == '(' ? Token::Type::LParen : Token::Type::RParen;
      t.text = std::string(1, c);
      ++pos_;
    } else if (c == '=' || c == '<' || c == '>') {
      t.type = Token::Type::Op;
      t.text = ReadOperator();
    } else if (c == '\'') {
      t.type = Token::Type::Text;
      // The parser's callback throws, so no token is returned after a lexical error.
      if (!ReadQuoted(t.text)) fail("unterminated text", t.pos);
    } else if (c == '[') {
      t.type = Token::Type::Bracketed;
      // The name is everything up to the first ']', spaces included, and ']' itself has no escape.
      // For example, [Due Date] names the field Due Date.
      std::size_t close = text_.find(']', pos_);
      if (close == std::string_view::npos) fail("missing ']'", t.pos);
      t.text = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
    } else if (IsDigit(c) || ((c == '-' || c == '.') && pos_ + 1 < text_.size() &&
                              (IsDigit(text_[pos_ + 1]) || text_[pos_ + 1] == '.'))) {
      // A number starts with a digit, or with '-' or '.' followed by a digit or '.'. So -5 and .5
      // are numbers, while -x is an unexpected character.
      t.type = Token::Type::Number;
      // skip_first 1 keeps a leading '-'. Digits and dots then run on unchecked, and NumberLiteral
      // decides whether the result is valid.
      t.text = ReadWhile([](char ch) { return IsDigit(ch) || ch == '.'; }, 1);
    } else if (IsWordChar(c)) {
      t.type = Token::Type::Word;
      // Keywords lex as words too; the parser tells them apart from field names.
      t.text = ReadWhile(IsWordChar, 0);
    } else {
      fail(std::string("unexpected character '") + c + "'", t.pos);
    }
    return t;
  }

 private:
  // '=' stands alone; '<' or '>' takes a following '=', and '<' takes a following '>'. So <> and
  // >= are single tokens, while =< lexes as '=' then '<'.
  std::string ReadOperator() {
    std::string op(1, text_[pos_++]);
    if (pos_ < text_.size() && op != "=" && (text_[pos_] == '=' || (op == "<" && text_[pos_] == '>')))
      op += text_[pos_++];
    return op;
  }

  bool ReadQuoted(std::string& out) {
    ++pos_;  // opening quote
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c != '\'') {
        out += c;
      } else if (pos_ < text_.size() && text_[pos_] == '\'') {
        // Two quotes inside a text stand for one: 'it''s' reads as it's.
        out += '\'';
        ++pos_;
      } else {
        return true;
      }
    }
    return false;
  }

  // Returns the text from the start position, including any skipped first character, up to the
  // first character that fails pred.
  template <typename Pred>
  std::string ReadWhile(Pred pred, std::size_t skip_first) {
    std::size_t start = pos_;
    pos_ += skip_first;
    while (pos_ < text_.size() && pred(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// One token of lookahead is held in token_. Each Parse function starts on its first token and
// leaves token_ on the first token it did not use.
class Parser {
 public:
  // fields_ is a reference, so the field list must outlive the parser.
  Parser(std::string_view text, const std::vector<FieldDef>& fields) : text_(text), fields_(fields), lexer_(text) {
    Advance();
  }

  NodePtr ParseAll() {
    // Text that is empty or all blank is rejected.
    if (token_.type == Token::Type::End) Fail("empty expression", 0);
    NodePtr root = ParseOr();
    // Trailing tokens, as in A = 1 ), are an error rather than being ignored.
    if (token_.type != Token::Type::End) Fail("unexpected '" + token_.text + "'", token_.pos);
    return root;
  }

 private:
  // Positions are reported one-based, so an error at offset 0 reads 'at position 1'.
  [[noreturn]] void Fail(const std::string& reason, std::size_t pos) const {
    throw Exception("Invalid filter expression '" + std::string(text_) + "': " + reason + " at position " +
                    std::to_string(pos + 1));
  }

  void Advance() {
    token_ = lexer_.Next([this](const std::string& reason, std::size_t pos) { Fail(reason, pos); });
  }

  // Keywords match in any letter case, and only as bare words, never bracketed.
  bool AtKeyword(std::string_view word) const {
    return token_.type == Token::Type::Word && SameText(token_.text, word);
  }

  void Expect(Token::Type type, std::string_view what) {
    if (token_.type != type) Fail("expected " + std::string(what), token_.pos);
    Advance();
  }

  static NodePtr Binary(Node::Type type, NodePtr left, NodePtr right) {
    auto n = std::make_unique<Node>();
    n->type = type;
    n->left = std::move(left);
    n->right = std::move(right);
    return n;
  }

  // The left-associative loops give the precedence OR below AND below NOT. For example, A = 1 OR B
  // = 2 AND C = 3 parses as A = 1 OR (B = 2 AND C = 3).
  NodePtr ParseOr() {
    NodePtr left = ParseAnd();
    while (AtKeyword("OR")) {
      Advance();
      left = Binary(Node::Type::Or, std::move(left), ParseAnd());
    }
    return left;
  }

  NodePtr ParseAnd() {
    NodePtr left = ParseFactor();
    while (AtKeyword("AND")) {
      Advance();
      left = Binary(Node::Type::And, std::move(left), ParseFactor());
    }
    return left;
  }

  NodePtr ParseFactor() {
    if (AtKeyword("NOT")) {
      Advance();
      // NOT applies to one factor: NOT A = 1 AND B = 2 negates only A = 1.
      return Binary(Node::Type::Not, ParseFactor(), nullptr);
    }
    if (token_.type == Token::Type::LParen) {
      Advance();
      NodePtr inner = ParseOr();
      // Parentheses restart at ParseOr, so they override precedence.
      Expect(Token::Type::RParen, "')'");
      return inner;
    }
    return ParseComparison();
  }

  NodePtr ParseComparison() {
    auto n = std::make_unique<Node>();
    n->lhs = ParseOperand();
    if (AtKeyword("IS")) {
      Advance();
      n->type = Node::Type::IsNull;
      if (AtKeyword("NOT")) {
        n->negate = true;
        Advance();
      }
      if (!AtKeyword("NULL")) Fail("expected NULL after IS", token_.pos);
      Advance();
      return n;
    }
    if (token_.type != Token::Type::Op) {
      // A bare operand with no operator is allowed only for a field, which becomes a Boolean test;
      // a lone literal such as TRUE fails here.
      if (n->lhs.field < 0) Fail("expected a comparison operator", token_.pos);
      n->type = Node::Type::IsTrue;
      return n;
    }
    n->op = ToOp(token_.text, token_.pos);
    Advance();
    n->rhs = ParseOperand();
    return NullComparisonAsTest(std::move(n));
  }

  // "X = NULL" and "X <> NULL" read as IS NULL / IS NOT NULL.
  static NodePtr NullComparisonAsTest(std::unique_ptr<Node> n) {
    // For example, NULL <> Amount has a null lhs, so the operands swap and the node becomes Amount
    // IS NOT NULL. Other operators with NULL stay comparisons and evaluate to false.
    bool lhs_null = n->lhs.field < 0 && n->lhs.literal.IsNull();
    bool rhs_null = n->rhs.field < 0 && n->rhs.literal.IsNull();
    if ((lhs_null || rhs_null) && (n->op == CompareOp::Eq || n->op == CompareOp::Ne)) {
      n->type = Node::Type::IsNull;
      n->negate = n->op == CompareOp::Ne;
      if (lhs_null) std::swap(n->lhs, n->rhs);
    }
    return n;
  }

  CompareOp ToOp(const std::string& op, std::size_t pos) const {
    if (op == "=") return CompareOp::Eq;
    if (op == "<>") return CompareOp::Ne;
    if (op == "<") return CompareOp::Lt;
    if (op == ">") return CompareOp::Gt;
    if (op == "<=") return CompareOp::Le;
    if (op == ">=") return CompareOp::Ge;
    Fail("unknown operator '" + op + "'", pos);
  }

  Node::Operand ParseOperand() {
    Node::Operand o;
    const Token t = token_;
    switch (t.type) {
      case Token::Type::Number:
        o.literal = NumberLiteral(t);
        break;
      case Token::Type::Text:
        o.literal = Variant(t.text);
        break;
      case Token::Type::Bracketed:
        // Bracketed names skip the reserved-word check below.
        o.field = FieldIndex(t.text);
        break;
      case Token::Type::Word:
        // NULL, TRUE and FALSE are literals in any letter case. AND, OR, NOT and IS cannot be
        // field names unless bracketed.
        if (SameText(t.text, "NULL"))
          o.literal = Variant::Null();
        else if (SameText(t.text, "TRUE"))
          o.literal = Variant(true);
        else if (SameText(t.text, "FALSE"))
          o.literal = Variant(false);
        else if (IsReserved(t.text))
          Fail("unexpected '" + t.text + "'", t.pos);
        else
          o.field = FieldIndex(t.text);
        break;
      case Token::Type::End:
        // Fail does not return, so these cases do not fall through.
        Fail("unexpected end of expression", t.pos);
      default:
        Fail("unexpected '" + t.text + "'", t.pos);
    }
    Advance();
    return o;
  }

  static bool IsReserved(std::string_view w) {
    return SameText(w, "AND") || SameText(w, "OR") || SameText(w, "NOT") || SameText(w, "IS");
  }

  Variant NumberLiteral(const Token& t) const {
    std::int64_t i;
    // Integers are tried first: 10 becomes an Int64, 1.5 a double.
    if (TryStrToInt64(t.text, i)) return Variant(i);
    double d;
    if (TryStrToFloat(t.text, d)) return Variant(d);
    Fail("invalid number '" + t.text + "'", t.pos);
  }

  // Case-insensitive lookup. An unknown name throws the plain 'Field ... not found' Exception, not
  // the 'Invalid filter expression' form.
  int FieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (SameText(fields_[i].Name, name)) return static_cast<int>(i);
    throw Exception("Field '" + std::string(name) + "' not found");
  }

  std::string_view text_;
  const std::vector<FieldDef>& fields_;
  Lexer lexer_;
  Token token_;
};

}  // namespace

DataSetFilter::DataSetFilter(std::unique_ptr<const Node> root) : root_(std::move(root)) {}
DataSetFilter::~DataSetFilter() = default;

std::shared_ptr<const DataSetFilter> DataSetFilter::Compile(std::string_view expression,
                                                            const std::vector<FieldDef>& fields) {
  // The parser, and its reference to fields, lives only for this statement; the returned filter
  // keeps only the tree.
  return std::make_shared<const DataSetFilter>(Parser(expression, fields).ParseAll());
}

bool DataSetFilter::Matches(const std::vector<Variant>& cells) const {
  // root_ comes from ParseAll, which never returns null.
  return Evaluate(*root_, cells);
}

}  // namespace zant
