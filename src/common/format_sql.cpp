#include "common/format_sql.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/text.h"

namespace zant {

namespace {

// The largest precision "n" accepts; more is a typo, not a number format.
constexpr std::int64_t kMaxDecimals = 30;

struct Placeholder {
  std::string_view index;
  std::string_view kind;       // letters of the modifier ("" = none)
  std::string_view precision;  // digits (and whatever follows them) of the modifier
};

bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

Placeholder ParsePlaceholder(std::string_view body) {
  Placeholder ph;
  const auto colon = body.find(':');
  ph.index = body.substr(0, colon);
  if (colon == std::string_view::npos) return ph;
  const std::string_view modifier = body.substr(colon + 1);
  if (!modifier.empty() && IsDigit(modifier.front())) throw Exception("Param data type invalid.");
  std::size_t digit = 0;
  while (digit < modifier.size() && !IsDigit(modifier[digit])) ++digit;
  ph.kind = modifier.substr(0, digit);
  ph.precision = modifier.substr(digit);
  return ph;
}

const Variant& ValueAt(std::string_view indexText, const VariantArray& values) {
  const std::int64_t index = StrToInt64(indexText);
  if (index < 0 || static_cast<std::uint64_t>(index) >= values.size())
    throw Exception("FormatSQL: placeholder {" + std::string(indexText) + "} refers to value " + std::to_string(index) +
                    " but only " + std::to_string(values.size()) + " values were given");
  return values[static_cast<std::size_t>(index)];
}

// --- text renderings ---

std::string DoubleQuotes(std::string_view s) {
  return ReplaceAll(s, "'", "''");
}
// Joins text pieces (plain appends; GCC 12 warns falsely on chains of string operator+).
std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto part : parts) out.append(part);
  return out;
}

std::string Quoted(std::string_view s) {
  return Concat({"'", DoubleQuotes(s), "'"});
}

bool IsEmptyText(const Variant& v) {
  return v.IsEmpty() || (v.Kind() == VarKind::Text && v.AsString().empty());
}

// Code point of the two-byte UTF-8 letters that the xml form encodes, 0 for any other.
int XmlLetterCode(unsigned char lead, unsigned char next) {
  if (lead != 0xC3) return 0;
  const int code = 0xC0 | (next & 0x3F);
  switch (code) {
    case 0xC1:
    case 0xC9:
    case 0xCD:
    case 0xD1:
    case 0xD3:
    case 0xDA:  // Á É Í Ñ Ó Ú
    case 0xE1:
    case 0xE9:
    case 0xED:
    case 0xF1:
    case 0xF3:
    case 0xFA:  // á é í ñ ó ú
      return code;
    default:
      return 0;
  }
}

std::string XmlText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '&' || c == '\'' || c == '<' || c == '>') {
      out += Concat({"&#", std::to_string(c), ";"});
    } else if (int code = i + 1 < s.size() ? XmlLetterCode(c, static_cast<unsigned char>(s[i + 1])) : 0) {
      out += Concat({"&#", std::to_string(code), ";"});
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Double quotes are dropped; backslashes and control characters are escaped so that the
// result stays one valid JSON string whatever the value holds.
std::string JsonText(const Variant& v) {
  if (v.IsNull()) return "\"null\"";
  std::string out = "\"";
  for (char ch : v.AsString()) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') continue;
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// --- date renderings ---

std::string DateLiteral(const Variant& v, std::string (*format)(TDateTime)) {
  return Concat({"'", format(v.AsDateTime()), "'"});
}

std::string NullableDateLiteral(const Variant& v, std::string (*format)(TDateTime)) {
  const TDateTime d = v.AsDateTime();
  return d == 0 ? std::string("NULL") : Concat({"'", format(d), "'"});
}

// --- fixed decimals ---

// |value| as decimal digits with the decimal point after `point` of them (point may be
// <= 0 or beyond the digits).
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int point = 0;
};

// Doubles are taken to 15 significant digits, the precision a double holds reliably, so
// that binary noise does not decide a half: 2.675 is stored as 2.67499999999999982... and
// must still round to 2.68 as a cashier expects. Integers keep all their digits.
DecimalDigits DigitsOf(const Variant& v) {
  DecimalDigits d;
  if (v.Kind() == VarKind::Integer) {
    d.digits = v.AsString();
    d.negative = d.digits.front() == '-';
    if (d.negative) d.digits.erase(0, 1);
    d.point = static_cast<int>(d.digits.size());
    return d;
  }
  const double x = v.AsDouble();
  if (!std::isfinite(x))
    throw EVariantError("Could not convert variant of type (Double) into a number: " + v.AsString());
  char buf[40];
  const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 14).ptr;
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));  // "d.dddddddddddddde+XX"
  const auto e = text.find('e');
  d.negative = x < 0;
  d.digits = Concat({text.substr(0, 1), text.substr(2, e - 2)});
  d.point = static_cast<int>(StrToInt64(text.substr(e + 1))) + 1;
  return d;
}

