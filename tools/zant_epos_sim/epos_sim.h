#pragma once
// The e-POS gateway simulator: answers the settings, generate, confirm and cancel messages
// over the gateway's TCP framing, issues consecutive folios per document type, returns a
// stamp as text or as the name of a file it writes, records every request, and can be told
// to misbehave (see README.md).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zant::sim {

//! How the simulator answers the requests after a "SIM" control message.
struct TEPOSBehaviour {
  std::string Mode = "normal";  //!< normal code late trickle silent close unframed garbage short
  int Argument = 0;             //!< the code, or the delay in ms
};

struct TEPOSSimOptions {
  std::string Address = "127.0.0.1";
  std::uint16_t Port = 0;
  bool Peru = false;               //!< field layout of the messages: Peru or Chile
  std::filesystem::path Folder;    //!< where stamp files go; empty: the stamp is sent as text
  std::filesystem::path Requests;  //!< every request appended as one line; empty: not kept
  std::function<void(const std::string&)> Log;
};

class TEPOSSim {
 public:
  explicit TEPOSSim(TEPOSSimOptions options);
  ~TEPOSSim();
  TEPOSSim(const TEPOSSim&) = delete;
  TEPOSSim& operator=(const TEPOSSim&) = delete;

  //! Binds and starts accepting on a thread of its own. Throws on a bind failure.
  void Start();
  //! Stops accepting, ends every connection and joins the threads.
  void Stop();
  std::uint16_t Port() const;

  //! The answer payload (without framing) to one request; also what the tests of the
  //! simulator check. Updates folios and the behaviour.
  std::string Answer(const std::vector<std::string>& fields);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

//! One request as its record line: fields joined by TAB, with backslash, CR and LF escaped.
std::string RequestLine(const std::vector<std::string>& fields);

}  // namespace zant::sim
