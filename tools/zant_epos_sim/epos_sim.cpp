/*
 * Runs a TCP server that imitates the EPOS server for tests; each connection carries one request,
 * answered on its own worker thread and then closed. A request is read up to its end marker and
 * unwrapped into fields. It is then appended to the optional requests file and answered by Answer,
 * which issues folios per document type and confirms or cancels folios it issued. A "SIM mode"
 * control message sets a shared behaviour that makes later answers late, byte by byte, unframed,
 * garbage, short, missing or an error code. State shared by workers sits behind one mutex. Stop
 * sets the stopping flag, shuts down the listener and every connection, and joins all threads.
 */
#include "epos_sim.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <fstream>
#include <list>
#include <stdexcept>

#include "common/code_page.h"
#include "etax/epos_message.h"

namespace zant::sim {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Applied as SO_RCVTIMEO in whole seconds, so 10000 gives 10 s.
constexpr int kRequestReadTimeoutMs = 10000;
const std::string kOkText = "Operación Exitosa";

// Wraps a payload in the STX and ETX bytes; "unframed" mode sends the payload without them.
std::string Framed(const std::string& payload) {
  return std::string(1, kEPOSStx) + payload + std::string(1, kEPOSEtx);
}

//! The document type a Chilean document text names in its header record ("FH|<TD>|").
int ChileTD(const std::string& text) {
  // "FH|33|..." gives 33, because stoi stops at the next bar. A text with no "FH|", or with no
  // number after it, gives 0, which Generate refuses.
  const std::size_t fh = text.find("FH|");
  if (fh == std::string::npos) return 0;
  try {
    return std::stoi(text.substr(fh + 3));
  } catch (const std::exception&) {
    return 0;
  }
}

// Text that is not a number gives 0 instead of throwing; "39abc" gives 39.
int ToInt(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

// Joins fields with tabs and escapes backslash, newline and carriage return, so each request stays
// on one line of the requests file. A newline inside a field is written as backslash-n, and a
// literal backslash is doubled so the two stay distinguishable.
std::string RequestLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    for (const char c : fields[i]) {
      if (c == '\\')
        line += "\\\\";
      else if (c == '\n')
        line += "\\n";
      else if (c == '\r')
        line += "\\r";
      else
        line += c;
    }
  }
  return line;
}

struct TEPOSSim::TImpl {
  // The acceptor is tied to io here but is opened and bound only in Start.
  explicit TImpl(TEPOSSimOptions o) : options(std::move(o)), acceptor(io) {}

  TEPOSSimOptions options;
  CodePage codePage;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::thread acceptThread;
  std::atomic<bool> stopping{false};

  std::mutex mutex;  // protects everything below
  TEPOSBehaviour behaviour;
  // The last folio per document type. operator[] starts a new type at 0, so its first folio is 1.
  std::map<int, int> nextFolio;
  // Pairs of (type, folio) that were issued and not cancelled; confirm and cancel look them up
  // here.
  std::set<std::pair<int, std::string>> issued;
  // Holds every connection's socket so Stop can shut them all down; entries stay until the
  // simulator is destroyed.
  std::list<std::shared_ptr<tcp::socket>> sockets;
  std::list<std::thread> workers;

  void Log(const std::string& line) const {
    if (options.Log) options.Log(line);
  }

  void Record(const std::vector<std::string>& fields) {
    if (options.Requests.empty()) return;
    // Opens the file again for each request and appends one line; control messages never reach
    // here.
    std::ofstream out(options.Requests, std::ios::app | std::ios::binary);
    out << RequestLine(fields) << '\n';
  }

  //! Sleeps `ms`, ending early when the simulator stops. False when it stopped.
  bool Pause(int ms) const {
    // Polls every 10 ms, so Stop ends a late or trickle answer within about 10 ms.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (stopping) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stopping;
  }

  // Builds a fixed TED block holding the type and folio. With a folder, it writes the block to a
  // file and answers that file's path instead of the XML: type 33, folio 5 gives TED_33_5.xml.
  std::string Stamp(int td, const std::string& folio) const {
    const std::string ted = "<TED version=\"1.0\"><DD><TD>" + std::to_string(td) + "</TD><F>" + folio +
                            "</F><FRMA algoritmo=\"SHA1withRSA\">c2ltdWxhZG8=</FRMA></DD></TED>";
    if (options.Folder.empty()) return ted;
    const std::filesystem::path file = options.Folder / ("TED_" + std::to_string(td) + "_" + folio + ".xml");
    std::ofstream(file, std::ios::binary) << ted;
    return file.string();
  }

  std::string Error(int code, const std::string& text) const { return std::to_string(code) + "\t" + text; }

