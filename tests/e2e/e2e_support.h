#pragma once
// Small helpers of the end-to-end scenarios that the store + central pair does not cover:
// searching a program folder for a secret, an environment variable changed for a while,
// a free loopback port, the children of a process, and the columns of a packet answer.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/temp_folder.h"

namespace zant::test {

//! The values of the column `name` of a packet answer, one per row. Throws
//! std::out_of_range when the packet has no such column.
inline std::vector<boost::json::value> PacketColumn(const boost::json::value& packet, const std::string& name) {
  const boost::json::array& fields = packet.at("fields").as_array();
  std::size_t index = 0;
  while (index < fields.size() && fields[index].at("name").as_string() != name) ++index;
  if (index == fields.size()) throw std::out_of_range("the packet has no column " + name);
  std::vector<boost::json::value> values;
  for (const auto& row : packet.at("rows").as_array()) values.push_back(row.as_array().at(index));
  return values;
}

//! Every regular file under `folder` whose bytes hold `text`.
inline std::vector<std::filesystem::path> FilesContaining(const std::filesystem::path& folder,
                                                          const std::string& text) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && ReadFile(it->path()).find(text) != std::string::npos) found.push_back(it->path());
  }
  return found;
}

//! Sets an environment variable of this process until the object goes, then restores it
//! (and the time zone, when that was the variable). For set-up code only: no other thread
//! may read the environment meanwhile.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
    ::tzset();
  }
  ~ScopedEnvironment() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
    ::tzset();
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

//! A POSIX time zone text whose offset from UTC lies 10 hours away from this process's
//! current one, so that two clocks read in the two zones cannot be mistaken for each other.
inline std::string DistantTimeZone() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const long hours = local.tm_gmtoff / 3600;
  const long distant = hours >= 0 ? hours - 10 : hours + 10;
  // POSIX counts the offset westwards: UTC+9 is "XST-9".
  return "XST" + std::to_string(-distant);
}

//! A loopback port that was free a moment ago.
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(addr.sin_port);
}

//! The state letter of a process ('R', 'S', 'Z', ...); nullopt when it does not exist.
inline std::optional<char> ProcessState(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat[close + 2];
}

//! Whether a process runs (a zombie waiting for its parent does not).
inline bool ProcessAlive(pid_t pid) {
  const auto state = ProcessState(pid);
  return state && *state != 'Z';
}

//! The processes whose parent is `parent`.
inline std::vector<pid_t> ChildProcesses(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After ")": " S PPID ...".
    if (std::atoi(stat.c_str() + close + 4) == parent) children.push_back(std::stoi(name));
  }
  return children;
}

}  // namespace zant::test
