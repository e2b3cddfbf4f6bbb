/*
 * Converts datasets and protocol values to and from JSON packet text of the form
 * {"fields":[...],"rows":[[...]],"status":[...]}, with "status" present only when some row is not
 * unmodified. Encoding either builds a Boost.JSON tree and writes it, or streams the same text
 * straight into a TextSink. That sink can first only count characters, so the output string is
 * reserved once at its exact size. Decoding rereads fractional numbers from their text, checks the
 * field definitions and decodes each cell by its field's kind. TPacketStreamReader takes the text
 * in pieces and hands over each row as it completes, and base64 carries binary cells and byte
 * values.
 */
#include "common/packet_codec.h"

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/packed_dataset.h"
#include "common/text.h"

namespace zant {

namespace json = boost::json;

namespace {

// ---- base64 ----------------------------------------------------------------------------------

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps one base64 character to its 6-bit value, for example 'a' to 26 and '/' to 63. Any other
// character, the padding '=' included, gives -1, which Base64Decode reports as an error.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// ---- serialiser ---------------------------------------------------------------------------------

//! Where the writers put text: appended to a string, or only counted, so that a large answer
//! can be measured first and then written into a string of exactly its size.
class TextSink {
 public:
  // A null out makes the sink only count. Size then reports how many characters a real pass would
  // append, for example 23 for the packet text {"fields":[],"rows":[]}.
  explicit TextSink(std::string* out) : out_(out) {}
  TextSink& operator+=(char c) {
    if (out_) *out_ += c;
    ++size_;
    return *this;
  }
  TextSink& operator+=(std::string_view s) {
    if (out_) out_->append(s);
    size_ += s.size();
    return *this;
  }
  TextSink& operator+=(const char* s) { return *this += std::string_view(s); }
  // Counts only what was passed in since construction, not the string's total length, because out
  // may already hold text when the sink is made.
  std::size_t Size() const { return size_; }

 private:
  std::string* out_;
  std::size_t size_ = 0;
};

// ---- JSON text --------------------------------------------------------------------------------

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not valid UTF-8.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  // The lead byte fixes the length: under 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
  // four. Any other lead byte, a stray continuation byte included, gives 0.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  // Decodes the code point so that overlong forms and UTF-16 surrogates can be refused. C3 A9
  // gives (0x03 << 6) | 0x29 = 0xE9, which is at least kMin[2] = 0x80, so the result is 2. C0 80
  // decodes to 0, below 0x80, so the result is 0.
  unsigned cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  static constexpr unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;  // overlong, surrogate
  return n;
}

// ASCII that a JSON string holds as it is.
constexpr std::array<bool, 256> kPlainJsonChar = [] {
  // Only ASCII 0x20 to 0x7F other than the quote and the backslash is plain. Control characters
  // and every byte from 0x80 up stay false, so WriteString handles them one at a time.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

bool IsPlainJsonChar(char ch) {
  return kPlainJsonChar[static_cast<unsigned char>(ch)];
}

template <class Out>
void WriteString(Out& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Each pass copies a run of plain characters, copies one validated UTF-8 sequence, or escapes
  // one ASCII character, so i advances on every pass.
  for (std::size_t i = 0; i < s.size();) {
    std::size_t plain = i;
    while (plain < s.size() && IsPlainJsonChar(s[plain])) ++plain;
    if (plain > i) {  // a run of plain characters goes in at once
      out += s.substr(i, plain - i);
      i = plain;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    // Multibyte sequences are copied unescaped once validated. An invalid byte throws with its
    // 0-based offset instead of producing text a JSON reader would reject.
    if (c >= 0x80) {
      std::size_t n = Utf8SequenceLength(s, i);
      if (n == 0) throw EPacketError("Text is not valid UTF-8 (byte " + std::to_string(i) + ")");
      out += s.substr(i, n);
      i += n;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

// Declared ahead because WriteDouble, defined before it, writes whole numbers through it.
template <class Out>
void WriteInteger(Out& out, std::int64_t n);

template <class Out>
void WriteDouble(Out& out, double d) {
  // NaN and the infinities have no JSON form, so encoding one throws EPacketError rather than
  // writing invalid text.
  if (!std::isfinite(d)) throw EPacketError("Cannot encode a number that is not finite");
  // A whole number of at most 15 digits is its integer's digits in the general form too
  // (-0 is written "0" there as well); quantities, factors and many prices are.
  if (std::trunc(d) == d && std::fabs(d) < 1e15)
    WriteInteger(out, static_cast<std::int64_t>(d));
  else
    out += FormatGeneralNumber(d);
}

template <class Out>
void WriteInteger(Out& out, std::int64_t n) {
  // 24 characters hold any int64 in decimal; the longest, -9223372036854775808, needs 20. So
  // to_chars cannot run out of room here.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out += std::string_view(digits, static_cast<std::size_t>(end - digits));
}

template <class Out>
void Write(Out& out, const json::value& v) {
  // Writes compact JSON with no whitespace. Object members keep the object's own order, and their
  // keys go through WriteString, so keys are escaped and checked as UTF-8 as well.
  switch (v.kind()) {
    case json::kind::null:
      out += "null";
      break;
    case json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      break;
    case json::kind::int64:
      WriteInteger(out, v.get_int64());
      break;
    case json::kind::uint64:
      out += std::to_string(v.get_uint64());
      break;
    case json::kind::double_:
      WriteDouble(out, v.get_double());
      break;
    case json::kind::string:
      WriteString(out, v.get_string());
      break;
    case json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out += ',';
        first = false;
        Write(out, e);
      }
      out += ']';
      break;
    }
    case json::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& m : v.get_object()) {
        if (!first) out += ',';
        first = false;
        WriteString(out, m.key());
        out += ':';
        Write(out, m.value());
      }
      out += '}';
      break;
    }
  }
}

// ---- field definitions -----------------------------------------------------------------------------

json::array FieldsToJson(const std::vector<FieldDef>& fields) {
  // Members that are zero, false or empty are left out, and "fields" appears only for DataSet
  // kinds, nesting the child definitions. FieldsFromJson reads each absent member back as the same
  // zero, false or empty value, so the round trip holds.
  json::array out;
  for (const auto& f : fields) {
    json::object o;
    o["name"] = f.Name;
    o["type"] = FieldKindName(f.Kind);
    if (f.Size) o["size"] = f.Size;
    if (f.Precision) o["precision"] = f.Precision;
    if (f.Scale) o["scale"] = f.Scale;
    if (f.Required) o["required"] = true;
    if (!f.Origin.empty()) o["origin"] = f.Origin;
    if (f.Kind == FieldKind::DataSet) o["fields"] = FieldsToJson(f.Children);
    out.push_back(std::move(o));
  }
  return out;
}

// Marked [[noreturn]] so the member readers below can end a path on it without a return statement.
[[noreturn]] void Malformed(const std::string& what) {
  throw EPacketError(what);
}

// where names the enclosing object in the message, giving for example Packet: missing "rows".
const json::array& ArrayMember(const json::object& o, std::string_view key, const std::string& where) {
  const json::value* v = o.if_contains(key);
  if (!v) Malformed(where + ": missing \"" + std::string(key) + "\"");
  if (!v->is_array()) Malformed(where + ": \"" + std::string(key) + "\" must be an array");
  return v->get_array();
}

// A null member counts as absent: it gives the empty string when not required and an error when
// required.
std::string StringMember(const json::object& o, std::string_view key, const std::string& where, bool required) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) {
    if (required) Malformed(where + ": missing \"" + std::string(key) + "\"");
    return {};
  }
  if (!v->is_string()) Malformed(where + ": \"" + std::string(key) + "\" must be a string");
  return std::string(v->get_string());
}

