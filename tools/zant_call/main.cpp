// zant-call: sends one remote method call to a server and prints its result as JSON.
//
//   zant-call [--url URL] [--user U --password P] [--rid STORE,MACHINE,USER] METHOD [JSON-PARAM ...]
//
// Exit status 0 with the result on standard output; 1 with the error text on standard
// error when the call fails (JSON-RPC error, HTTP error, no connection, bad arguments).

#include <curl/curl.h>

#include <CLI/CLI.hpp>
#include <boost/json.hpp>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/dataset.h"
#include "common/dataset_builders.h"
#include "common/exception.h"
#include "common/packet_codec.h"

namespace zant {
namespace {

namespace json = boost::json;

constexpr const char* kDefaultUrl = "http://127.0.0.1:21400/rpc";  // the demo's port
// When --user is given without --password, main reads the password from this environment variable
// instead.
constexpr const char* kPasswordVariable = "ZANT_CALL_PASSWORD";

// Filled by CLI11 in main, then read by RequestBody and Post.
struct Options {
  std::string Url = kDefaultUrl;
  std::string User;
  std::string Password;
  std::string Rid;
  long TimeoutSeconds = 60;
  std::string Method;
  std::vector<std::string> Params;
};

//! "STORE,MACHINE,USER" → a one-row request-info packet.
json::value RidPacket(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  // getline yields no empty trailing part. Example: "1,POS1,7" gives three parts, but "1,POS1,"
  // gives only two and is refused.
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  if (parts.size() != 3) throw Exception("--rid expects STORE,MACHINE,USER");
  int store = 0;
  int user = 0;
  try {
    store = std::stoi(parts[0]);
    user = std::stoi(parts[2]);
  } catch (const std::exception&) {
    throw Exception("--rid: STORE and USER must be integers");
  }
  DataSet rid = CreateRIDDataSet();
  // The cells follow the column order of CreateRIDDataSet: the store, the machine text and the
  // user go in their slots, and the row is marked Inserted.
  rid.AppendRow({"", store, parts[1], user, Variant::Null(), ""}, UpdateStatus::Inserted);
  return PacketToJson(rid);
}

std::string RequestBody(const Options& o) {
  json::array params;
  // The RID packet goes first, where the server looks for a RID parameter.
  if (!o.Rid.empty()) params.push_back(RidPacket(o.Rid));
  for (std::size_t i = 0; i < o.Params.size(); ++i) {
    try {
      params.push_back(ParseJson(o.Params[i]));
    } catch (const std::exception& e) {
      // The number counts only the JSON arguments, from 1, and leaves out the RID. Example: a bad
      // third argument gives "Parameter 3: …".
      throw Exception("Parameter " + std::to_string(i + 1) + ": " + e.what());
    }
  }
  // The id is always 1, since each run sends a single call.
  return SerializeJson(json::object{{"jsonrpc", "2.0"}, {"id", 1}, {"method", o.Method}, {"params", params}});
}

struct HttpAnswer {
  long Status = 0;
  std::string Body;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  // Returning any count other than size*count would make libcurl abort the transfer.
  return size * count;
}

HttpAnswer Post(const Options& o, const std::string& body) {
  // The unique_ptr frees the handle on every exit, including the throws below.
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw Exception("Cannot initialise libcurl");
  curl_slist* raw_headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // An empty "Expect:" stops libcurl from sending Expect: 100-continue with larger bodies, so the
  // body goes out without waiting for the server.
  raw_headers = curl_slist_append(raw_headers, "Expect:");
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw_headers, curl_slist_free_all);

  HttpAnswer answer;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, o.Url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // libcurl does not copy POSTFIELDS, so `body` must live until perform returns; the caller's
  // reference ensures that. The explicit size means the body is never measured with strlen.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // NOSIGNAL keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The default of 60 seconds becomes 60000 ms, a limit on the whole transfer.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, o.TimeoutSeconds * 1000);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.Body);
  if (!o.User.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERNAME, o.User.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, o.Password.c_str());
  }
  // Only transport failures throw here. An HTTP error status still returns an answer, and ResultOf
  // judges it.
  if (const CURLcode rc = curl_easy_perform(h); rc != CURLE_OK) throw Exception(o.Url + ": " + curl_easy_strerror(rc));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.Status);
  return answer;
}