  std::string Control(const std::vector<std::string>& fields) {
    // "SIM, mode, late, 500" sets Mode "late" with Argument 500; without a fourth field the
    // argument is 0. Runs with the mutex held by Answer.
    if (fields.size() >= 3 && fields[1] == "mode") {
      behaviour = {fields[2], fields.size() >= 4 ? ToInt(fields[3]) : 0};
      Log("behaviour " + behaviour.Mode + " " + std::to_string(behaviour.Argument));
      return "0\tOK";
    }
    return Error(1, "Mensaje de control desconocido");
  }

  std::string Generate(const std::vector<std::string>& fields) {
    // Peru requests need six fields and carry the type in field 4; other requests need five and
    // take the type from the document text in field 2.
    const std::size_t needed = options.Peru ? 6 : 5;
    if (fields.size() < needed) return Error(2, "Mensaje incompleto");
    const int td = options.Peru ? ToInt(fields[4]) : ChileTD(fields[2]);
    if (td == 0) return Error(5, "Tipo de documento no reconocido");
    // Pre-increment: the first document of type 33 gets folio "1", the next gets "2".
    const std::string folio = std::to_string(++nextFolio[td]);
    issued.insert({td, folio});
    return "0\t" + kOkText + "\t" + folio + "\t" + Stamp(td, folio);
  }

  std::string ConfirmOrCancel(const std::vector<std::string>& fields, bool cancel) {
    const std::size_t needed = options.Peru ? 6 : 5;
    if (fields.size() < needed) return Error(2, "Mensaje incompleto");
    // The type and folio are the last two required fields: fields 3 and 4, or 4 and 5 for Peru.
    const int td = ToInt(fields[needed - 2]);
    const std::string& folio = fields[needed - 1];
    const auto found = issued.find({td, folio});
    if (found == issued.end()) return Error(14, "Folio " + folio + " no emitido");
    // Cancelling removes the pair, so a later confirm or cancel of it gets code 14; confirming
    // leaves the pair in place.
    if (cancel) issued.erase(found);
    return "0\t" + kOkText;
  }

  std::string Answer(const std::vector<std::string>& fields) {
    // Takes the mutex, so Control, Generate and ConfirmOrCancel always run under it; this is also
    // the entry TEPOSSim::Answer uses without a socket.
    std::lock_guard lock(mutex);
    if (fields.empty()) return Error(2, "Mensaje vacío");
    if (fields[0] == "SIM") return Control(fields);
    // Message 1 only checks that it has at least five fields and issues nothing.
    if (fields[0] == "1") return fields.size() >= 5 ? "0\t" + kOkText : Error(2, "Mensaje incompleto");
    if (fields[0] == "2") return Generate(fields);
    if (fields[0] == "3") return ConfirmOrCancel(fields, false);
    if (fields[0] == "4") return ConfirmOrCancel(fields, true);
    return Error(1, "Código de mensaje " + fields[0] + " no soportado");
  }