// Accepts only an int64-kind value in 0..INT_MAX. A number written with a fraction or an exponent,
// such as 5.0 or 1e2, is parsed as a double and rejected, as is anything above the int range.
int IntMember(const json::object& o, std::string_view key, const std::string& where) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return 0;
  if (v->is_int64() && v->get_int64() >= 0 && v->get_int64() <= std::numeric_limits<int>::max())
    return static_cast<int>(v->get_int64());
  Malformed(where + ": \"" + std::string(key) + "\" must be a non-negative integer");
}

// Absent or null reads as false; any non-boolean, such as 1 or "true", is an error.
bool BoolMember(const json::object& o, std::string_view key, const std::string& where) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return false;
  if (!v->is_bool()) Malformed(where + ": \"" + std::string(key) + "\" must be true or false");
  return v->get_bool();
}

std::vector<FieldDef> FieldsFromJson(const json::array& fields) {
  std::vector<FieldDef> out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Messages name the field by its 1-based position until its name is known, then by name:
    // "Field 3: expected an object", later "Field 'id': ...".
    const std::string where = "Field " + std::to_string(i + 1);
    if (!fields[i].is_object()) Malformed(where + ": expected an object");
    const json::object& o = fields[i].get_object();
    FieldDef f;
    f.Name = StringMember(o, "name", where, true);
    const std::string type = StringMember(o, "type", "Field '" + f.Name + "'", true);
    auto kind = FieldKindFromName(type);
    if (!kind) Malformed("Unknown field type '" + type + "' in field '" + f.Name + "'");
    const std::string named = "Field '" + f.Name + "'";
    f.Kind = *kind;
    f.Size = IntMember(o, "size", named);
    f.Precision = IntMember(o, "precision", named);
    f.Scale = IntMember(o, "scale", named);
    f.Required = BoolMember(o, "required", named);
    f.Origin = StringMember(o, "origin", named, false);
    // Only DataSet fields need "fields", read recursively with the same rules; fields of other
    // kinds ignore any "fields" member.
    if (f.Kind == FieldKind::DataSet) f.Children = FieldsFromJson(ArrayMember(o, "fields", named));
    out.push_back(std::move(f));
  }
  return out;
}

// ---- cells ---------------------------------------------------------------------------------------

json::value RowsToJson(const DataSet& ds);

// An empty value becomes null whatever the field's kind. The order of the tests matters: Date and
// Time are taken before IsDateKind so they keep their own formats, and any other kind IsDateKind
// accepts goes through FormatIsoDateTimeMs. Kinds that no test matches fall back to VariantToJson.
json::value CellToJson(const FieldDef& f, const Variant& v) {
  if (v.IsEmpty()) return nullptr;
  if (IsTextKind(f.Kind)) return json::value(v.AsString());
  if (IsIntegerKind(f.Kind)) return json::value(v.AsInt64());
  if (f.Kind == FieldKind::Boolean) return json::value(v.AsBoolean());
  if (IsFloatKind(f.Kind)) return json::value(v.AsDouble());
  if (f.Kind == FieldKind::Date) return json::value(FormatDate(v.AsDateTime()));
  if (f.Kind == FieldKind::Time) return json::value(FormatTimeMs(v.AsDateTime()));
  if (IsDateKind(f.Kind)) return json::value(FormatIsoDateTimeMs(v.AsDateTime()));
  if (IsBinaryKind(f.Kind)) return json::value(Base64Encode(v.AsBytes()));
  if (f.Kind == FieldKind::DataSet) return RowsToJson(*v.AsDataSet());
  return VariantToJson(v);
}

// Each row becomes an array of cells in field order, so a reader maps cell c to field c by
// position alone.
json::value RowsToJson(const DataSet& ds) {
  json::array rows;
  rows.reserve(ds.RowCount());
  for (std::size_t r = 0; r < ds.RowCount(); ++r) {
    json::array cells;
    cells.reserve(ds.Fields().size());
    for (std::size_t c = 0; c < ds.Fields().size(); ++c) cells.push_back(CellToJson(ds.Fields()[c], ds.Row(r)[c]));
    rows.push_back(std::move(cells));
  }
  return rows;
}

