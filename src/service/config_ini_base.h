#pragma once
// TConfigIniBase: the persistence layer of settings classes. Each derived class lists its
// properties in a table of descriptors (name, section, key, type, setter); Reload reads
// every listed key and assigns it through the property's setter, and the setters write
// the stored value back with SetValue, so loading and saving are written once for all
// properties.

#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/variant.h"
#include "service/ini_file.h"

namespace zant {

class TConfigIniBase;

enum class TConfigValueType { String, Integer, Boolean, Single, Date, Time, DateTime };

//! A value as read from the file: text, integer, Boolean, or a number (Single and the
//! date/time types, dates as days since 1899-12-30).
using TConfigValue = std::variant<std::string, int, bool, double>;

//! The descriptor of one persisted property.
struct TConfigIniProperty {
  std::string_view Name;
  std::string_view Section;
  std::string_view Ident;
  TConfigValueType Type;
  //! Assigns a value read from the file through the property's setter. The value's
  //! alternative matches `Type`.
  void (*Assign)(TConfigIniBase& self, const TConfigValue& value);
};

class TConfigIniBase {
 public:
  //! `fileName` is the full path of the INI file. Derived constructors call Reload once
  //! their members exist.
  explicit TConfigIniBase(std::filesystem::path fileName);
  virtual ~TConfigIniBase() = default;
  TConfigIniBase(const TConfigIniBase&) = delete;
  TConfigIniBase& operator=(const TConfigIniBase&) = delete;

  //! Under the object's monitor: creates the file when missing, reads every property of
  //! Properties() (missing or unreadable: empty, 0, false) and assigns it through its
  //! setter, then writes the file once if that changed it. Throws EInOutError when the file cannot be read or
  //! written.
  void Reload();

  //! Writes `value` under the section and key of the named property.
  //! Throws EConfigError when no property has that name.
  void SetValue(std::string_view propertyName, std::string_view value);
  //! Writes one key to the file at once (during Reload, with the final write of Reload);
  //! a value the file holds already writes nothing. Thread-safe. Throws EInOutError, or EConfigError for a value with a
  //! line break.
  void SetValue(std::string_view section, std::string_view ident, std::string_view value);

  static std::string BoolToStr(bool value) { return value ? "True" : "False"; }

  //! The file's text forms of dates and times (fixed, read back exactly).
  static std::string TimeToStr(TDateTime value);
  static std::string DateTimeToStr(TDateTime value);

  const std::filesystem::path& FileName() const { return file_name_; }
  //! Whether a Reload found no file and wrote a new one.
  bool Created() const { return created_; }

 protected:
  //! The text the file holds (as last read or written) under the named property's key.
  std::string StoredValue(std::string_view propertyName);
  //! The persisted properties of the class and its ancestors, in declaration order.
  virtual std::span<const TConfigIniProperty> Properties() const = 0;

 private:
  const TConfigIniProperty& PropertyByName(std::string_view name) const;
  static TConfigValue ReadValue(const TIniFile& ini, const TConfigIniProperty& property);

  const std::filesystem::path file_name_;
  std::mutex monitor_;             // held by Reload
  std::mutex file_mutex_;          // guards ini_ and the file
  TIniFile ini_;                   // the file as last read or written
  bool deferring_writes_ = false;  // inside Reload: the file is written once at its end
  bool created_ = false;           // set by Reload
};

}  // namespace zant
