/*
 * Implements the load and store path of TConfigIniBase. Reload reads the file under the monitor,
 * then sets deferring_writes_ so that each SetValue a property setter makes while Assign runs only
 * changes the in-memory copy ini_, and it saves the file once at the end if the text changed.
 * Outside Reload, SetValue loads the file from disk again, writes the one key and saves it.
 * ReadValue turns a key's text into the variant alternative for the property's type, and text it
 * cannot parse becomes 0, false or an empty string.
 */
#include "service/config_ini_base.h"

#include <cmath>
#include <limits>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/text.h"

namespace zant {

namespace {

// Text that is not a number, and numbers outside int, both give 0: "3000000000" parses as a 64-bit
// value but is above the int maximum, so it reads as 0.
int ReadInteger(const std::string& text) {
  std::int64_t v = 0;
  if (!TryStrToInt64(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(v);
}

double ReadNumber(const std::string& text) {
  double v = 0;
  return TryStrToFloat(text, v) ? v : 0.0;
}

// Date keeps only whole days, and Time keeps only the fraction of a day. The fraction goes through
// fabs because for negative dates it comes out negative: -1.25 gives days -1 and fraction -0.25,
// which becomes 0.25.
double ReadDateTime(const std::string& text, TConfigValueType type) {
  TDateTime v = 0;
  if (!TryParseDateTime(text, v)) return 0.0;
  double days = std::trunc(v);
  if (type == TConfigValueType::Date) return days;
  if (type == TConfigValueType::Time) return std::fabs(v - days);
  return v;
}

}  // namespace

TConfigIniBase::TConfigIniBase(std::filesystem::path fileName) : file_name_(std::move(fileName)) {}

void TConfigIniBase::Reload() {
  std::lock_guard lock(monitor_);
  TIniFile loaded;
  {
    std::lock_guard file_lock(file_mutex_);
    ini_ = TIniFile::Load(file_name_);
    // When the file is absent it is saved at once, so later calls have a file on disk to load, and
    // Created() reports true.
    if (!std::filesystem::exists(file_name_)) {
      ini_.Save(file_name_);
      created_ = true;
    }
    // A copy of the file as it was before any setter ran; at the end its text is compared with
    // ini_ to learn whether any setter changed a key.
    loaded = ini_;
    // Set under file_mutex_ before any Assign runs, so every SetValue the setters make during the
    // loop updates ini_ only.
    deferring_writes_ = true;
  }
  try {
    for (const TConfigIniProperty& property : Properties()) property.Assign(*this, ReadValue(loaded, property));
  } catch (...) {
    std::lock_guard file_lock(file_mutex_);
    deferring_writes_ = false;
    throw;
  }
  std::lock_guard file_lock(file_mutex_);
  deferring_writes_ = false;
  // The file is saved only when a setter changed a key. On the first load of a file that lacks
  // keys, for example, this writes every key once.
  if (ini_.Text() != loaded.Text()) ini_.Save(file_name_);
}

std::string TConfigIniBase::StoredValue(std::string_view propertyName) {
  const TConfigIniProperty& property = PropertyByName(propertyName);
  std::lock_guard file_lock(file_mutex_);
  return ini_.ReadString(property.Section, property.Ident);
}

TConfigValue TConfigIniBase::ReadValue(const TIniFile& ini, const TConfigIniProperty& property) {
  std::string text = ini.ReadString(property.Section, property.Ident);
  switch (property.Type) {
    case TConfigValueType::String:
      return text;
    case TConfigValueType::Integer:
      return ReadInteger(text);
    case TConfigValueType::Boolean:
      // Only the exact text "True", as BoolToStr writes it, reads as true; "true" and "1" read as
      // false.
      return text == "True";
    case TConfigValueType::Single:
      return ReadNumber(text);
    case TConfigValueType::Date:
    case TConfigValueType::Time:
    case TConfigValueType::DateTime:
      return ReadDateTime(text, property.Type);
  }
  return text;
}

const TConfigIniProperty& TConfigIniBase::PropertyByName(std::string_view name) const {
  for (const TConfigIniProperty& property : Properties())
    if (property.Name == name) return property;
  throw EConfigError("Property \"" + std::string(name) + "\" has no configuration key");
}

void TConfigIniBase::SetValue(std::string_view propertyName, std::string_view value) {
  const TConfigIniProperty& property = PropertyByName(propertyName);
  SetValue(property.Section, property.Ident, value);
}

void TConfigIniBase::SetValue(std::string_view section, std::string_view ident, std::string_view value) {
  std::lock_guard file_lock(file_mutex_);
  // During Reload the key goes into the in-memory copy, and Reload's final comparison saves it.
  if (deferring_writes_) {
    ini_.WriteString(section, ident, value);
    return;
  }
  // Re-read first so that keys another program wrote since the last load survive.
  TIniFile current = TIniFile::Load(file_name_);
  // When the disk already holds this value, nothing is written, but ini_ still takes the fresh
  // copy from disk.
  if (current.Find(section, ident) == value) {
    ini_ = std::move(current);
    return;
  }
  current.WriteString(section, ident, value);
  current.Save(file_name_);
  ini_ = std::move(current);
}

std::string TConfigIniBase::TimeToStr(TDateTime value) {
  return FormatTimeMs(value);
}
std::string TConfigIniBase::DateTimeToStr(TDateTime value) {
  return FormatDateTimeMs(value);
}

}  // namespace zant