// These names are the packet's "status" strings, and StatusFromJson matches against this same
// function, so a name changed here changes both directions. The final return covers values outside
// the four cases.
std::string_view StatusName(UpdateStatus s) {
  switch (s) {
    case UpdateStatus::Unmodified:
      return "unmodified";
    case UpdateStatus::Inserted:
      return "inserted";
    case UpdateStatus::Modified:
      return "modified";
    case UpdateStatus::Deleted:
      return "deleted";
  }
  return "unmodified";
}

// ---- direct writers: the text of PacketToJson/VariantToJson without building the tree ----------

template <class Out>
void WriteVariant(Out& out, const Variant& v);
template <class Out, class Rows>
void WriteRows(Out& out, const Rows& ds);

//! The text of CellToJson(f, v).
template <class Out>
void WriteCell(Out& out, const FieldDef& f, const Variant& v) {
  // The tests run in the same order as in CellToJson so that both paths give the same text for a
  // cell; a change to one must also be made in the other.
  if (v.IsEmpty())
    out += "null";
  else if (IsTextKind(f.Kind))
    WriteString(out, v.AsString());
  else if (IsIntegerKind(f.Kind))
    WriteInteger(out, v.AsInt64());
  else if (f.Kind == FieldKind::Boolean)
    out += v.AsBoolean() ? "true" : "false";
  else if (IsFloatKind(f.Kind))
    WriteDouble(out, v.AsDouble());
  else if (f.Kind == FieldKind::Date)
    WriteString(out, FormatDate(v.AsDateTime()));
  else if (f.Kind == FieldKind::Time)
    WriteString(out, FormatTimeMs(v.AsDateTime()));
  else if (IsDateKind(f.Kind))
    WriteString(out, FormatIsoDateTimeMs(v.AsDateTime()));
  else if (IsBinaryKind(f.Kind))
    WriteString(out, Base64Encode(v.AsBytes()));
  else if (f.Kind == FieldKind::DataSet)
    WriteRows(out, *v.AsDataSet());
  else
    WriteVariant(out, v);
}

//! The rows of a DataSet or a PackedDataSet.
template <class Out, class Rows>
void WriteRows(Out& out, const Rows& ds) {
  // ForEachRow lets one body serve both a DataSet and a PackedDataSet. Each row it passes holds
  // one Variant per field.
  const auto& fields = ds.Fields();
  out += '[';
  bool first = true;
  ForEachRow(ds, [&](const std::vector<Variant>& row) {
    if (!first) out += ',';
    first = false;
    out += '[';
    for (std::size_t c = 0; c < fields.size(); ++c) {
      if (c > 0) out += ',';
      WriteCell(out, fields[c], row[c]);
    }
    out += ']';
  });
  out += ']';
}

//! The text of FieldsToJson(fields).
template <class Out>
void WriteFields(Out& out, const std::vector<FieldDef>& fields) {
  // Leaves out a zero, matching the omission in FieldsToJson: a Size of 0 writes nothing, while a
  // Size of 40 writes ,"size":40.
  auto number = [&out](std::string_view member, int n) {
    if (n == 0) return;
    out += member;
    WriteInteger(out, n);
  };
  out += '[';
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldDef& f = fields[i];
    if (i > 0) out += ',';
    // The member order name, type, size, precision, scale, required, origin, fields is the
    // insertion order FieldsToJson uses, so the tree and the direct text agree.
    out += "{\"name\":";
    WriteString(out, f.Name);
    out += ",\"type\":";
    WriteString(out, FieldKindName(f.Kind));
    number(",\"size\":", f.Size);
    number(",\"precision\":", f.Precision);
    number(",\"scale\":", f.Scale);
    if (f.Required) out += ",\"required\":true";
    if (!f.Origin.empty()) {
      out += ",\"origin\":";
      WriteString(out, f.Origin);
    }
    if (f.Kind == FieldKind::DataSet) {
      out += ",\"fields\":";
      WriteFields(out, f.Children);
    }
    out += '}';
  }
  out += ']';
}

//! The "status" member, when some row is not Unmodified.
template <class Out>
void WriteStatus(Out& out, const DataSet& ds) {
  // The scan stops at the first row that is not Unmodified, and only then is the member written,
  // with one name per row. For example, statuses Unmodified, Inserted, Unmodified give
  // ,"status":["unmodified","inserted","unmodified"].
  bool plain = true;
  for (std::size_t r = 0; r < ds.RowCount() && plain; ++r) plain = ds.RowStatus(r) == UpdateStatus::Unmodified;
  if (plain) return;
  out += ",\"status\":[";
  for (std::size_t r = 0; r < ds.RowCount(); ++r) {
    if (r > 0) out += ',';
    WriteString(out, StatusName(ds.RowStatus(r)));
  }
  out += ']';
}
template <class Out>
void WriteStatus(Out&, const PackedDataSet&) {}  // every row Unmodified

//! The "fields" member's value. A dataset's list keeps its text, so that datasets sharing
//! one list (the results of one kept statement) have it written once.
template <class Out>
void WriteFieldsOf(Out& out, const DataSet& ds) {
  // The lambda writes into a string of its own rather than into out. The text it returns is what
  // the list keeps, and out may be only a counting sink.
  out += ds.FieldList()->PacketText([](const std::vector<FieldDef>& fields) {
    std::string text;
    TextSink sink(&text);
    WriteFields(sink, fields);
    return text;
  });
}
template <class Out>
void WriteFieldsOf(Out& out, const PackedDataSet& ds) {
  // A packed dataset's field list is written directly on every call.
  WriteFields(out, ds.Fields());
}

template <class Out, class Rows>
void WritePacket(Out& out, const Rows& ds) {
  // Members go in the order fields, rows, status, the same order in which PacketToJson inserts
  // them.
  out += "{\"fields\":";
  WriteFieldsOf(out, ds);
  out += ",\"rows\":";
  WriteRows(out, ds);
  WriteStatus(out, ds);
  out += '}';
}

