/*
 * Implements TUtil's static helpers. These cover padding that counts UTF-8 characters, and lenient
 * conversions that give 0 or false for unparsable text instead of throwing. They also cover
 * version and file lookups for the running program, decoding of JSON members into dataset fields,
 * and amounts spelt out in Spanish or English words. The anonymous namespace holds the shared
 * pieces: the UTF-8 counters used by LPad and RPad, the JSON-to-Variant converters used by
 * JSONToDataSet, and NumberWords with its two word tables indexed by WordIndex. CantidadConLetra
 * joins those words with a currency name and suffix.
 */
#include "common/util.h"

#include <openssl/rand.h>

#include <array>
#include <boost/json.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

#include "common/code_page.h"
#include "common/crypto_hex.h"
#include "common/dataset.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/pe_version.h"
#include "common/text.h"

#ifndef ZANT_VERSION
#error "ZANT_VERSION must be defined by the build"
#endif

namespace zant {

namespace {

// ---- UTF-8 character counting (padding counts characters, not bytes) ----

bool IsContinuationByte(char c) {
  // Bytes of the form 10xxxxxx continue a multi-byte character and every other byte starts one, so
  // counting the non-continuation bytes counts characters.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += IsContinuationByte(c) ? 0 : 1;
  return n;
}

// Byte offset of the character with index `chars` (s.size() when beyond the end).
std::size_t Utf8Offset(std::string_view s, std::size_t chars) {
  // For "añb" (bytes 61 C3 B1 62), index 2 is found at byte 3, because the continuation byte B1 is
  // passed over uncounted.
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    if (IsContinuationByte(s[i])) continue;
    if (chars == 0) return i;
    --chars;
  }
  return s.size();
}

std::string Utf8Left(std::string_view s, std::size_t chars) {
  return std::string(s.substr(0, Utf8Offset(s, chars)));
}

std::string Utf8Right(std::string_view s, std::size_t chars) {
  const std::size_t len = Utf8Length(s);
  // For "añb" and 1, Utf8Offset(s, 2) = 3, which gives "b"; a text no longer than `chars` is
  // returned whole.
  return len <= chars ? std::string(s) : std::string(s.substr(Utf8Offset(s, len - chars)));
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    // Checks lead bytes and that enough continuation bytes follow them: C2..DF take one, E0..EF
    // two and F0..F4 three. A stray continuation byte, or a lead of C0, C1, or F5 and above, makes
    // the text invalid.
    if (lead >= 0xC2 && lead < 0xE0)
      extra = 1;
    else if (lead >= 0xE0 && lead < 0xF0)
      extra = 2;
    else if (lead >= 0xF0 && lead < 0xF5)
      extra = 3;
    else if (lead >= 0x80)
      return false;
    // Fewer than `extra` bytes left after the lead means the text ends inside a character.
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if (!IsContinuationByte(s[i + k])) return false;
    i += extra + 1;
  }
  return true;
}

// ---- amounts in words ----

using WordTable = std::array<const char*, 55>;

// Slots shared by both word tables: 0..20 are the numbers spelt out, followed by the joining
// pieces, the scale words and the currency words.
enum WordIndex {
  kZero = 0,
  kTwenty = 20,
  kTwentyPrefix = 21,
  kThirty = 22,
  kTensJoin = 29,
  kHundred = 30,
  kHundredPrefix = 31,
  kHundredsSuffix = 32,
  kFiveHundred = 33,
  kSevenHundred = 34,
  kNineHundred = 35,
  kThousand = 36,
  kExactMillion = 37,
  kOneMillion = 38,
  kMillions = 39,
  kExactBillion = 40,
  kOneBillion = 41,
  kBillions = 42,
  kMinus = 43,
  kZeroReplacement = 44,
  kPeso = 45,
  kDollar = 46,
  kEuro = 47,
  kPesos = 48,
  kDollars = 49,
  kEuros = 50,
  kNationalSuffix = 51,
  kForeignSuffix = 52,
  kSol = 53,
  kSoles = 54,
};

