#include "app/systemd_unit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "common/exception.h"
#include "common/io_error.h"
#include "sync/sync.h"

namespace zant {

namespace {

constexpr const char* kDefaultUnitFolder = "/etc/systemd/system";

bool IsControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

//! "%" starts a specifier in unit files; "%%" is a literal one.
std::string EscapeSpecifiers(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

//! One line: control characters become blanks, and a trailing backslash (a line
//! continuation) is dropped.
std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) out += IsControl(c) ? ' ' : c;
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return EscapeSpecifiers(out);
}

//! One command-line word in double quotes, with the escapes ExecStart reads.
std::string QuotedArgument(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += IsControl(c) ? ' ' : c;
  }
  return EscapeSpecifiers(out + "\"");
}

[[noreturn]] void ThrowNotWritable(const std::filesystem::path& folder, const std::string& what, int error) {
  ThrowIoError("Cannot " + what + " in the folder " + folder.string(), error);
}

// Home folders are hidden from the service unless its own folder lies in one; then they are
// read-only and ReadWritePaths opens that folder alone.
const char* ProtectHome(std::string_view home) {
  for (std::string_view root : {"/home/", "/root/", "/run/user/"})
    if (home.starts_with(root)) return "read-only";
  return "yes";
}

// An account of its own keeps only the right to bind a port below 1024 (the workstations'
// port may be one).
std::string AccountLines(const TSystemdUnit& unit) {
  std::string lines;
  if (!unit.User.empty())
    lines += "User=" + OneLine(unit.User) +
             "\nCapabilityBoundingSet=CAP_NET_BIND_SERVICE\nAmbientCapabilities=CAP_NET_BIND_SERVICE\n";
  if (!unit.Group.empty()) lines += "Group=" + OneLine(unit.Group) + "\n";
  return lines;
}

std::string SandboxLines(const TSystemdUnit& unit) {
  return std::string("UMask=0027\n") +
         "NoNewPrivileges=yes\n"
         "PrivateTmp=yes\n"
         "ProtectSystem=strict\n"
         "ReadWritePaths=" +
         QuotedArgument(unit.Home) + "\nProtectHome=" + ProtectHome(unit.Home) +
         "\n"
         // A network service over a database: no devices, kernel knobs, namespaces or
         // foreign system calls. Netlink lists the host's addresses; Unix sockets reach a
         // local database server.
         "PrivateDevices=yes\n"
         "ProtectKernelTunables=yes\n"
         "ProtectKernelModules=yes\n"
         "ProtectKernelLogs=yes\n"
         "ProtectControlGroups=yes\n"
         "ProtectClock=yes\n"
         "ProtectHostname=yes\n"
         "RestrictNamespaces=yes\n"
         "RestrictRealtime=yes\n"
         "RestrictSUIDSGID=yes\n"
         "LockPersonality=yes\n"
         "SystemCallArchitectures=native\n"
         "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK\n";
}

}  // namespace

std::string SystemdUnitText(const TSystemdUnit& unit) {
  return "[Unit]\n"
         "Description=" +
         OneLine(unit.Description) +
         "\n"
         "After=network-online.target\n"
         "Wants=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" +
         QuotedArgument(unit.Executable) + " --home " + QuotedArgument(unit.Home) +
         "\n"
         "Restart=on-failure\n"
         // One descriptor per workstation connection; the service raises its soft limit to this.
         "LimitNOFILE=65536\n"
         // A registration conflict ends the process on purpose: do not restart into it.
         "RestartPreventExitStatus=" +
         std::to_string(kRegistrationConflictExitCode) +
         "\n"
         // The updater started for a restart must outlive the service's stop.
         "KillMode=process\n" +
         AccountLines(unit) + SandboxLines(unit) +
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

std::filesystem::path SystemdUnitFolder() {
  const char* folder = std::getenv("ZANT_SYSTEMD_DIR");
  return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path(kDefaultUnitFolder);
}

std::filesystem::path SystemdUnitPath(const std::filesystem::path& folder, const std::string& name) {
  bool usable = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
  for (char c : name) usable = usable && !IsControl(c);
  if (!usable) throw EConfigError("The service name \"" + OneLine(name) + "\" cannot name a systemd unit");
  return folder / (name + ".service");
}

std::filesystem::path InstallSystemdUnit(const std::filesystem::path& folder, const TSystemdUnit& unit) {
  const std::filesystem::path path = SystemdUnitPath(folder, unit.Name);
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) ThrowNotWritable(folder, "write the service unit " + path.filename().string(), errno);
    out << SystemdUnitText(unit);
    out.close();
    if (!out) ThrowNotWritable(folder, "write the service unit " + path.filename().string(), errno);
  }
  ::chmod(temporary.c_str(), 0644);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    ThrowNotWritable(folder, "write the service unit " + path.filename().string(), error);
  }
  return path;
}

bool UninstallSystemdUnit(const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path path = SystemdUnitPath(folder, name);
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  ThrowNotWritable(folder, "remove the service unit " + path.filename().string(), errno);
}

}  // namespace zant