//! The text of VariantToJson(v).
template <class Out>
void WriteVariant(Out& out, const Variant& v) {
  // Currency and DateTime values go out as plain numbers, so a reader gets doubles back unless a
  // field definition gives the kind. Bytes are wrapped as {"bytes":...} so that VariantFromJson
  // can tell them from text.
  switch (v.Kind()) {
    case VarKind::Unassigned:
    case VarKind::Null:
      out += "null";
      return;
    case VarKind::Boolean:
      out += v.AsBoolean() ? "true" : "false";
      return;
    case VarKind::Integer:
      WriteInteger(out, v.AsInt64());
      return;
    case VarKind::Double:
    case VarKind::Currency:
    case VarKind::DateTime:
      WriteDouble(out, v.AsDouble());
      return;
    case VarKind::Text:
      WriteString(out, v.AsString());
      return;
    case VarKind::Bytes:
      out += "{\"bytes\":";
      WriteString(out, Base64Encode(v.AsBytes()));
      out += '}';
      return;
    case VarKind::Array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.AsArray()) {
        if (!first) out += ',';
        first = false;
        WriteVariant(out, e);
      }
      out += ']';
      return;
    }
    case VarKind::DataSet:
      // A packed dataset is written from its packed form, otherwise the DataSet is used. Both give
      // a packet object, and the packed one never carries "status".
      if (const auto packed = v.AsPackedDataSet())
        WritePacket(out, *packed);
      else
        WritePacket(out, *v.AsDataSet());
      return;
  }
  // Reached only for a kind outside the listed cases.
  out += "null";
}

UpdateStatus StatusFromJson(const json::value& v, std::size_t row) {
  // Only the four names StatusName returns are accepted, compared exactly. A non-string or any
  // other name, such as "Inserted", fails with the value's JSON text and the 1-based row.
  constexpr std::array kAll{UpdateStatus::Unmodified, UpdateStatus::Inserted, UpdateStatus::Modified,
                            UpdateStatus::Deleted};
  if (v.is_string())
    for (UpdateStatus s : kAll)
      if (StatusName(s) == v.get_string()) return s;
  Malformed("Row " + std::to_string(row + 1) + ": unknown row status " + SerializeJson(v));
}

class CellDecoder {
 public:
  // Holds a reference to the field, so a decoder must not outlive the FieldDef it reads; the
  // callers make a new one per cell.
  CellDecoder(const FieldDef& f, std::size_t row) : f_(f), row_(row) {}

  // JSON null decodes to a null Variant for every kind. Currency is tested before IsFloatKind, so
  // it is decoded with FromCurrency whatever IsFloatKind says of it. A value of the wrong JSON
  // type throws through Fail with the row and field named.
  Variant Decode(const json::value& v) const {
    const FieldKind k = f_.Kind;
    if (v.is_null()) return Variant::Null();
    if (IsTextKind(k)) return Variant(std::string(*Expect(v.if_string(), "a string")));
    if (IsIntegerKind(k)) return Variant(Integer(v));
    if (k == FieldKind::Boolean) return Variant(*Expect(v.if_bool(), "true or false"));
    if (k == FieldKind::Currency) return Variant::FromCurrency(Number(v));
    if (IsFloatKind(k)) return Variant(Number(v));
    if (IsDateKind(k)) return Variant::FromDateTime(Date(v));
    if (IsBinaryKind(k)) return Variant(Binary(v));
    if (k == FieldKind::DataSet) return Nested(v);
    return VariantFromJson(v);
  }

 private:
  // Messages read like "Row 2, field 'price': expected a number", with the row counted from 1.
  [[noreturn]] void Fail(const std::string& what) const {
    Malformed("Row " + std::to_string(row_ + 1) + ", field '" + f_.Name + "': " + what);
  }

  // Returns p itself, so a caller can check and dereference in one expression.
  template <typename T>
  T* Expect(T* p, const char* what) const {
    if (!p) Fail(std::string("expected ") + what);
    return p;
  }

  // Also takes a double with no fraction below 9.2e18 in magnitude, since a writer may send 1e3
  // for an integer: 1e3 gives 1000, while 2.5 fails. The bound keeps the cast inside int64. A
  // uint64 value fails.
  std::int64_t Integer(const json::value& v) const {
    if (v.is_int64()) return v.get_int64();
    if (v.is_double() && std::trunc(v.get_double()) == v.get_double() && std::fabs(v.get_double()) < 9.2e18)
      return static_cast<std::int64_t>(v.get_double());
    Fail("expected an integer");
  }

  // Any JSON number kind is taken, int64 and uint64 included, and converted to double.
  double Number(const json::value& v) const {
    if (!v.is_number()) Fail("expected a number");
    return v.to_number<double>();
  }

  // A number is taken as the TDateTime value itself, the form in which WriteVariant writes
  // DateTime values. A string must parse with TryParseDateTime.
  TDateTime Date(const json::value& v) const {
    if (v.is_number()) return v.to_number<double>();
    const json::string* s = Expect(v.if_string(), "a date");
    TDateTime d;
    if (!TryParseDateTime(*s, d)) Fail("invalid date '" + std::string(*s) + "'");
    return d;
  }

  // Base64 errors are rethrown through Fail, which adds the row and field to the message.
  Bytes Binary(const json::value& v) const {
    const json::string* s = Expect(v.if_string(), "a base64 string");
    try {
      return Base64Decode(*s);
    } catch (const EPacketError& e) {
      Fail(e.what());
    }
  }

  Variant Nested(const json::value& v) const;

  const FieldDef& f_;
  std::size_t row_;
};