//! The result's JSON text; throws Exception with the server's error text.
std::string ResultOf(const HttpAnswer& answer) {
  std::optional<json::value> doc;
  try {
    // A body that is not JSON is ignored here, so it reaches the HTTP error branch below as raw
    // text.
    doc = ParseJson(answer.Body);
  } catch (const std::exception&) {
  }
  const json::object* o = doc ? doc->if_object() : nullptr;
  // A JSON-RPC error is reported whatever the HTTP status. Its message is used when it is a
  // string; otherwise the whole error object is printed as JSON.
  if (o && o->contains("error")) {
    const json::value& error = o->at("error");
    const json::value* message = error.is_object() ? error.as_object().if_contains("message") : nullptr;
    throw Exception(message && message->is_string() ? std::string(message->get_string()) : SerializeJson(error));
  }
  // Example: status 500 with body "oops" gives "HTTP 500: oops". A 200 answer without "result"
  // fails the same way.
  if (answer.Status != 200 || !o || !o->contains("result"))
    throw Exception("HTTP " + std::to_string(answer.Status) + ": " + answer.Body);
  return SerializeJson(o->at("result"));
}

int Run(const Options& o) {
  try {
    // Exceptions from building the request, from the transport and from the answer all end here as
    // exit status 1.
    std::cout << ResultOf(Post(o, RequestBody(o))) << '\n';
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}

}  // namespace
}  // namespace zant

int main(int argc, char** argv) {
  zant::Options o;
  CLI::App app{
      "zant-call [--url URL] [--user U --password P] [--rid STORE,MACHINE,USER] METHOD [JSON-PARAM ...]\n"
      "Sends one remote method call and prints its result as JSON. Exit status 1 with the\n"
      "error text on standard error when the call fails. The default URL is the local\n"
      "server's default port on this machine."};
  app.add_option("--url", o.Url, "Endpoint of the server")->capture_default_str();
  app.add_option("--user", o.User, "User for HTTP Basic authentication");
  app.add_option("--password", o.Password,
                 std::string("Password for --user (default: the environment variable ") + zant::kPasswordVariable +
                     ", which keeps it out of the process list)");
  app.add_option("--rid", o.Rid, "Put a request-info packet first: STORE,MACHINE,USER");
  app.add_option("--timeout", o.TimeoutSeconds, "Seconds to wait for the answer")->capture_default_str();
  app.add_option("METHOD", o.Method, "Remote method name")->required();
  // The parameters are taken from the arguments CLI11 leaves over: declared as a vector
  // option, a JSON array argument would be split at its commas.
  app.allow_extras();
  app.footer("PARAMS: each one JSON value (\"text\", 12, -1.5, true, null, [...], {...}).");
  try {
    app.parse(argc, argv);
    for (const std::string& arg : app.remaining()) {
      // An undeclared long option goes through the same ParseError path as CLI11's own errors,
      // instead of being sent as a parameter.
      if (arg.starts_with("--")) throw CLI::ExtrasError({arg});  // no JSON value starts so
      o.Params.push_back(arg);
    }
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    // app.exit prints the help or the error. It returns 0 for --help, and any other code becomes
    // 1, the documented failure status.
    return rc == 0 ? 0 : 1;
  }
  // An explicit --password takes precedence; the environment is read only when a user is set.
  if (!o.User.empty() && o.Password.empty())
    if (const char* password = std::getenv(zant::kPasswordVariable)) o.Password = password;
  // Global init comes before any easy handle is made, and cleanup comes after Run has finished.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int rc = zant::Run(o);
  curl_global_cleanup();
  return rc;
}