constexpr WordTable kSpanishWords = {
    "CERO",         "UN",         "DOS",         "TRES",        "CUATRO",  "CINCO",        "SEIS",      "SIETE",
    "OCHO",         "NUEVE",      "DIEZ",        "ONCE",        "DOCE",    "TRECE",        "CATORCE",   "QUINCE",
    "DIECISEIS",    "DIECISIETE", "DIECIOCHO",   "DIECINUEVE",  "VEINTE",  "VEINTI",       "TREINTA",   "CUARENTA",
    "CINCUENTA",    "SESENTA",    "SETENTA",     "OCHENTA",     "NOVENTA", " Y ",          "CIEN",      "CIENTO ",
    "CIENTOS",      "QUINIENTOS", "SETECIENTOS", "NOVECIENTOS", "MIL",     "UN MILLON DE", "UN MILLON", "MILLONES",
    "UN BILLON DE", "UN BILLON",  "BILLONES",    "MENOS",       "DE",      "PESO",         "DÓLAR",     "EURO",
    "PESOS",        "DÓLARES",    "EUROS",       "M.N.",        "M.E.",    "SOL",          "SOLES",
};

// Uses the same slots as the Spanish table; slots that only Spanish needs, such as the zero
// replacement and both currency suffixes, hold empty texts.
constexpr WordTable kEnglishWords = {
    "ZERO",
    "ONE",
    "TWO",
    "THREE",
    "FOUR",
    "FIVE",
    "SIX",
    "SEVEN",
    "EIGHT",
    "NINE",
    "TEN",
    "ELEVEN",
    "TWELVE",
    "THIRTEEN",
    "FOURTEEN",
    "FIFTEEN",
    "SIXTEEN",
    "SEVENTEEN",
    "EIGHTEEN",
    "NINETEEN",
    "TWENTY",
    "TWENTY ",
    "THIRTY",
    "FORTY",
    "FIFTY",
    "SIXTY",
    "SEVENTY",
    "EIGHTY",
    "NINETY",
    " ",
    "ONE HUNDRED",
    "ONE HUNDRED ",
    " HUNDRED",
    "FIVE HUNDRED",
    "SEVEN HUNDRED",
    "NINE HUNDRED",
    "THOUSAND",
    "ONE MILLION",
    "ONE MILLION",
    "MILLION",
    "ONE BILLION",
    "ONE BILLION",
    "BILLIONS",
    "MINUS",
    "",
    "PESO",
    "DOLLAR",
    "EURO",
    "PESOS",
    "DOLLARS",
    "EUROS",
    "",
    "",
    "SOL",
    "SOLES",
};

constexpr std::uint64_t kMillion = 1'000'000;
constexpr std::uint64_t kBillion = 1'000'000'000'000;  // 10^12, the long-scale billion
// Of returns an empty text for amounts at or above this limit of 10^18.
constexpr std::uint64_t kWordsLimit = 1'000'000'000'000'000'000;

class NumberWords {
 public:
  explicit NumberWords(const WordTable& words) : w_(words) {}

  std::string Of(std::uint64_t n) const {
    if (n < kBillion) return Millions(n);
    if (n < kWordsLimit) return Billions(n);
    return {};
  }

 private:
  std::string W(int index) const { return w_[index]; }
  static std::string Join(std::string left, std::string_view right) {
    left += ' ';
    left += right;
    return left;
  }

  // Up to 20 each number has a word of its own. 25 gives "VEINTI" + "CINCO". 47 takes slot 22 + 4
  // - 3 = 23, "CUARENTA", then " Y " and "SIETE". Multiples of ten stop after the tens word.
  std::string Tens(std::uint64_t n) const {  // n < 100
    if (n <= 20) return W(static_cast<int>(n));
    if (n < 30) return W(kTwentyPrefix) + W(static_cast<int>(n - 20));
    const std::string tens = W(kThirty + static_cast<int>(n / 10) - 3);
    if (n % 10 == 0) return tens;
    return tens + W(kTensJoin) + W(static_cast<int>(n % 10));
  }

  // 100 alone gives "CIEN", and 101..199 put "CIENTO " before the rest (115 gives "CIENTO
  // QUINCE"). Other hundreds with a remainder recurse on the round hundred, so 250 gives
  // "DOSCIENTOS CINCUENTA". Round hundreds take the digit word plus "CIENTOS", except 500, 700 and
  // 900, which have their own words.
  std::string Hundreds(std::uint64_t n) const {  // n < 1000
    if (n < 100) return Tens(n);
    if (n == 100) return W(kHundred);
    if (n < 200) return W(kHundredPrefix) + Tens(n % 100);
    if (n % 100 != 0) return Join(Hundreds(n - n % 100), Tens(n % 100));
    switch (n / 100) {
      case 5:
        return W(kFiveHundred);
      case 7:
        return W(kSevenHundred);
      case 9:
        return W(kNineHundred);
      default:
        return W(static_cast<int>(n / 100)) + W(kHundredsSuffix);
    }
  }

