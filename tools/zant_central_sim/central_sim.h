#pragma once
// TCentralSim: the central server simulator as one object: its database, credentials,
// packets, update files, fault plan, the central and administration methods, and the
// HTTP server that serves them with Basic authentication.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zant::sim {

struct TCentralSimOptions {
  std::string Address = "127.0.0.1";
  std::uint16_t Port = 0;  //!< 0 picks a free port
  std::string DatabaseFile;
  bool Demo = false;                                //!< load the demo data set (the database must hold no store yet)
  std::vector<std::pair<int, std::string>> Stores;  //!< store number and access token
  std::string AdminToken;                           //!< empty: administration refused
  std::filesystem::path UpdatesFolder;              //!< empty: none served
  bool Verbose = false;                             //!< log every call, not only failures
  std::function<void(const std::string&)> Log;      //!< one line; none: silent
};

class TCentralSim {
 public:
  //! Opens the database (installing the schema), stores the tokens and, with Demo, loads
  //! the demo data set when the database holds no store yet. Throws on any failure.
  explicit TCentralSim(TCentralSimOptions options);
  ~TCentralSim();
  TCentralSim(const TCentralSim&) = delete;
  TCentralSim& operator=(const TCentralSim&) = delete;

  //! Starts serving. Throws Exception when the address cannot be bound.
  void Start();
  void Stop();
  std::uint16_t Port() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

//! Parses "ID:TOKEN" (TOKEN may be "@FILE", see SecretArgument). Throws Exception when the
//! text is not of that form.
std::pair<int, std::string> ParseStoreArgument(const std::string& text);

}  // namespace zant::sim