// When status is given it is indexed by row, so the caller must first check it has one entry per
// row; nested rows pass null and are all Unmodified. A row whose cell count differs from the field
// count fails before any of its cells is decoded.
void RowsFromJson(const json::array& rows, DataSet& ds, const json::array* status) {
  const auto& fields = ds.Fields();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const json::array* row = rows[r].if_array();
    if (!row) Malformed("Row " + std::to_string(r + 1) + " is not an array");
    if (row->size() != fields.size())
      Malformed("Row " + std::to_string(r + 1) + " has " + std::to_string(row->size()) + " cells, expected " +
                std::to_string(fields.size()));
    std::vector<Variant> cells;
    cells.reserve(fields.size());
    for (std::size_t c = 0; c < fields.size(); ++c) cells.push_back(CellDecoder(fields[c], r).Decode((*row)[c]));
    ds.AppendRow(std::move(cells), status ? StatusFromJson((*status)[r], r) : UpdateStatus::Unmodified);
  }
}

// Nested rows are decoded against the field's child definitions. Their errors are rethrown with
// "nested " and this cell's row and field in front, for example "Row 1, field 'lines': nested Row
// 4 is not an array".
Variant CellDecoder::Nested(const json::value& v) const {
  const json::array* rows = Expect(v.if_array(), "an array of rows");
  auto nested = std::make_shared<DataSet>(f_.Children);
  try {
    RowsFromJson(*rows, *nested, nullptr);
  } catch (const EPacketError& e) {
    Fail(std::string("nested ") + e.what());
  }
  return Variant(std::shared_ptr<const DataSet>(std::move(nested)));
}

// Builds a value like Boost's own parser, but converts numbers with a fraction or an
// exponent from their text with correct rounding (Boost 1.81's conversion can be one unit
// off in the last place, which would break exact round trips of money and quantities).
struct PreciseHandler {
  // basic_parser requires its handler to declare these limits; the ones used here are the largest
  // the built value types allow.
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  //! `storage` holds the values being built too, not only the finished tree.
  explicit PreciseHandler(json::storage_ptr storage) : stack(std::move(storage)) {}

  // The value_stack assembles the tree from the events. number gathers the text of a number that
  // arrives in parts, so that on_double can convert the whole literal.
  json::value_stack stack;
  std::string number;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return true; }
  // push_object(n) and push_array(n) pop the last n members or elements into one container, so
  // children are always on the stack before their parent closes.
  bool on_object_end(std::size_t n, json::error_code&) { return stack.push_object(n), true; }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t n, json::error_code&) { return stack.push_array(n), true; }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) { return stack.push_chars(s), true; }
  bool on_key(json::string_view s, std::size_t, json::error_code&) { return stack.push_key(s), true; }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) { return stack.push_chars(s), true; }
  bool on_string(json::string_view s, std::size_t, json::error_code&) { return stack.push_string(s), true; }
  // Parts are kept so the literal can be reread. on_int64 and on_uint64 clear them through Done.
  bool on_number_part(json::string_view s, json::error_code&) { return number.append(s.data(), s.size()), true; }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) { return Done(), stack.push_int64(i), true; }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) { return Done(), stack.push_uint64(u), true; }
  // from_chars reads the whole literal with correct rounding; if it fails or stops short, Boost's
  // own d is used. Either way number is cleared for the next literal.
  bool on_double(double d, json::string_view s, json::error_code&) {
    number.append(s.data(), s.size());
    double exact;
    auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), exact);
    stack.push_double(err == std::errc() && end == number.data() + number.size() ? exact : d);
    Done();
    return true;
  }
  bool on_bool(bool b, json::error_code&) { return stack.push_bool(b), true; }
  bool on_null(json::error_code&) { return stack.push_null(), true; }
  // Comment events add nothing to the tree; whether comments are accepted at all is set by
  // parse_options.
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  void Done() { number.clear(); }
};

bool HasMember(const json::object& o, std::string_view key) {
  return o.if_contains(key) != nullptr;
}

//! The events of a packet object: each member value other than "rows", and each element of
//! "rows", is built as a small value of its own and handed over when complete, so the
//! packet is never held whole. Numbers are converted as PreciseHandler does.
struct StreamHandler : PreciseHandler {
  // Built with the default storage, and BeginCapture resets the stack with that default for each
  // value it captures.
  StreamHandler() : PreciseHandler(json::storage_ptr()) {}

  // onMember receives each top-level member other than an array under "rows" as a complete value,
  // and onRowValue receives each element of "rows". Both must be set before any text is parsed.
  std::function<void(std::string_view key, json::value)> onMember;
  std::function<void(json::value)> onRowValue;

  // For example, depth is 1 inside the packet object, 2 inside "rows", and 3 inside one row's
  // array.
  int depth = 0;  // containers open, the packet object included
  // capturing is true while a value is being built, and captureDepth is the depth at which it
  // began; the value is complete when depth returns there.
  bool capturing = false;
  int captureDepth = 0;
  bool inRows = false;
  bool sawObject = false;
  bool sawRowsMember = false;
  std::string key;  // of the packet member being read
  // Marks that the previous key ended, so the next key part starts a fresh key rather than
  // extending the old one.
  bool keyComplete = true;

  // A value outside any object, such as a top-level array or number, arrives here at depth 0 and
  // is refused. Otherwise the stack is reset so the value is built on its own.
  void BeginCapture() {
    if (depth == 0) Malformed("Packet: expected an object");
    capturing = true;
    captureDepth = depth;
    stack.reset();
  }
  // The value is finished only when depth is back at the capture depth. It goes to onRowValue
  // while "rows" is open, and to onMember under the current key otherwise.
  void EndCaptureIfDone() {
    if (!capturing || depth != captureDepth) return;
    capturing = false;
    if (inRows)
      onRowValue(stack.release());
    else
      onMember(key, stack.release());
  }
  // A scalar begins and ends in one event, so a bare member value or row element is captured and
  // handed over at once. Inside a larger captured value it is only pushed.
  template <class Push>
  bool Scalar(Push push) {
    if (!capturing) BeginCapture();
    push();
    EndCaptureIfDone();
    return true;
  }