  //! The request bytes up to the end marker, or what arrived before the peer closed.
  std::string ReadRequest(tcp::socket& socket) const {
    // The timeout makes a stalled read_some return an error, which ends the loop with whatever
    // arrived.
    timeval timeout{kRequestReadTimeoutMs / 1000, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string request;
    char chunk[4096];
    // Keeps reading until the end marker appears anywhere in the data; bytes after it in the same
    // chunk stay in the request.
    while (request.find(kEPOSRequestEnd) == std::string::npos) {
      boost::system::error_code ec;
      const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
      // Appends before checking ec, so bytes that arrived together with an error or end of stream
      // are kept.
      request.append(chunk, n);
      if (ec) break;
    }
    return request;
  }

  void Send(tcp::socket& socket, const std::string& bytes) {
    // Write errors are ignored, since the worker closes the socket after Serve in any case.
    boost::system::error_code ignored;
    asio::write(socket, asio::buffer(bytes), ignored);
  }

  void Serve(const std::shared_ptr<tcp::socket>& socket) {
    const std::string request = ReadRequest(*socket);
    const auto fields = UnwrapEPOSRequest(request, codePage);
    // When unwrapping fails, the client gets a framed code 2 and the request is not recorded.
    if (!fields) {
      Log("malformed request of " + std::to_string(request.size()) + " bytes");
      Send(*socket, Framed(Error(2, "Mensaje incompleto")));
      return;
    }
    // Control messages are never recorded and always answered normally, so a test can leave any
    // mode by sending "SIM mode normal".
    const bool control = !fields->empty() && fields->front() == "SIM";
    if (!control) Record(*fields);
    TEPOSBehaviour now;
    {
      std::lock_guard lock(mutex);
      // Copied under the lock, so a mode change made while this request is being served does not
      // affect it.
      now = behaviour;
    }
    if (control || now.Mode == "normal") return Send(*socket, Framed(Answer(*fields)));
    Log("misbehaving: " + now.Mode);
    // Answer is not called, so no folio is issued.
    if (now.Mode == "code") return Send(*socket, Framed(Error(now.Argument, "Falla simulada del servidor")));
    if (now.Mode == "late") {
      // Answer runs only after the pause, so a folio is issued only when it is sent; if Stop comes
      // during the pause, nothing is sent.
      if (Pause(now.Argument)) Send(*socket, Framed(Answer(*fields)));
      return;
    }
    if (now.Mode == "trickle") {
      // The framed answer is built once, and each byte is sent after its own pause: 40 bytes at 50
      // ms take about 2 s. A failed write ends the answer.
      for (const char byte : Framed(Answer(*fields))) {
        if (!Pause(now.Argument)) return;
        boost::system::error_code ec;
        asio::write(*socket, asio::buffer(&byte, 1), ec);
        if (ec) return;
      }
      return;
    }
    if (now.Mode == "silent") {
      char byte;
      boost::system::error_code ec;
      // The receive timeout from ReadRequest shows up as would_block or try_again and is cleared.
      // The loop therefore waits until the client closes, another error occurs or Stop shuts the
      // socket down.
      while (!stopping && !ec) {
        socket->read_some(asio::buffer(&byte, 1), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) ec = {};
      }
      return;
    }
    // Closes without answering, and Answer is never called.
    if (now.Mode == "close") return;
    if (now.Mode == "unframed") return Send(*socket, Answer(*fields));
    // Sixteen fixed bytes with no framing; the length is given explicitly because the bytes
    // include a NUL.
    if (now.Mode == "garbage") return Send(*socket, std::string("\x01\xff\xfe\x7f\x80\x9d\x1b[2J\xc3(\x00zz", 16));
    // A framed success with no folio or stamp fields.
    if (now.Mode == "short") return Send(*socket, Framed("0\t" + kOkText));
    // A mode name not handled above gets a framed code 3.
    Send(*socket, Framed(Error(3, "Modo de simulación desconocido: " + now.Mode)));
  }

  void AcceptLoop() {
    while (!stopping) {
      // The socket is shared with its worker and with the sockets list, so Stop can shut it down
      // while the worker is using it.
      auto socket = std::make_shared<tcp::socket>(io);
      boost::system::error_code ec;
      acceptor.accept(*socket, ec);
      // Accept errors are retried while running; once stopping is set, the loop exits.
      if (ec) {
        if (stopping) return;
        continue;
      }
      // The lock is held while the socket and its worker are added, so Stop's swap sees both or
      // neither.
      std::lock_guard lock(mutex);
      sockets.push_back(socket);
      // Each worker closes its own socket after Serve; Stop joins it.
      workers.emplace_back([this, socket] {
        Serve(socket);
        boost::system::error_code ignored;
        socket->shutdown(tcp::socket::shutdown_both, ignored);
        socket->close(ignored);
      });
    }
  }
};

TEPOSSim::TEPOSSim(TEPOSSimOptions options) : impl_(std::make_unique<TImpl>(std::move(options))) {}

TEPOSSim::~TEPOSSim() {
  Stop();
}

void TEPOSSim::Start() {
  // A port of 0 lets the operating system choose one, which Port reads back.
  const tcp::endpoint endpoint(asio::ip::make_address(impl_->options.Address), impl_->options.Port);
  impl_->acceptor.open(endpoint.protocol());
  // reuse_address lets a test bind the same port again right after a previous simulator closed it.
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Start returns once the acceptor listens, so connections can be made at once; accepting runs on
  // its own thread.
  impl_->acceptThread = std::thread([this] { impl_->AcceptLoop(); });
}

void TEPOSSim::Stop() {
  // exchange lets only the first call go on, so the destructor's call after an explicit Stop
  // returns here; a null impl_ also returns.
  if (!impl_ || impl_->stopping.exchange(true)) return;
  boost::system::error_code ignored;
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
  impl_->acceptor.close(ignored);
  if (impl_->acceptThread.joinable()) impl_->acceptThread.join();
  std::list<std::thread> workers;
  {
    std::lock_guard lock(impl_->mutex);
    // Shutting down every connection ends blocked reads in ReadRequest and in silent mode. The
    // workers are swapped out under the lock and joined after it is released, because Serve takes
    // the same mutex.
    for (auto& socket : impl_->sockets) ::shutdown(socket->native_handle(), SHUT_RDWR);
    workers.swap(impl_->workers);
  }
  for (std::thread& worker : workers) worker.join();
}

std::uint16_t TEPOSSim::Port() const {
  // The port actually bound, which differs from the configured one when that was 0.
  return impl_->acceptor.local_endpoint().port();
}

std::string TEPOSSim::Answer(const std::vector<std::string>& fields) {
  // Answers the fields directly, with no network, framing, recording or behaviour mode.
  return impl_->Answer(fields);
}

}  // namespace zant::sim