// Adds one unit in the last place; returns true when the carry runs out of the front.
bool IncrementDigits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  return true;
}

// Rounds half away from zero to `places` decimals on the decimal digits themselves.
std::string FixedText(DecimalDigits d, int places) {
  if (d.point < 1) {
    d.digits.insert(0, static_cast<std::size_t>(1 - d.point), '0');
    d.point = 1;
  }
  const std::size_t keep = static_cast<std::size_t>(d.point + places);
  if (d.digits.size() < keep) d.digits.append(keep - d.digits.size(), '0');
  const bool roundUp = d.digits.size() > keep && d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (roundUp && IncrementDigits(d.digits)) {
    d.digits.insert(0, 1, '1');
    ++d.point;
  }
  while (d.point > 1 && d.digits.front() == '0') {
    d.digits.erase(0, 1);
    --d.point;
  }
  std::string out = d.digits.substr(0, static_cast<std::size_t>(d.point));
  if (places > 0) out.append(".").append(d.digits, static_cast<std::size_t>(d.point));
  const bool isZero = d.digits.find_first_not_of('0') == std::string::npos;
  return d.negative && !isZero ? Concat({"-", out}) : out;
}

std::string NumberText(const Variant& v, std::string_view precisionText) {
  const std::int64_t places = precisionText.empty() ? 2 : StrToInt64(precisionText);
  if (places > kMaxDecimals)
    throw Exception("FormatSQL: precision n" + std::string(precisionText) + " is out of range");
  if (IsEmptyText(v)) return FixedText(DecimalDigits{false, "0", 1}, static_cast<int>(places));
  return FixedText(DigitsOf(v), static_cast<int>(places));
}

// --- modifier table ---

using Renderer = std::string (*)(const Variant& v, std::string_view precision);

const std::pair<std::string_view, Renderer> kRenderers[] = {
    {"", [](const Variant& v, std::string_view) { return DoubleQuotes(v.AsString()); }},
    {"s", [](const Variant& v, std::string_view) { return Quoted(v.AsString()); }},
    {"sn",
     [](const Variant& v, std::string_view) { return IsEmptyText(v) ? std::string("NULL") : Quoted(v.AsString()); }},
    {"su", [](const Variant& v, std::string_view) { return Quoted(UpperCaseUtf8(v.AsString())); }},
    {"lk",
     [](const Variant& v, std::string_view) {
       return Concat({"'%", DoubleQuotes(UpperCaseUtf8(v.AsString())), "%'"});
     }},
    {"d", [](const Variant& v, std::string_view) { return DateLiteral(v, FormatDate); }},
    {"t", [](const Variant& v, std::string_view) { return DateLiteral(v, FormatTime); }},
    {"tz", [](const Variant& v, std::string_view) { return DateLiteral(v, FormatTimeMs); }},
    {"dt", [](const Variant& v, std::string_view) { return NullableDateLiteral(v, FormatDateTime); }},
    {"dtz", [](const Variant& v, std::string_view) { return NullableDateLiteral(v, FormatDateTimeMs); }},
    {"n", NumberText},
    {"nfq", [](const Variant& v, std::string_view) { return v.AsString(); }},
    {"xml", [](const Variant& v, std::string_view) { return XmlText(v.AsString()); }},
    {"json", [](const Variant& v, std::string_view) { return JsonText(v); }},
};

Renderer RendererFor(std::string_view kind) {
  for (const auto& [name, render] : kRenderers)
    if (name == kind) return render;
  throw Exception("Param data type not supported.");
}

std::string RenderPlaceholder(std::string_view body, const VariantArray& values) {
  const Placeholder ph = ParsePlaceholder(body);
  const Variant& value = ValueAt(ph.index, values);
  return RendererFor(ph.kind)(value, ph.precision);
}

}  // namespace

std::string FormatSQL(std::string_view fmt, const VariantArray& values) {
  std::string out;
  out.reserve(fmt.size());
  std::size_t pos = 0;
  while (pos < fmt.size()) {
    const auto open = fmt.find('{', pos);
    if (open == std::string_view::npos) {
      out.append(fmt.substr(pos));
      break;
    }
    out.append(fmt.substr(pos, open - pos));
    const auto close = fmt.find('}', open + 1);
    if (close == std::string_view::npos)
      throw Exception("Parameter not valid \"" + std::string(fmt.substr(open + 1)) + "\".");
    out += RenderPlaceholder(fmt.substr(open + 1, close - open - 1), values);
    pos = close + 1;
  }
  return out;
}

std::string FormatSQL(const std::vector<std::string>& lines, const VariantArray& values) {
  std::string joined;
  for (const auto& line : lines) joined.append(line).append("\r\n");
  return FormatSQL(joined, values);
}

}  // namespace zant
