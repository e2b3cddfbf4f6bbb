#include "common/packed_dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zant {

namespace {

// A cell is a tag byte and what the tag needs: nothing (null, unassigned, Booleans), a
// number, a length and bytes (text, byte arrays) or the index of a value kept aside (arrays,
// datasets). A double, currency or date-time that is a whole number is written like an
// integer: most of them are (quantities, rates, dates), and that takes one to three bytes
// instead of eight.
enum Tag : std::uint8_t {
  kUnassigned,
  kNull,
  kFalse,
  kTrue,
  kInteger,
  kDouble,
  kWholeDouble,
  kCurrency,
  kWholeCurrency,
  kDateTime,
  kWholeDateTime,
  kText,
  kBytes,
  kOther,
};

constexpr std::size_t kFirstBlockBytes = 4 << 10;
constexpr std::size_t kLargestBlockBytes = 1 << 20;

// ---- writing ---------------------------------------------------------------------------------

void PutVarint(std::string& out, std::uint64_t n) {
  while (n >= 0x80) {
    out += static_cast<char>(n | 0x80);
    n >>= 7;
  }
  out += static_cast<char>(n);
}

void PutInteger(std::string& out, std::int64_t n) {  // zig-zag: small negatives stay small
  PutVarint(out, (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63));
}

//! True when `d` reads back exactly from the integer it truncates to (so not -0).
bool IsWhole(double d) {
  return std::fabs(d) < 0x1p53 && std::trunc(d) == d && !(d == 0 && std::signbit(d));
}

void PutNumber(std::string& out, double d, Tag tag, Tag whole_tag) {
  if (IsWhole(d)) {
    out += static_cast<char>(whole_tag);
    PutInteger(out, static_cast<std::int64_t>(d));
    return;
  }
  out += static_cast<char>(tag);
  char bytes[sizeof d];
  std::memcpy(bytes, &d, sizeof d);
  out.append(bytes, sizeof d);
}

void PutBytes(std::string& out, Tag tag, const void* data, std::size_t size) {
  out += static_cast<char>(tag);
  PutVarint(out, size);
  out.append(static_cast<const char*>(data), size);
}

// ---- reading ---------------------------------------------------------------------------------

std::uint64_t GetVarint(const char*& p) {
  std::uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<std::uint8_t>(*p++);
    n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) return n;
  }
}

std::int64_t GetInteger(const char*& p) {
  const std::uint64_t z = GetVarint(p);
  return static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
}

double GetDouble(const char*& p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  p += sizeof d;
  return d;
}

//! A number cell's value: eight bytes, or a whole number written as an integer.
double GetNumber(const char*& p, bool whole) {
  return whole ? static_cast<double>(GetInteger(p)) : GetDouble(p);
}

}  // namespace

// ---- PackedRows ------------------------------------------------------------------------------

void PackedRows::AppendRow(const std::vector<Variant>& cells) {
  encoded_.clear();
  for (const Variant& v : cells) Encode(v);
  Block& block = BlockWithRoom(encoded_.size());
  block.bytes += encoded_;
  ++block.rows;
  ++rows_;
  held_ += encoded_.size();
}

void PackedRows::Encode(const Variant& v) {
  switch (v.Kind()) {
    case VarKind::Unassigned:
      encoded_ += static_cast<char>(kUnassigned);
      break;
    case VarKind::Null:
      encoded_ += static_cast<char>(kNull);
      break;
    case VarKind::Boolean:
      encoded_ += static_cast<char>(v.AsBoolean() ? kTrue : kFalse);
      break;
    case VarKind::Integer:
      encoded_ += static_cast<char>(kInteger);
      PutInteger(encoded_, v.AsInt64());
      break;
    case VarKind::Double:
      PutNumber(encoded_, v.AsDouble(), kDouble, kWholeDouble);
      break;
    case VarKind::Currency:
      PutNumber(encoded_, v.AsDouble(), kCurrency, kWholeCurrency);
      break;
    case VarKind::DateTime:
      PutNumber(encoded_, v.AsDouble(), kDateTime, kWholeDateTime);
      break;
    case VarKind::Text: {
      const std::string text = v.AsString();
      PutBytes(encoded_, kText, text.data(), text.size());
      break;
    }
    case VarKind::Bytes:
      PutBytes(encoded_, kBytes, v.AsBytes().data(), v.AsBytes().size());
      break;
    case VarKind::Array:
    case VarKind::DataSet:
      encoded_ += static_cast<char>(kOther);
      PutVarint(encoded_, others_.size());
      others_.push_back(v);
      break;
  }
}

PackedRows::Block& PackedRows::BlockWithRoom(std::size_t bytes) {
  if (!blocks_.empty() && blocks_.back().bytes.capacity() - blocks_.back().bytes.size() >= bytes) return blocks_.back();
  // Blocks grow with the rows (a small result takes little), up to a size that keeps the
  // unused end of the last block small next to a large result.
  Block block;
  block.bytes.reserve(std::max(bytes, std::clamp(held_, kFirstBlockBytes, kLargestBlockBytes)));
  blocks_.push_back(std::move(block));
  return blocks_.back();
}

const char* PackedRows::ReadRow(const char* p, std::vector<Variant>& cells) const {
  cells.resize(columns_);
  for (Variant& cell : cells) cell = Decode(p);
  return p;
}

Variant PackedRows::Decode(const char*& p) const {
  const auto tag = static_cast<Tag>(*p++);
  switch (tag) {
    case kUnassigned:
      return Variant();
    case kNull:
      return Variant::Null();
    case kFalse:
    case kTrue:
      return Variant(tag == kTrue);
    case kInteger:
      return Variant(static_cast<long long>(GetInteger(p)));
    case kDouble:
    case kWholeDouble:
      return Variant(GetNumber(p, tag == kWholeDouble));
    case kCurrency:
    case kWholeCurrency:
      return Variant::FromCurrency(GetNumber(p, tag == kWholeCurrency));
    case kDateTime:
    case kWholeDateTime:
      return Variant::FromDateTime(GetNumber(p, tag == kWholeDateTime));
    case kText:
    case kBytes: {
      const std::size_t size = GetVarint(p);
      const char* data = p;
      p += size;
      if (tag == kText) return Variant(std::string(data, size));
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
      return Variant(Bytes(bytes, bytes + size));
    }
    case kOther:
      return others_[GetVarint(p)];
  }
  return Variant();
}

// ---- PackedDataSet ---------------------------------------------------------------------------

void PackedDataSet::AppendRow(std::vector<Variant> cells) {
  rows_.AppendRow(RowForFields(fields_, std::move(cells)));
}

DataSet PackedDataSet::Unpack() const {
  DataSet ds(fields_);
  ForEach([&](std::vector<Variant>& cells) { ds.AppendRow(std::move(cells)); });
  ds.First();
  return ds;
}

}  // namespace zant
