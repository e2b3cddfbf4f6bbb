/*
 * Builds the connection list from the settings file. Load reads section "Connections": its
 * "Default" key names the default, and every other key is a connection name whose value holds its
 * ports. For each connection Load first enciphers the "[blank]" values of its section and saves
 * the file, and then LoadConnection deciphers Server, Database, Username and Password. Lookups go
 * through items_ in file order, by name, by port or by SSL port. ConnectionFor returns a copy made
 * under the monitor, so a caller keeps no pointer into the list.
 */
#include "service/connections.h"

#include <limits>

#include "common/exception.h"
#include "common/format_sql.h"
#include "common/text.h"
#include "service/enciphered_setting.h"
#include "service/ini_file.h"

namespace zant {

namespace {

constexpr std::string_view kConnectionsSection = "Connections";

// Same rule as the settings reader: text that is not a number, or a number outside int, gives 0.
int IntOrZero(std::string_view text) {
  std::int64_t v = 0;
  if (!TryStrToInt64(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(v);
}

bool Contains(const std::vector<int>& ports, int port) {
  for (int p : ports)
    if (p == port) return true;
  return false;
}

//! Enciphers every "[blank]" value of the section in `ini`; true when one was rewritten.
bool EncipherClearValues(TIniFile& ini, const std::string& section, const TCryptoServices& crypto) {
  bool rewritten = false;
  for (const auto& [key, value] : ini.ReadSectionValues(section)) {
    // Only values that start with the marker are rewritten: "[blank]abc" becomes the enciphered
    // form of "abc".
    if (!value.starts_with(kClearMarker)) continue;
    std::string enciphered;
    try {
      // The conversion error is replaced by one that names only the connection and key.
      enciphered = crypto.Encrypt(std::string_view(value).substr(kClearMarker.size()));
    } catch (const EConvertError&) {
      // The conversion error names the offending character of a credential: keep it out.
      throw EConfigError("The value of \"" + key + "\" in connection \"" + section +
                         "\" has a character that the configuration code page cannot hold");
    }
    ini.WriteString(section, key, enciphered);
    rewritten = true;
  }
  return rewritten;
}

}  // namespace

void TConnection::AddPorts(std::string_view ports) {
  std::vector<std::string> items = Split(ports, ',');
  if (!items.empty()) Ports.push_back(IntOrZero(items[0]));
  if (items.size() > 1) SSLPorts.push_back(IntOrZero(items[1]));
}

TDriverOption TConnection::GetDriverOption() const {
  if (SameText(Driver, "INTERBASE")) return TDriverOption::drInterbase;
  if (SameText(Driver, "MYSQL")) return TDriverOption::drMySQL;
  if (SameText(Driver, "MSSQL")) return TDriverOption::drMSSQL;
  if (SameText(Driver, "SQLITE")) return TDriverOption::drSQLite;
  return TDriverOption::drUnknow;
}

TDriverOption TConnection::SupportedDriverOption() const {
  TDriverOption option = GetDriverOption();
  if (option == TDriverOption::drInterbase) throw EConfigError("Driver Interbase deprecated");
  if (option == TDriverOption::drUnknow)
    throw EConfigError(FormatSQL("Driver \"{0}\" not supported in connection \"{1}\"", {Driver, Name}) +
                       " (known drivers: SQLite, MySQL, MSSQL)");
  return option;
}

ConnectionSettings TConnection::Settings() const {
  ConnectionSettings s;
  s.Name = Name;
  s.Driver = Driver;
  s.Server = Server;
  s.Port = Port;
  s.Database = Database;
  s.UserName = Username;
  s.Password = Password;
  return s;
}

TConnections::TConnections(const std::filesystem::path& programFolder, const std::string& iniFileName,
                           const TCryptoServices& crypto, bool installing)
    : file_name_(programFolder / iniFileName), crypto_(crypto) {
  if (!installing) Load();
}

bool TConnections::IsInstallSwitch(std::string_view firstParameter) {
  return firstParameter == "/install" || firstParameter == "/uninstall";
}

void TConnections::Load() {
  // A missing file is an error here, not an empty list, and it is checked before the lock is
  // taken.
  if (!std::filesystem::exists(file_name_)) throw EConfigError("Ini settings file not found.");
  auto lock = Lock();
  // Both are cleared so that a load replaces the list rather than adding to it.
  items_.clear();
  default_.clear();
  TIniFile ini = TIniFile::Load(file_name_);
  for (const auto& [name, value] : ini.ReadSectionValues(kConnectionsSection)) {
    if (name == "Default") {
      default_ = value;
      continue;
    }
    // A name listed in "Connections" must have a section with at least one key.
    if (ini.ReadSectionValues(name).empty()) throw EConfigError("Params not found for connection \"" + name + "\"");
    // The enciphered values are saved before LoadConnection deciphers them, so the decipher step
    // sees enciphered text and the file no longer holds the clear values.
    if (EncipherClearValues(ini, name, crypto_)) ini.Save(file_name_);
    items_.push_back(LoadConnection(ini, name, value));
  }
  // Without a "Default" key, the first connection listed becomes the default.
  if (default_.empty() && !items_.empty()) default_ = items_.front()->Name;
}

std::unique_ptr<TConnection> TConnections::LoadConnection(const TIniFile& ini, const std::string& name,
                                                          const std::string& ports) const {
  auto c = std::make_unique<TConnection>();
  c->AddPorts(ports);
  c->Name = name;
  c->Driver = ini.ReadString(name, "Driver");
  c->Port = IntOrZero(ini.ReadString(name, "Port"));
  // An empty value stays empty, and any other value that is not enciphered text throws with the
  // section and key.
  const auto decipher = [&](const char* key) { return DecipherSetting(crypto_, ini.ReadString(name, key), name, key); };
  c->Database = decipher("Database");
  c->Password = decipher("Password");
  c->Username = decipher("Username");
  c->Server = decipher("Server");
  c->ReportLoginPage = ini.ReadString(name, "ReportLoginPage");
  // Every key of the section goes into UserParams as stored, which includes Driver and the
  // credentials in their enciphered form.
  for (const auto& [key, value] : ini.ReadSectionValues(name)) c->UserParams.push_back(key + "=" + value);
  return c;
}

const TConnection* TConnections::Item(std::string_view name) const {
  // An empty name looks up the default, and the match is exact and case-sensitive.
  std::string_view wanted = name.empty() ? std::string_view(default_) : name;
  for (const auto& c : items_)
    if (c->Name == wanted) return c.get();
  return nullptr;
}

void TConnections::SetItem(std::string_view name, std::unique_ptr<TConnection> connection) {
  for (auto& c : items_)
    if (c->Name == name) {
      // Replacing in place keeps the connection's position in the list.
      c = std::move(connection);
      return;
    }
  items_.push_back(std::move(connection));
}

int TConnections::DefaultPort() const {
  const TConnection* c = Item(default_);
  return c && !c->Ports.empty() ? c->Ports.front() : 0;
}

const TConnection* TConnections::GetItemByPort(int port) const {
  for (const auto& c : items_)
    if (Contains(c->Ports, port) || Contains(c->SSLPorts, port)) return c.get();
  return nullptr;
}

// This scans every connection on its own: a port that is plain in one connection and SSL in
// another gives true here, while GetItemByPort returns the first connection that holds it.
bool TConnections::GetUseSSL(int port) const {
  for (const auto& c : items_)
    if (Contains(c->SSLPorts, port)) return true;
  return false;
}

// The mutex is re-entrant, so ConnectionFor can lock while its caller already holds Lock().
std::unique_lock<std::recursive_mutex> TConnections::Lock() const {
  return std::unique_lock(monitor_);
}

TConnection TConnections::ConnectionFor(std::string_view name) const {
  auto lock = Lock();
  if (const TConnection* c = Item(name)) return *c;
  std::string names;
  // The names are joined with commas and no spaces, for example "Main,Backup".
  for (const auto& c : items_) names += (names.empty() ? "" : ",") + c->Name;
  throw EConfigError(FormatSQL("Connection {0} NOT found IN ({1})", {std::string(name), names}));
}

}  // namespace zant
