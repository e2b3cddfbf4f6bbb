/*
 * Assembles the simulator from its parts and wires them together. Parts builds the database, the
 * credential, packet and update-file stores that share it, the context handed to method handlers,
 * and the dispatcher and HTTP server that serve the registry. The constructor seeds the tokens,
 * loads the demo data when asked, registers the central and administration methods, and then
 * installs the hooks that log failed calls and authenticate each request, recording the caller for
 * handlers to read. Start and Stop only forward to the server.
 */
#include "central_sim.h"

#include "admin_methods.h"
#include "central_methods.h"
#include "common/exception.h"
#include "common/text.h"
#include "demo_data.h"
#include "server/dispatcher.h"
#include "server/http_server.h"

namespace zant::sim {

struct TCentralSim::Parts {
  explicit Parts(const TCentralSimOptions& o)
      : options(o),
        db(o.DatabaseFile),
        credentials(db),
        packets(db),
        updates(db, o.UpdatesFolder),
        context{db, credentials, packets, updates, faults, requests, o.Log, o.Verbose},
        dispatcher(registry),
        server(dispatcher,
               HttpServerOptions{.Address = o.Address, .Port = o.Port, .AnswerFilter = TFaultPlan::CutMarkedAnswer}) {}

  // With no Log callback in the options, nothing is written.
  void Log(const std::string& line) const {
    if (options.Log) options.Log(line);
  }

  // Declaration order is construction order. db comes before the stores that take it, faults and
  // requests come before context, and registry comes before dispatcher, which comes before server.
  TCentralSimOptions options;
  TCentralDatabase db;
  TCredentials credentials;
  TPacketStore packets;
  TUpdateFiles updates;
  TFaultPlan faults;
  TAsyncRequests requests;
  TSimContext context;
  MethodRegistry registry;
  Dispatcher dispatcher;
  HttpServer server;
};

namespace {

// An admin caller has no store number. A store caller reads, for example, "store 7".
std::string CallerText(const TCaller& caller) {
  return caller.Admin ? std::string("admin") : "store " + std::to_string(caller.StoreID);
}

}  // namespace

TCentralSim::TCentralSim(TCentralSimOptions options) : parts_(std::make_unique<Parts>(options)) {
  Parts& p = *parts_;
  for (const auto& [storeID, token] : p.options.Stores) p.credentials.SetStoreToken(storeID, token);
  p.credentials.SetAdminToken(p.options.AdminToken);
  // Demo data is loaded only into an empty database, so reopening a file that already holds a
  // store adds nothing.
  if (p.options.Demo && p.db.IsEmpty()) {
    LoadDemoData(p.db, p.packets);
    p.Log("demo data set loaded for store " + std::to_string(kDemoStoreID));
  }
  RegisterCentralMethods(p.registry, p.context);
  RegisterAdminMethods(p.registry, p.context);
  // The callbacks hold a reference to Parts, which lives as long as the simulator. The destructor
  // stops the server before parts_ is released.
  p.dispatcher.OnError = [&p](const std::exception& e) {
    p.Log(CallerText(CurrentCaller()) + ": call failed: " + e.what());
  };
  p.server.Authenticator = [&p](const std::string& user, const std::string& password) {
    const auto caller = p.credentials.Authenticate(user, password);
    if (!caller) {
      p.Log("credentials of user \"" + user + "\" rejected");
      return false;
    }
    // This records the authenticated caller for the current thread, where handlers and OnError
    // read it through CurrentCaller.
    SetCurrentCaller(*caller);
    return true;
  };
}

TCentralSim::~TCentralSim() {
  Stop();
}

void TCentralSim::Start() {
  parts_->server.Start();
}

void TCentralSim::Stop() {
  parts_->server.Stop();
}

std::uint16_t TCentralSim::Port() const {
  return parts_->server.Port();
}

// "12:abc" gives {12, "abc"}. Missing colon, "0:x", ":x" and "12:" are all refused. A token of
// "@path" is read from that file by SecretArgument.
std::pair<int, std::string> ParseStoreArgument(const std::string& text) {
  const std::size_t colon = text.find(':');
  std::int64_t storeID = 0;
  if (colon == std::string::npos || !TryStrToInt64(text.substr(0, colon), storeID) || storeID < 1 ||
      storeID > INT32_MAX || colon + 1 == text.size())
    throw Exception("A store is given as ID:TOKEN (or ID:@FILE), with ID 1 or more");
  return {static_cast<int>(storeID), SecretArgument(text.substr(colon + 1))};
}

}  // namespace zant::sim