  std::string Thousands(std::uint64_t n) const {  // n < 10^6
    if (n < 1000) return Hundreds(n);
    // The count of thousands is spelt by Hundreds, and a zero remainder adds nothing: 2500 gives
    // "DOS MIL QUINIENTOS", 2000 gives "DOS MIL".
    std::string r = Join(Hundreds(n / 1000), W(kThousand));
    return n % 1000 == 0 ? r : Join(std::move(r), Hundreds(n % 1000));
  }

  std::string Millions(std::uint64_t n) const {  // n < 10^12
    // Exactly a million takes slot 37, and up to two million the count is not spelt: 1,500,000
    // gives "UN MILLON QUINIENTOS MIL". A zero remainder is spelt with the zero word, so 2,000,000
    // gives "DOS MILLONES CERO".
    if (n < kMillion) return Thousands(n);
    if (n == kMillion) return W(kExactMillion);
    if (n < 2 * kMillion) return Trim(Join(W(kOneMillion), Thousands(n % kMillion)));
    return Trim(Join(Join(Thousands(n / kMillion), W(kMillions)), Thousands(n % kMillion)));
  }

  std::string Billions(std::uint64_t n) const {  // 10^12 <= n < 10^18
    // Follows the same pattern one scale up. The count of 10^12 units is below 10^6, so Thousands
    // spells it, and Millions spells the remainder.
    if (n == kBillion) return W(kExactBillion);
    if (n < 2 * kBillion) return Trim(Join(W(kOneBillion), Millions(n % kBillion)));
    return Trim(Join(Join(Thousands(n / kBillion), W(kBillions)), Millions(n % kBillion)));
  }

  const WordTable& w_;
};

struct CurrencyWords {
  std::string_view code;
  WordIndex singular, plural;
};

// Each code maps to the WordIndex slots of its singular and plural names; a code not listed gets
// an empty name.
constexpr std::array<CurrencyWords, 4> kCurrencies = {{
    {"MXN", kPeso, kPesos},
    {"USD", kDollar, kDollars},
    {"EUR", kEuro, kEuros},
    {"PEN", kSol, kSoles},
}};

std::string CurrencyName(const WordTable& w, std::string_view currency, bool singular) {
  for (const CurrencyWords& c : kCurrencies)
    if (c.code == currency) return w[singular ? c.singular : c.plural];
  return {};
}

std::string CurrencySuffix(const WordTable& w, std::string_view currency) {
  if (currency.empty()) return {};
  // MXN takes the national suffix and every other non-empty code, listed or not, takes the foreign
  // one.
  return w[currency == "MXN" ? kNationalSuffix : kForeignSuffix];
}

// ---- JSON members ----

std::string JsonText(const boost::json::value& v) {
  // Scalars become their text without JSON quotes (the string "abc" gives abc); arrays and objects
  // are serialised whole.
  switch (v.kind()) {
    case boost::json::kind::string:
      return std::string(v.get_string());
    case boost::json::kind::int64:
      return std::to_string(v.get_int64());
    case boost::json::kind::uint64:
      return std::to_string(v.get_uint64());
    case boost::json::kind::double_:
      return FormatGeneralNumber(v.get_double());
    case boost::json::kind::bool_:
      return v.get_bool() ? "true" : "false";
    case boost::json::kind::null:
      return "null";
    default:
      return boost::json::serialize(v);
  }
}

bool IsJsonNull(const boost::json::value& v) {
  // The string "null" is treated like a JSON null, so a member sent that way becomes a Null field.
  return v.is_null() || (v.is_string() && v.get_string() == "null");
}

Variant JsonFloat(const boost::json::value& v, FieldKind kind) {
  double d = 0;
  if (v.is_number()) {
    // JSON numbers are taken directly; other members are parsed strictly as text, and anything
    // unparsable becomes 0 instead of an error.
    d = v.to_number<double>();
  } else if (!TryStrToFloat(JsonText(v), d)) {
    d = 0;
  }
  return kind == FieldKind::Currency ? Variant::FromCurrency(d) : Variant(d);
}