  // The packet object itself, at depth 0, is only noted and not captured; a nested object starts a
  // capture unless one is already running.
  bool on_object_begin(json::error_code&) {
    if (depth == 0) {
      sawObject = true;
    } else if (!capturing) {
      BeginCapture();
    }
    ++depth;
    return true;
  }
  // Closing the packet object builds nothing; any other object is pushed and may complete a
  // capture.
  bool on_object_end(std::size_t n, json::error_code&) {
    --depth;
    if (depth == 0) return true;
    stack.push_object(n);
    EndCaptureIfDone();
    return true;
  }
  // The "rows" array at depth 1 is not captured; each of its elements is captured on its own, so
  // the handler builds one row at a time. For example, "rows":[[1,2],[3,4]] gives two onRowValue
  // calls.
  bool on_array_begin(json::error_code&) {
    if (depth == 1 && !capturing && key == "rows") {
      inRows = true;
      sawRowsMember = true;
    } else if (!capturing) {
      BeginCapture();
    }
    ++depth;
    return true;
  }
  bool on_array_end(std::size_t n, json::error_code&) {
    --depth;
    // Closing "rows" only leaves rows mode. That array was never pushed, so nothing is popped.
    if (inRows && !capturing && depth == 1) {
      inRows = false;
      return true;
    }
    stack.push_array(n);
    EndCaptureIfDone();
    return true;
  }
  // Keys at depth 1 outside a capture are the packet's member names and are collected into key.
  // Keys inside a captured value go to the stack as part of that value.
  bool on_key_part(json::string_view s, std::size_t, json::error_code& ec) {
    if (depth != 1 || capturing) return PreciseHandler::on_key_part(s, 0, ec);
    if (keyComplete) key.clear();
    keyComplete = false;
    return key.append(s.data(), s.size()), true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code& ec) {
    if (depth != 1 || capturing) return PreciseHandler::on_key(s, 0, ec);
    if (keyComplete) key.clear();
    keyComplete = true;
    return key.append(s.data(), s.size()), true;
  }
  // A long string or number arrives in parts, so the capture must start at the first part for the
  // parts to land on a fresh stack.
  bool on_string_part(json::string_view s, std::size_t n, json::error_code& ec) {
    if (!capturing) BeginCapture();
    return PreciseHandler::on_string_part(s, n, ec);
  }
  bool on_string(json::string_view s, std::size_t n, json::error_code& ec) {
    return Scalar([&] { PreciseHandler::on_string(s, n, ec); });
  }
  bool on_number_part(json::string_view s, json::error_code& ec) {
    if (!capturing) BeginCapture();
    return PreciseHandler::on_number_part(s, ec);
  }
  bool on_int64(std::int64_t i, json::string_view s, json::error_code& ec) {
    return Scalar([&] { PreciseHandler::on_int64(i, s, ec); });
  }
  bool on_uint64(std::uint64_t u, json::string_view s, json::error_code& ec) {
    return Scalar([&] { PreciseHandler::on_uint64(u, s, ec); });
  }
  bool on_double(double d, json::string_view s, json::error_code& ec) {
    return Scalar([&] { PreciseHandler::on_double(d, s, ec); });
  }
  bool on_bool(bool b, json::error_code& ec) {
    return Scalar([&] { PreciseHandler::on_bool(b, ec); });
  }
  bool on_null(json::error_code& ec) {
    return Scalar([&] { PreciseHandler::on_null(ec); });
  }
};

}  // namespace

// ---- streamed packets -----------------------------------------------------------------------------

struct TPacketStreamReader::Impl {
  // The parser refuses nesting deeper than 64 levels.
  json::basic_parser<StreamHandler> parser{json::parse_options{.max_depth = 64}};
  RowSink onRow;
  std::vector<FieldDef> fields;
  bool haveFields = false;
  // Records that rows arrived before any field list; such rows can't be decoded and are only
  // counted.
  bool skippedRows = false;
  std::size_t rows = 0;
  // Set only when a non-null "status" is present; Finish compares it with the row count.
  std::optional<std::size_t> statusCount;
  // Reused for every row, so its capacity carries over from one row to the next.
  std::vector<Variant> cells;

  // A later "fields" member, or one that follows fields given to the constructor, is still checked
  // to be an array, but its definitions are not read; the first list wins. "rows" reaches this
  // method only when its value is not an array, because an array goes down the rows path. Each
  // status entry is checked here, while the count can only be compared at Finish.
  void Member(std::string_view key, json::value value) {
    if (key == "fields") {
      if (!value.is_array()) Malformed("Packet: \"fields\" must be an array");
      if (!haveFields) fields = FieldsFromJson(value.get_array());
      haveFields = true;
    } else if (key == "rows") {
      Malformed("Packet: \"rows\" must be an array");
    } else if (key == "status" && !value.is_null()) {
      const json::array* status = value.if_array();
      if (!status) Malformed("Packet: \"status\" must be an array");
      for (std::size_t r = 0; r < status->size(); ++r) StatusFromJson((*status)[r], r);
      statusCount = status->size();
    }
  }

  // r is the 0-based row index, shown as r + 1 in messages. It counts skipped rows too, so a row's
  // number matches its place in the packet.
  void Row(const json::value& value) {
    const std::size_t r = rows++;
    if (!haveFields) {
      skippedRows = true;
      return;
    }
    const json::array* row = value.if_array();
    if (!row) Malformed("Row " + std::to_string(r + 1) + " is not an array");
    if (row->size() != fields.size())
      Malformed("Row " + std::to_string(r + 1) + " has " + std::to_string(row->size()) + " cells, expected " +
                std::to_string(fields.size()));
    cells.clear();
    for (std::size_t c = 0; c < fields.size(); ++c) cells.push_back(CellDecoder(fields[c], r).Decode((*row)[c]));
    if (onRow) onRow(cells);
  }
};

