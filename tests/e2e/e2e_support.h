#pragma once
// Small helpers of the end-to-end scenarios that the store + central pair does not cover:
// searching a program folder for a secret, an environment variable changed for a while, a
// distant time zone, and the columns of a packet answer.

#include <boost/json.hpp>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/file_text.h"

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

//! A packet cell as text: a string as it is, any other value as its JSON.
inline std::string CellText(const boost::json::value& cell) {
  return cell.is_string() ? std::string(cell.as_string()) : boost::json::serialize(cell);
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

}  // namespace zant::test
