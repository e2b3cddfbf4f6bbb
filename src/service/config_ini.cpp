/*
 * Binds the service's settings file to typed values. Properties lists, for each setting, its name,
 * section, key, value type and an assigner; each assigner unwraps the loaded value and calls the
 * matching setter. Every setter passes Put the Values member, the value kept in memory, the
 * setting's name and its text form, which lets a setter substitute a default or clamp first. The
 * access token is the one setting whose memory value and text differ: it is kept clear in memory
 * and enciphered in the file, through crypto_.
 */
#include "service/config_ini.h"

#include <array>
#include <optional>

#include "common/date_time.h"
#include "common/exception.h"
#include "common/text.h"
#include "service/enciphered_setting.h"

namespace zant {

namespace {

// Section names as they appear in the file.
constexpr std::string_view kConfigService = "Config Service";
constexpr std::string_view kRemoteConnection = "Remote Connection";
constexpr std::string_view kLocalSettings = "Local Settings";
//! Enough for every workstation of a large store, each with a few connections.
constexpr int kDefaultMaxConnections = 512;

//! Assigns a loaded value through a setter of TConfigIni.
template <auto Setter, class T>
void AssignVia(TConfigIniBase& self, const TConfigValue& value) {
  (static_cast<TConfigIni&>(self).*Setter)(std::get<T>(value));
}

// Decimal text used as the file form of integer settings.
std::string IntToStr(int v) {
  return std::to_string(v);
}

}  // namespace

TConfigIni::TConfigIni(const std::filesystem::path& programFolder, const TCryptoServices& crypto)
    : TConfigIniBase(programFolder / kConfigFileName), crypto_(crypto) {
  // Reload runs only after crypto_ is bound, because ClearAccessToken and the token setter use it.
  Reload();
}

std::span<const TConfigIniProperty> TConfigIni::Properties() const {
  using T = TConfigValueType;
  // Built once on first call and shared by every instance, so the declared size of 22 must match
  // the rows. AssignVia requires the loaded value to hold the row's C++ type: int for Integer,
  // std::string for String, bool for Boolean, and double for Time and DateTime. std::get throws
  // otherwise.
  static const std::array<TConfigIniProperty, 22> kProperties{{
      {"ConfigServicePort", kConfigService, "Port", T::Integer, &AssignVia<&TConfigIni::SetConfigServicePort, int>},
      {"ConfigServiceBufferKBSize", kConfigService, "BufferKBSize", T::Integer,
       &AssignVia<&TConfigIni::SetConfigServiceBufferKBSize, int>},
      {"ConfigServiceName", kConfigService, "Name", T::String,
       &AssignVia<&TConfigIni::SetConfigServiceName, std::string>},
      {"ConfigServiceDescription", kConfigService, "Description", T::String,
       &AssignVia<&TConfigIni::SetConfigServiceDescription, std::string>},
      {"ConfigServiceDisplayName", kConfigService, "DisplayName", T::String,
       &AssignVia<&TConfigIni::SetConfigServiceDisplayName, std::string>},
      {"ConfigServiceListenAddress", kConfigService, "ListenAddress", T::String,
       &AssignVia<&TConfigIni::SetConfigServiceListenAddress, std::string>},
      {"ConfigServiceMaxConnections", kConfigService, "MaxConnections", T::Integer,
       &AssignVia<&TConfigIni::SetConfigServiceMaxConnections, int>},
      {"RemoteConnectionCommunicationProtocol", kRemoteConnection, "CommunicationProtocol", T::String,
       &AssignVia<&TConfigIni::SetRemoteConnectionCommunicationProtocol, std::string>},
      {"RemoteConnectionHostName", kRemoteConnection, "HostName", T::String,
       &AssignVia<&TConfigIni::SetRemoteConnectionHostName, std::string>},
      {"RemoteConnectionPort", kRemoteConnection, "Port", T::Integer,
       &AssignVia<&TConfigIni::SetRemoteConnectionPort, int>},
      {"RemoteConnectionBuferKBSize", kRemoteConnection, "BuferKBSize", T::Integer,
       &AssignVia<&TConfigIni::SetRemoteConnectionBuferKBSize, int>},
      {"RemoteConnectionConnectTimeout", kRemoteConnection, "ConnectTimeout", T::String,
       &AssignVia<&TConfigIni::SetRemoteConnectionConnectTimeout, std::string>},
      {"RemoteConnectionCommunicationTimeout", kRemoteConnection, "CommunicationTimeout", T::String,
       &AssignVia<&TConfigIni::SetRemoteConnectionCommunicationTimeout, std::string>},
      {"RemoteConnectionAccessToken", kRemoteConnection, "AccessToken", T::String,
       [](TConfigIniBase& self, const TConfigValue& value) {
         // The file holds the token either enciphered or as clear text after kClearMarker. It is
         // made clear here, and the setter enciphers it again for the file.
         auto& config = static_cast<TConfigIni&>(self);
         config.SetRemoteConnectionAccessToken(config.ClearAccessToken(std::get<std::string>(value)));
       }},
      {"LocalSettingsIntervalSync", kLocalSettings, "IntervalSync", T::Integer,
       &AssignVia<&TConfigIni::SetLocalSettingsIntervalSync, int>},
      {"LocalSettingsStoreID", kLocalSettings, "StoreID", T::Integer,
       &AssignVia<&TConfigIni::SetLocalSettingsStoreID, int>},
      {"LocalSettingsRegister", kLocalSettings, "Register", T::String,
       &AssignVia<&TConfigIni::SetLocalSettingsRegister, std::string>},
      {"SQLDebug", kLocalSettings, "SQLDebug", T::Boolean, &AssignVia<&TConfigIni::SetSQLDebug, bool>},
      {"RecordsToBatchInsert", kLocalSettings, "RecordsToBatchInsert", T::Integer,
       &AssignVia<&TConfigIni::SetRecordsToBatchInsert, int>},
      {"RestartService", kLocalSettings, "RestartService", T::Boolean,
       &AssignVia<&TConfigIni::SetRestartService, bool>},
      {"RestartServiceTime", kLocalSettings, "RestartServiceTime", T::Time,
       &AssignVia<&TConfigIni::SetRestartServiceTime, double>},
      {"LastRestarted", kLocalSettings, "LastRestarted", T::DateTime,
       &AssignVia<&TConfigIni::SetLastRestarted, double>},
  }};
  return kProperties;
}

std::string TConfigIni::ClearAccessToken(const std::string& stored) const {
  // Text after the marker is taken as the token as it stands; any other text is deciphered.
  if (stored.starts_with(kClearMarker)) return stored.substr(kClearMarker.size());
  return DecipherSetting(crypto_, stored, kRemoteConnection, "AccessToken");
}

// Setters with no default or limit keep the value as given, with decimal text for integers and the
// string itself otherwise.
void TConfigIni::SetConfigServicePort(int v) {
  Put(&Values::ConfigServicePort, v, "ConfigServicePort", IntToStr(v));
}
void TConfigIni::SetConfigServiceBufferKBSize(int v) {
  Put(&Values::ConfigServiceBufferKBSize, v, "ConfigServiceBufferKBSize", IntToStr(v));
}
void TConfigIni::SetConfigServiceName(const std::string& v) {
  Put(&Values::ConfigServiceName, v, "ConfigServiceName", v);
}
void TConfigIni::SetConfigServiceDescription(const std::string& v) {
  Put(&Values::ConfigServiceDescription, v, "ConfigServiceDescription", v);
}
void TConfigIni::SetConfigServiceDisplayName(const std::string& v) {
  Put(&Values::ConfigServiceDisplayName, v, "ConfigServiceDisplayName", v);
}

void TConfigIni::SetConfigServiceListenAddress(const std::string& v) {
  Put(&Values::ConfigServiceListenAddress, v, "ConfigServiceListenAddress", v);
}

void TConfigIni::SetConfigServiceMaxConnections(int v) {
  // Zero or a negative value becomes 512 (for example, -3 gives 512), and the corrected value is
  // also what is written back.
  const int value = v < 1 ? kDefaultMaxConnections : v;
  Put(&Values::ConfigServiceMaxConnections, value, "ConfigServiceMaxConnections", IntToStr(value));
}

void TConfigIni::SetRemoteConnectionCommunicationProtocol(const std::string& v) {
  Put(&Values::RemoteConnectionCommunicationProtocol, v, "RemoteConnectionCommunicationProtocol", v);
}
void TConfigIni::SetRemoteConnectionHostName(const std::string& v) {
  Put(&Values::RemoteConnectionHostName, v, "RemoteConnectionHostName", v);
}
void TConfigIni::SetRemoteConnectionPort(int v) {
  Put(&Values::RemoteConnectionPort, v, "RemoteConnectionPort", IntToStr(v));
}
void TConfigIni::SetRemoteConnectionBuferKBSize(int v) {
  Put(&Values::RemoteConnectionBuferKBSize, v, "RemoteConnectionBuferKBSize", IntToStr(v));
}
void TConfigIni::SetRemoteConnectionConnectTimeout(const std::string& v) {
  // Only empty text gets the default; any other text is kept as given, without checking that it is
  // a number.
  std::string value = v.empty() ? "15000" : v;
  Put(&Values::RemoteConnectionConnectTimeout, value, "RemoteConnectionConnectTimeout", value);
}
void TConfigIni::SetRemoteConnectionCommunicationTimeout(const std::string& v) {
  // Empty text becomes 60000, the same treatment as the connect timeout.
  std::string value = v.empty() ? "60000" : v;
  Put(&Values::RemoteConnectionCommunicationTimeout, value, "RemoteConnectionCommunicationTimeout", value);
}
void TConfigIni::SetRemoteConnectionAccessToken(const std::string& v) {
  // Enciphering is salted: keep the stored text while it still holds this token, so that
  // the file changes only when the token does.
  std::string enciphered = StoredValue("RemoteConnectionAccessToken");
  // If the stored text deciphers to the requested token, it is reused, so the file text stays the
  // same.
  if (TryDecipherSetting(crypto_, enciphered) == v) {
    Put(&Values::RemoteConnectionAccessToken, v, "RemoteConnectionAccessToken", enciphered);
    return;
  }
  // The token changed: an empty token is stored as empty text, and any other is enciphered afresh.
  enciphered.clear();
  // If enciphering fails, the EConfigError leaves before Put, so the previous token stays in
  // place.
  if (!v.empty()) {
    try {
      enciphered = crypto_.Encrypt(v);
    } catch (const EConvertError&) {
      // The conversion error names the offending character: keep the token out of it.
      throw EConfigError("The access token has a character that the configuration code page cannot hold");
    }
  }
  // Memory gets the clear token; the text form is the enciphered one.
  Put(&Values::RemoteConnectionAccessToken, v, "RemoteConnectionAccessToken", enciphered);
}

void TConfigIni::SetLocalSettingsIntervalSync(int v) {
  // Values below 5000 are raised to 5000: 1000 gives 5000, while 7000 stays.
  int value = v < 5000 ? 5000 : v;
  Put(&Values::LocalSettingsIntervalSync, value, "LocalSettingsIntervalSync", IntToStr(value));
}
void TConfigIni::SetLocalSettingsStoreID(int v) {
  // A StoreID of 0 is stored as given; MissingSettings reports it as unset.
  Put(&Values::LocalSettingsStoreID, v, "LocalSettingsStoreID", IntToStr(v));
}
void TConfigIni::SetLocalSettingsRegister(const std::string& v) {
  Put(&Values::LocalSettingsRegister, v, "LocalSettingsRegister", v);
}
void TConfigIni::SetSQLDebug(bool v) {
  Put(&Values::SQLDebug, v, "SQLDebug", BoolToStr(v));
}
void TConfigIni::SetRecordsToBatchInsert(int v) {
  // Only 0 gets the default of 100; every other value, negative ones included, is kept.
  int value = v == 0 ? 100 : v;
  Put(&Values::RecordsToBatchInsert, value, "RecordsToBatchInsert", IntToStr(value));
}
void TConfigIni::SetRestartService(bool v) {
  Put(&Values::RestartService, v, "RestartService", BoolToStr(v));
}
void TConfigIni::SetRestartServiceTime(TDateTime v) {
  // Kept in memory as a TDateTime and written as time-of-day text.
  Put(&Values::RestartServiceTime, v, "RestartServiceTime", TimeToStr(v));
}
void TConfigIni::SetLastRestarted(TDateTime v) {
  // A value of 0 stands for unset and becomes the current date and time, which is then also
  // written back.
  TDateTime value = v == 0 ? Now() : v;
  Put(&Values::LastRestarted, value, "LastRestarted", DateTimeToStr(value));
}

}  // namespace zant