// Fields given here take the place of the packet's own "fields", so rows can be decoded from the
// first one.
TPacketStreamReader::TPacketStreamReader(const std::vector<FieldDef>* fields, RowSink onRow)
    : impl_(std::make_unique<Impl>()) {
  impl_->onRow = std::move(onRow);
  if (fields) {
    impl_->fields = *fields;
    impl_->haveFields = true;
  }
  StreamHandler& handler = impl_->parser.handler();
  // The handlers keep the raw Impl pointer. impl_ owns both the parser and its handler, so the
  // pointer stays valid as long as the handlers can be called.
  handler.onMember = [impl = impl_.get()](std::string_view key, json::value value) {
    impl->Member(key, std::move(value));
  };
  handler.onRowValue = [impl = impl_.get()](json::value value) { impl->Row(value); };
}

TPacketStreamReader::~TPacketStreamReader() = default;

// Each piece is parsed as it comes, with more input expected. write_some may stop before the end
// of the piece, so it is called until the piece is used up or an error is set. Rows reach onRow
// during this call.
void TPacketStreamReader::Write(std::string_view piece) {
  boost::system::error_code ec;
  std::size_t used = 0;
  while (!ec && used < piece.size())
    used += impl_->parser.write_some(true, piece.data() + used, piece.size() - used, ec);
  if (ec) throw EPacketError("Invalid JSON: " + ec.message());
}

// Ends the input so the parser checks that the document is complete. The field list, the "rows"
// member and the status count are checked only here, after every row has been handed over.
void TPacketStreamReader::Finish() {
  boost::system::error_code ec;
  impl_->parser.write_some(false, nullptr, 0, ec);
  if (ec) throw EPacketError("Invalid JSON: " + ec.message());
  if (!impl_->parser.handler().sawObject) Malformed("Packet: expected an object");
  if (!impl_->haveFields) Malformed("Packet: missing \"fields\"");
  if (!impl_->parser.handler().sawRowsMember) Malformed("Packet: missing \"rows\"");
  if (impl_->statusCount && *impl_->statusCount != impl_->rows)
    Malformed("Packet: \"status\" has " + std::to_string(*impl_->statusCount) + " entries, expected " +
              std::to_string(impl_->rows));
}

const std::vector<FieldDef>& TPacketStreamReader::Fields() const {
  return impl_->fields;
}
bool TPacketStreamReader::HasFields() const {
  return impl_->haveFields;
}
// Includes rows skipped for lack of fields.
std::size_t TPacketStreamReader::RowCount() const {
  return impl_->rows;
}
bool TPacketStreamReader::SkippedRows() const {
  return impl_->skippedRows;
}

// ---- packets --------------------------------------------------------------------------------------

json::value PacketToJson(const DataSet& ds) {
  // Gives, as a tree, the packet that EncodePacket writes as text; the status member is added only
  // when some row is not Unmodified.
  json::object o;
  o["fields"] = FieldsToJson(ds.Fields());
  o["rows"] = RowsToJson(ds);
  bool plain = true;
  for (std::size_t r = 0; r < ds.RowCount() && plain; ++r) plain = ds.RowStatus(r) == UpdateStatus::Unmodified;
  if (!plain) {
    json::array status;
    for (std::size_t r = 0; r < ds.RowCount(); ++r) status.emplace_back(StatusName(ds.RowStatus(r)));
    o["status"] = std::move(status);
  }
  return o;
}

// Fields are read before rows so the dataset knows its columns. A status array must match the row
// count, and this is checked before any row is decoded.
DataSet PacketFromJson(const json::value& v) {
  const json::object* o = v.if_object();
  if (!o) Malformed("Packet: expected an object");
  DataSet ds(FieldsFromJson(ArrayMember(*o, "fields", "Packet")));
  const json::array& rows = ArrayMember(*o, "rows", "Packet");
  const json::array* status = nullptr;
  if (const json::value* s = o->if_contains("status"); s && !s->is_null()) {
    status = s->if_array();
    if (!status) Malformed("Packet: \"status\" must be an array");
    if (status->size() != rows.size())
      Malformed("Packet: \"status\" has " + std::to_string(status->size()) + " entries, expected " +
                std::to_string(rows.size()));
  }
  RowsFromJson(rows, ds, status);
  ds.First();
  return ds;
}

// ---- protocol values --------------------------------------------------------------------------------

json::value VariantToJson(const Variant& v) {
  // Unlike WriteVariant, this reads every dataset through AsDataSet, with no packed branch.
  switch (v.Kind()) {
    case VarKind::Unassigned:
    case VarKind::Null:
      return nullptr;
    case VarKind::Boolean:
      return v.AsBoolean();
    case VarKind::Integer:
      return v.AsInt64();
    case VarKind::Double:
    case VarKind::Currency:
    case VarKind::DateTime:
      return v.AsDouble();
    case VarKind::Text:
      return json::value(v.AsString());
    case VarKind::Bytes:
      return json::object{{"bytes", Base64Encode(v.AsBytes())}};
    case VarKind::Array: {
      json::array a;
      for (const auto& e : v.AsArray()) a.push_back(VariantToJson(e));
      return a;
    }
    case VarKind::DataSet:
      return PacketToJson(*v.AsDataSet());
  }
  return nullptr;
}

Variant VariantFromJson(const json::value& v) {
  switch (v.kind()) {
    case json::kind::null:
      return Variant::Null();
    case json::kind::bool_:
      return Variant(v.get_bool());
    case json::kind::int64:
      return Variant(v.get_int64());
    case json::kind::uint64:
      return Variant(static_cast<double>(v.get_uint64()));  // beyond Int64
    case json::kind::double_:
      return Variant(v.get_double());
    case json::kind::string:
      return Variant(std::string(v.get_string()));
    case json::kind::array: {
      VariantArray a;
      a.reserve(v.get_array().size());
      for (const auto& e : v.get_array()) a.push_back(VariantFromJson(e));
      return Variant(std::move(a));
    }
    // An object is a dataset when it has both "fields" and "rows"; that test comes before "bytes",
    // so an object with all three is a dataset. Any other object is an error rather than being
    // dropped.
    case json::kind::object: {
      const json::object& o = v.get_object();
      if (HasMember(o, "fields") && HasMember(o, "rows"))
        return Variant(std::shared_ptr<const DataSet>(std::make_shared<DataSet>(PacketFromJson(v))));
      if (const json::value* b = o.if_contains("bytes")) {
        if (!b->is_string()) Malformed("Byte array: \"bytes\" must be a base64 string");
        return Variant(Base64Decode(b->get_string()));
      }
      Malformed("Unrecognised object: expected a dataset packet or a byte array");
    }
  }
  // Reached only for a kind outside the switch.
  return Variant();
}

