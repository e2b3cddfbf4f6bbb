#pragma once
// TConfigIni: the service settings of "Kelm.Zant.ERP.Local.Service.ini" in the program's
// folder. Every setter stores the value, applies its rule, and writes the stored value back
// to the file at once; Reload reads every key and assigns it through the setters, so after
// the first load the file holds every key.
//
// The access token is a credential: the file holds it enciphered with the deployment key
// (a value written as "[blank]<token>" is the clear token and is enciphered on load; any
// other value that is not enciphered text is refused); in memory it is clear. It never appears in a log
// line or an exception message.
//
// Thread-safe: getters and setters may be called from any thread; Reload holds the
// object's monitor.

#include <filesystem>
#include <mutex>
#include <span>
#include <string>

#include "common/crypto_services.h"
#include "service/config_ini_base.h"

namespace zant {

inline constexpr const char* kConfigFileName = "Kelm.Zant.ERP.Local.Service.ini";

class TConfigIni final : public TConfigIniBase {
 public:
  //! Loads `programFolder`/Kelm.Zant.ERP.Local.Service.ini, creating it when missing.
  //! `crypto` must outlive the object. Throws EInOutError when the file cannot be read or
  //! written, EConfigError when the stored token is neither "[blank]<token>" nor enciphered
  //! text, or cannot be enciphered.
  TConfigIni(const std::filesystem::path& programFolder, const TCryptoServices& crypto);

  // [Config Service]
  int ConfigServicePort() const { return Get(&Values::ConfigServicePort); }
  int ConfigServiceBufferKBSize() const { return Get(&Values::ConfigServiceBufferKBSize); }
  std::string ConfigServiceName() const { return Get(&Values::ConfigServiceName); }
  std::string ConfigServiceDescription() const { return Get(&Values::ConfigServiceDescription); }
  std::string ConfigServiceDisplayName() const { return Get(&Values::ConfigServiceDisplayName); }
  //! The address workstations connect to; empty: every IPv4 address.
  std::string ConfigServiceListenAddress() const { return Get(&Values::ConfigServiceListenAddress); }
  //! Workstation connections served at once (the transport's connection limit).
  int ConfigServiceMaxConnections() const { return Get(&Values::ConfigServiceMaxConnections); }
  void SetConfigServicePort(int v);
  void SetConfigServiceBufferKBSize(int v);
  void SetConfigServiceName(const std::string& v);
  void SetConfigServiceDescription(const std::string& v);
  void SetConfigServiceDisplayName(const std::string& v);
  void SetConfigServiceListenAddress(const std::string& v);
  //! Below 1 (or missing) becomes 512.
  void SetConfigServiceMaxConnections(int v);

  // [Remote Connection]
  std::string RemoteConnectionCommunicationProtocol() const {
    return Get(&Values::RemoteConnectionCommunicationProtocol);
  }
  std::string RemoteConnectionHostName() const { return Get(&Values::RemoteConnectionHostName); }
  int RemoteConnectionPort() const { return Get(&Values::RemoteConnectionPort); }
  int RemoteConnectionBuferKBSize() const { return Get(&Values::RemoteConnectionBuferKBSize); }
  //! Milliseconds as text.
  std::string RemoteConnectionConnectTimeout() const { return Get(&Values::RemoteConnectionConnectTimeout); }
  std::string RemoteConnectionCommunicationTimeout() const {
    return Get(&Values::RemoteConnectionCommunicationTimeout);
  }
  //! The clear token.
  std::string RemoteConnectionAccessToken() const { return Get(&Values::RemoteConnectionAccessToken); }
  void SetRemoteConnectionCommunicationProtocol(const std::string& v);
  void SetRemoteConnectionHostName(const std::string& v);
  void SetRemoteConnectionPort(int v);
  void SetRemoteConnectionBuferKBSize(int v);
  //! Empty becomes "15000".
  void SetRemoteConnectionConnectTimeout(const std::string& v);
  //! Empty becomes "60000".
  void SetRemoteConnectionCommunicationTimeout(const std::string& v);
  //! Stores the clear token and writes it enciphered (an empty token is written empty).
  //! Throws EConfigError when the token has a character the code page cannot hold.
  void SetRemoteConnectionAccessToken(const std::string& v);

  // [Local Settings]
  int LocalSettingsIntervalSync() const { return Get(&Values::LocalSettingsIntervalSync); }
  int LocalSettingsStoreID() const { return Get(&Values::LocalSettingsStoreID); }
  std::string LocalSettingsRegister() const { return Get(&Values::LocalSettingsRegister); }
  bool SQLDebug() const { return Get(&Values::SQLDebug); }
  int RecordsToBatchInsert() const { return Get(&Values::RecordsToBatchInsert); }
  bool RestartService() const { return Get(&Values::RestartService); }
  TDateTime RestartServiceTime() const { return Get(&Values::RestartServiceTime); }
  TDateTime LastRestarted() const { return Get(&Values::LastRestarted); }
  //! Below 5000 becomes 5000.
  void SetLocalSettingsIntervalSync(int v);
  void SetLocalSettingsStoreID(int v);
  void SetLocalSettingsRegister(const std::string& v);
  void SetSQLDebug(bool v);
  //! 0 becomes 100; any other value (negative ones too) is kept.
  void SetRecordsToBatchInsert(int v);
  void SetRestartService(bool v);
  void SetRestartServiceTime(TDateTime v);
  //! 0 becomes the current date-time.
  void SetLastRestarted(TDateTime v);

 protected:
  std::span<const TConfigIniProperty> Properties() const override;

 private:
  struct Values {
    int ConfigServicePort = 0;
    int ConfigServiceBufferKBSize = 0;
    std::string ConfigServiceName;
    std::string ConfigServiceDescription;
    std::string ConfigServiceDisplayName;
    std::string ConfigServiceListenAddress;
    int ConfigServiceMaxConnections = 0;
    std::string RemoteConnectionCommunicationProtocol;
    std::string RemoteConnectionHostName;
    int RemoteConnectionPort = 0;
    int RemoteConnectionBuferKBSize = 0;
    std::string RemoteConnectionConnectTimeout;
    std::string RemoteConnectionCommunicationTimeout;
    std::string RemoteConnectionAccessToken;
    int LocalSettingsIntervalSync = 0;
    int LocalSettingsStoreID = 0;
    std::string LocalSettingsRegister;
    bool SQLDebug = false;
    int RecordsToBatchInsert = 0;
    bool RestartService = false;
    TDateTime RestartServiceTime = 0;
    TDateTime LastRestarted = 0;
  };

  template <class T>
  T Get(T Values::*field) const {
    std::lock_guard lock(values_mutex_);
    return values_.*field;
  }
  //! Writes `text` under the property's key, then stores `value` (a failed write leaves
  //! the old value in place).
  template <class T>
  void Put(T Values::*field, T value, std::string_view propertyName, std::string_view text) {
    SetValue(propertyName, text);
    std::lock_guard lock(values_mutex_);
    values_.*field = std::move(value);
  }

  //! The token as stored in the file, made clear.
  std::string ClearAccessToken(const std::string& stored) const;

  const TCryptoServices& crypto_;
  mutable std::mutex values_mutex_;  // guards values_
  Values values_;
};

}  // namespace zant