Variant JsonFieldValue(const boost::json::value& v, FieldKind kind) {
  // Integer kinds use a strict parse of the member's text, so "42" and 42 both give 42 and "4x"
  // gives 0. Dates go through JSONToDateTime and binaries are read as hexadecimal text. Booleans
  // come from a JSON bool or from text through VarToBoolean. Any other kind keeps the text.
  if (IsIntegerKind(kind)) {
    std::int64_t i = 0;
    return Variant(TryStrToInt64(JsonText(v), i) ? i : 0);
  }
  if (IsFloatKind(kind)) return JsonFloat(v, kind);
  if (IsDateKind(kind)) return Variant::FromDateTime(TUtil::JSONToDateTime(JsonText(v)));
  if (IsBinaryKind(kind)) return Variant(HexTextToBytes(JsonText(v)));
  if (kind == FieldKind::Boolean) return Variant(v.is_bool() ? v.get_bool() : TUtil::VarToBoolean(JsonText(v)));
  return Variant(JsonText(v));
}

int LeadingNumber(std::string_view digits, std::size_t from, std::size_t count) {
  // Reads up to `count` digits from `from`, fewer when the text ends sooner. A start past the end
  // gives 0, so a short input leaves the later date parts at 0.
  if (from >= digits.size()) return 0;
  int n = 0;
  for (char c : digits.substr(from, count)) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

// ---- templates ----------------------------------------------------------------------------

std::string TUtil::FormatSQL(std::string_view fmt, const VariantArray& values) {
  return zant::FormatSQL(fmt, values);
}

std::string TUtil::FormatSQL(const std::vector<std::string>& lines, const VariantArray& values) {
  return zant::FormatSQL(lines, values);
}

// ---- text -----------------------------------------------------------------------------------

std::string TUtil::ConcatLn(const std::vector<std::string>& values) {
  std::string r;
  // Every value, the last one included, is followed by CR LF; an empty list gives an empty text.
  for (const std::string& v : values) r += v + "\r\n";
  return r;
}

std::string TUtil::FixQuote(std::string_view text) {
  // Doubles each single quote for an SQL string literal: it's becomes it''s.
  return ReplaceAll(text, "'", "''");
}

std::string TUtil::Replace(std::string_view str, std::string_view oldStr, std::string_view newStr) {
  return ReplaceAll(str, oldStr, newStr);
}

// Lengths count UTF-8 characters. Whole copies of pad are put in front until the text is long
// enough, and then the rightmost len characters are kept. So ("7", 3, "0") gives "007", ("12345",
// 3, "0") gives "345", and ("x", 4, "ab") builds "ababx" and keeps "babx". An empty pad only cuts.
std::string TUtil::LPad(const std::string& text, int len, const std::string& pad) {
  if (len <= 0) return {};
  std::string r = text;
  const std::size_t target = static_cast<std::size_t>(len);
  if (!pad.empty())
    for (std::size_t n = Utf8Length(r); n < target; n += Utf8Length(pad)) r.insert(0, pad);
  return Utf8Right(r, target);
}

std::string TUtil::LPad(const char* text, int len, const std::string& pad) {
  return LPad(std::string(text), len, pad);
}

std::string TUtil::LPad(const Variant& value, int len, const std::string& pad) {
  return LPad(value.AsString(), len, pad);
}

// Mirrors LPad: copies are appended and the leftmost len characters kept, so ("7", 3, "0") gives
// "700" and a longer text loses its end.
std::string TUtil::RPad(const std::string& text, int len, const std::string& pad) {
  if (len <= 0) return {};
  std::string r = text;
  const std::size_t target = static_cast<std::size_t>(len);
  if (!pad.empty())
    for (std::size_t n = Utf8Length(r); n < target; n += Utf8Length(pad)) r += pad;
  return Utf8Left(r, target);
}

std::string TUtil::RPad(const char* text, int len, const std::string& pad) {
  return RPad(std::string(text), len, pad);
}

std::string TUtil::RPad(const Variant& value, int len, const std::string& pad) {
  return RPad(value.AsString(), len, pad);
}

std::string TUtil::NewUUID() {
  // The bytes come from OpenSSL's RAND_bytes. The result is upper-case hexadecimal in groups of 8,
  // 4, 4, 4 and 12 digits joined by hyphens.
  std::array<std::uint8_t, 16> b;
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1)
    throw ECryptoError("Cannot create a GUID: random source failed");
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string hex = BytesToHex(b.data(), b.size());
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

// ---- lenient variant conversions ----------------------------------------------------------

int TUtil::VarToInt(const Variant& value) {
  // Only text is parsed here; other kinds use the Variant's own conversion, with an empty value
  // giving 0. Text that is not a whole integer, or lies outside int's range, gives 0.
  if (value.Kind() != VarKind::Text) return value.IsEmpty() ? 0 : value.AsInt();
  std::int64_t i = 0;
  if (!TryStrToInt64(value.AsString(), i) || i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
    return 0;
  return static_cast<int>(i);
}

std::int64_t TUtil::VarToInt64(const Variant& value) {
  // Works like VarToInt, but without the int range check.
  if (value.Kind() != VarKind::Text) return value.IsEmpty() ? 0 : value.AsInt64();
  std::int64_t i = 0;
  return TryStrToInt64(value.AsString(), i) ? i : 0;
}

double TUtil::VarToExtended(const Variant& value) {
  if (value.Kind() != VarKind::Text) return value.IsEmpty() ? 0 : value.AsDouble();
  double d = 0;
  return TryStrToFloat(value.AsString(), d) ? d : 0;
}

TDateTime TUtil::VarToDate(const Variant& value) {
  if (value.Kind() != VarKind::Text) return value.IsEmpty() ? 0 : value.AsDateTime();
  TDateTime d = 0;
  const std::string text = Trim(value.AsString());
  // Text is tried as a date-time first, then as a plain number taken as the TDateTime value
  // itself; if neither works, the result is 0.
  if (TryParseDateTime(text, d) || TryStrToFloat(text, d)) return d;
  return 0;
}

bool TUtil::VarToBoolean(const Variant& value) {
  if (value.Kind() != VarKind::Text) return value.IsEmpty() ? false : value.AsBoolean();
  const std::string text = Trim(value.AsString());
  // For text, only "true" in any letter case, or a number other than zero, gives true; "false",
  // "yes" and "" give false.
  if (SameText(text, "true")) return true;
  double d = 0;
  return TryStrToFloat(text, d) && d != 0;
}

double TUtil::SecureDiv(double numerator, double denominator) {
  // A zero denominator gives 0 instead of an infinity or NaN.
  return denominator == 0 ? 0 : numerator / denominator;
}

// ---- program files --------------------------------------------------------------------------

std::string TUtil::GetModuleFileName() {
  std::error_code ec;
  // Resolves the Linux /proc link to the running executable; any error gives an empty text.
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : Trim(path.string());
}

std::string TUtil::GetCurrentDir() {
  const std::string path = GetModuleFileName();
  // Gives the executable's directory, not the working directory, with no trailing slash. An
  // executable at the root, or no path at all, gives an empty text.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string TUtil::GetVersionFromFile(const std::string& fileName) {
  if (const auto v = ReadPeFileVersion(fileName)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", v->Major, v->Minor, v->Release, v->Build);
    return buf;
  }
  std::ifstream side(fileName + ".version");
  std::string line;
  if (side && std::getline(side, line)) return Trim(line);
  return {};
}

std::string TUtil::GetVersion() {
  return ZANT_VERSION;
}

int TUtil::GetMayorFromVersion(std::string_view version) {
  // Only the leading digits count: "12.3.0" gives 12 and "v12" gives 0. More than 10 digits, or a
  // value above int's maximum, gives 0; the 10-digit bound keeps the parse within int64.
  std::size_t end = 0;
  while (end < version.size() && version[end] >= '0' && version[end] <= '9') ++end;
  std::int64_t n = 0;
  if (end == 0 || end > 10 || !TryStrToInt64(version.substr(0, end), n) || n > std::numeric_limits<int>::max())
    return 0;
  return static_cast<int>(n);
}

std::string TUtil::DecodeString(std::string_view text) {
  static const CodePage defaultCodePage;  // immutable: safe to share between threads
  return DecodeString(text, defaultCodePage);
}

std::string TUtil::DecodeString(std::string_view text, const CodePage& codePage) {
  try {
    // A result that is not valid UTF-8, or a conversion that throws EConvertError, gives back the
    // input unchanged.
    std::string bytes = codePage.FromUtf8(text);
    return IsValidUtf8(bytes) ? bytes : std::string(text);
  } catch (const EConvertError&) {
    return std::string(text);
  }
}

Bytes TUtil::GetBytesFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EInOutError("Cannot open file \"" + fileName + "\"");
  // The whole file is read into memory, and an empty file gives no bytes; a read error sets badbit
  // and is reported after the read.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EInOutError("Cannot read file \"" + fileName + "\"");
  return bytes;
}

// ---- JSON ---------------------------------------------------------------------------------------

void TUtil::JSONToDataSet(const boost::json::object& obj, DataSet& dataset) {
  // Walks the dataset's fields rather than the object's members. Each member is looked up by the
  // field's exact name; a field with no member keeps its value, and members with no field are
  // ignored.
  for (int i = 0; i < dataset.FieldCount(); ++i) {
    const FieldDef& field = dataset.Fields()[i];
    const auto member = obj.find(field.Name);
    if (member == obj.end()) continue;
    const boost::json::value& v = member->value();
    dataset.SetValue(i, IsJsonNull(v) ? Variant::Null() : JsonFieldValue(v, field.Kind));
  }
}

TDateTime TUtil::JSONToDateTime(std::string_view value) {
  // Only digits are kept, so separators are ignored and the parts are read at fixed widths: year
  // 4, month 2, day 2, hour 2, minute 2, second 2, millisecond 3. A combination that
  // TryEncodeDateTime rejects gives 0.
  std::string digits;
  for (char c : value)
    if (c >= '0' && c <= '9') digits += c;
  DateParts p;
  p.year = LeadingNumber(digits, 0, 4);
  p.month = LeadingNumber(digits, 4, 2);
  p.day = LeadingNumber(digits, 6, 2);
  p.hour = LeadingNumber(digits, 8, 2);
  p.minute = LeadingNumber(digits, 10, 2);
  p.second = LeadingNumber(digits, 12, 2);
  p.millisecond = LeadingNumber(digits, 14, 3);
  TDateTime result = 0;
  return TryEncodeDateTime(p, result) ? result : 0;
}

// ---- amounts in words -------------------------------------------------------------------------

std::string TUtil::CantidadConLetra(double amount, std::string_view currency, std::string_view languageCode) {
  // Any language code other than "ENU" selects Spanish.
  const WordTable& w = languageCode == "ENU" ? kEnglishWords : kSpanishWords;
  // Whole units and cents come from the same rounded figure, so 0.995 reads as one unit.
  const double totalCents = std::trunc(std::fabs(amount) * 100 + 0.5000000001);
  // 12345 cents give 123 units and 45 cents.
  const auto units = static_cast<std::uint64_t>(totalCents / 100);
  const auto cents = static_cast<int>(std::fmod(totalCents, 100));
  // The minus word is written only when the rounded amount is not zero, so -0.001 reads as zero
  // with no sign.
  const bool negative = amount < 0 && totalCents > 0;

  // Cents are 0..99, so two digits and the terminator fit in 4 bytes.
  char centsText[4];
  std::snprintf(centsText, sizeof centsText, "%02d", cents);
  // The singular name is used only for exactly one unit with no cents; 1.50 and -1.00 take the
  // plural.
  const bool singular = !negative && totalCents == 100;
  std::string result = negative ? std::string(w[kMinus]) + " " : std::string();
  // For 250.5 with MXN in Spanish: 25050 cents give 250 units and 50 cents, so the result is
  // "DOSCIENTOS CINCUENTA PESOS 50/100 M.N.".
  result += NumberWords(w).Of(units) + " " + CurrencyName(w, currency, singular) + " " + centsText + "/100 " +
            CurrencySuffix(w, currency);
  // This rewrites the zero word that a zero remainder leaves from a million up: 2,000,000 with MXN
  // gives "DOS MILLONES DE PESOS 00/100 M.N.".
  if (units >= kMillion) result = ReplaceAll(result, w[kZero], w[kZeroReplacement]);
  return result;
}

}  // namespace zant