// Goes through a TextSink, so the text is formatted the same way as by the direct writers.
std::string SerializeJson(const json::value& v) {
  std::string out;
  TextSink sink(&out);
  Write(sink, v);
  return out;
}

json::value ParseJson(std::string_view text) {
  return ParseJson(text, {});
}

// The handler's value stack is set to storage, so the returned tree lives in the caller's memory
// resource. With more set to false the parser stops after one complete value.
json::value ParseJson(std::string_view text, json::storage_ptr storage) {
  json::parse_options options;
  options.max_depth = 64;
  json::basic_parser<PreciseHandler> parser(options, storage);
  parser.handler().stack.reset(std::move(storage));
  boost::system::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // Any text left after the first complete value is reported as extra data, so "{} x" fails.
  if (!ec && used < text.size()) ec = json::error::extra_data;
  if (ec) throw EPacketError("Invalid JSON: " + ec.message());
  return parser.handler().stack.release();
}

namespace {

// Cells of a dataset whose text is written without measuring it first: its growth costs
// less than a second pass (a look-up's item row, a page of a list).
constexpr std::size_t kUnmeasuredCells = 4096;

// Non-dataset values and packed datasets are never small. The cell count is rows times fields,
// with at least 1 field counted: 100 rows of 40 fields make 4000 cells and are written directly,
// while 200 rows make 8000 and are measured first.
bool SmallDataSet(const Variant& v) {
  if (v.Kind() != VarKind::DataSet || v.AsPackedDataSet()) return false;  // packed: kept for large results
  const DataSet& ds = *v.AsDataSet();
  return ds.RowCount() * static_cast<std::size_t>(std::max(ds.FieldCount(), 1)) <= kUnmeasuredCells;
}

}  // namespace

// A large value is written twice, the first time only counted, so out grows once to its final size
// plus room_after of spare capacity.
void AppendVariantJson(std::string& out, const Variant& v, std::size_t room_after) {
  if (SmallDataSet(v)) {
    TextSink sink(&out);
    WriteVariant(sink, v);
    return;
  }
  TextSink measure(nullptr);
  WriteVariant(measure, v);
  out.reserve(out.size() + measure.Size() + room_after);
  TextSink sink(&out);
  WriteVariant(sink, v);
}

// Always measured first, so the returned string is allocated once at its exact length: 23 for a
// packet with no fields and no rows.
std::string EncodePacket(const DataSet& ds) {
  TextSink measure(nullptr);
  WritePacket(measure, ds);
  std::string out;
  out.reserve(measure.Size());
  TextSink sink(&out);
  WritePacket(sink, ds);
  return out;
}
DataSet DecodePacket(std::string_view json_text) {
  return PacketFromJson(ParseJson(json_text));
}

// ---- base64 ------------------------------------------------------------------------------------------

std::string Base64Encode(const Bytes& bytes) {
  // Each 3 bytes become 4 characters, and a short final group is padded with '='. One byte 0x4D
  // gives chunk 0x4D0000, characters 19 and 16, hence "TQ==". The reserve is that final length,
  // for example 8 for 4 or 5 bytes.
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t chunk = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (n > 1) chunk |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) chunk |= bytes[i + 2];
    // k <= n picks the characters that carry bits: n bytes fill n + 1 characters, and the rest are
    // '='.
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kBase64Alphabet[(chunk >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// Accepts only the padded form: the length must be a multiple of 4, and at most two trailing '='
// count as padding. An '=' anywhere else fails as an unexpected character. Empty text decodes to
// no bytes.
Bytes Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0)
    throw EPacketError("Invalid base64 text: length " + std::to_string(text.size()) + " is not a multiple of 4");
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t chunk = 0;
  const std::size_t data_chars = text.size() - padding;
  for (std::size_t i = 0; i < data_chars; ++i) {
    int value = Base64Value(text[i]);
    if (value < 0) throw EPacketError("Invalid base64 text: unexpected character at position " + std::to_string(i + 1));
    chunk = (chunk << 6) | static_cast<std::uint32_t>(value);
    // Each full group of four characters yields three bytes, and chunk is reset so bits never
    // carry between groups.
    if (i % 4 == 3) {
      out.push_back(static_cast<std::uint8_t>(chunk >> 16));
      out.push_back(static_cast<std::uint8_t>(chunk >> 8));
      out.push_back(static_cast<std::uint8_t>(chunk));
      chunk = 0;
    }
  }
  // The last group's characters hold 12 or 18 bits, and shifting by 6 per padding character aligns
  // them as a full group. For "QQ==", chunk is 0x410, becomes 0x410000 after the shift, and gives
  // the single byte 0x41.
  if (padding > 0) {
    chunk <<= 6 * padding;
    out.push_back(static_cast<std::uint8_t>(chunk >> 16));
    if (padding == 1) out.push_back(static_cast<std::uint8_t>(chunk >> 8));
  }
  return out;
}

// The first field's origin names the table. Quotes, brackets and backticks are removed, and the
// part before the first '.' is trimmed, so "orders"."id" gives orders. An origin without a dot is
// used whole, and a dataset with no fields gives "".
std::string ExtractTableName(const DataSet& packet) {
  if (packet.FieldCount() == 0) return "";
  std::string origin;
  for (char c : packet.Fields()[0].Origin)
    if (c != '"' && c != '[' && c != ']' && c != '`') origin += c;
  return Trim(origin.substr(0, origin.find('.')));
}

}  // namespace zant
