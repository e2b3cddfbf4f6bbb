#pragma once
// The dataset packet and protocol value encodings of the wire protocol (JSON).
// Decoders reject malformed input with EPacketError naming what is wrong (bad JSON,
// unknown field type, ragged row, bad base64, a cell of the wrong type).

#include <boost/json/fwd.hpp>
#include <boost/json/storage_ptr.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/dataset.h"
#include "common/variant.h"

namespace zant {

//! Packet object {"fields":[...],"rows":[...],"status":[...]}; status is written only
//! when some row is not Unmodified.
boost::json::value PacketToJson(const DataSet& ds);
DataSet PacketFromJson(const boost::json::value& v);

//! A protocol value: scalars as JSON scalars, date-times as day numbers, byte arrays as
//! {"bytes":"<base64>"}, arrays as JSON arrays, datasets as packet objects.
boost::json::value VariantToJson(const Variant& v);
//! The reverse, telling packets and byte arrays apart by shape. Integers become Integer,
//! other numbers Double.
Variant VariantFromJson(const boost::json::value& v);

//! Serialises JSON with numbers in plain decimal notation (no exponent; up to 15
//! significant digits; integers as integers).
std::string SerializeJson(const boost::json::value& v);
//! Parses JSON text; throws EPacketError "Invalid JSON: ..." when malformed.
boost::json::value ParseJson(std::string_view text);
//! The same, with the value's memory taken from `storage` (what that resource throws when it
//! refuses an allocation leaves the parse).
boost::json::value ParseJson(std::string_view text, boost::json::storage_ptr storage);

//! Appends SerializeJson(VariantToJson(v)) to `out` without building the JSON tree: the
//! text is measured first, so `out` grows once, to its final size (a large answer is held
//! once, not as a tree plus text plus the copies of a growing string); a dataset of at most
//! 4096 cells is written at once, unmeasured. Throws EPacketError like the serialiser (text
//! that is not UTF-8, a number that is not finite). `room_after` more bytes are reserved for
//! what the caller appends next (after a measured text).
void AppendVariantJson(std::string& out, const Variant& v, std::size_t room_after = 0);

std::string EncodePacket(const DataSet& ds);       //!< SerializeJson(PacketToJson(ds)), written directly
DataSet DecodePacket(std::string_view json_text);  //!< PacketFromJson(ParseJson(text))

//! Reads a packet's JSON text handed over in pieces, without holding it whole: each row is
//! decoded and passed on as soon as it is complete. Checks what DecodePacket checks and
//! throws EPacketError the same way (a row's fault while it is read, a missing member or a
//! status count that does not match at Finish). Row statuses are checked, not kept.
class TPacketStreamReader {
 public:
  //! Called with each row's cells (the vector is reused for the next row).
  using RowSink = std::function<void(std::vector<Variant>& cells)>;

  //! With `fields` the rows are decoded by those definitions (a later pass over a text
  //! already read once). Without, the text's own definitions are used; rows that come before
  //! them are only counted (SkippedRows) and need a second pass.
  TPacketStreamReader(const std::vector<FieldDef>* fields, RowSink onRow);
  ~TPacketStreamReader();
  TPacketStreamReader(const TPacketStreamReader&) = delete;
  TPacketStreamReader& operator=(const TPacketStreamReader&) = delete;

  void Write(std::string_view piece);
  //! The text has ended.
  void Finish();

  const std::vector<FieldDef>& Fields() const;
  //! The field definitions were given, or have been read from the text.
  bool HasFields() const;
  std::size_t RowCount() const;
  bool SkippedRows() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

//! The table a packet comes from: its first field's origin without quotes or brackets,
//! cut before the first full stop and trimmed; empty when there is none.
std::string ExtractTableName(const DataSet& packet);

std::string Base64Encode(const Bytes& bytes);
//! Throws EPacketError on characters outside the alphabet or a bad length.
Bytes Base64Decode(std::string_view text);

}  // namespace zant
