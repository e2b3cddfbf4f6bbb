/*
 * Implements the JSON-RPC client on one libcurl easy handle. Open validates the parameters, builds
 * the URL, creates the handle and proves the credentials with a probe call. Each Call serializes a
 * request, reapplies the time-outs, posts it and decodes the answer. Transport failures become
 * ERemoteConnectionError with the endpoint in the text, while server errors and rejected
 * credentials become EServerMethodError. The Handle owns the easy handle and header list, so
 * closing only has to drop it.
 */
#include "central/rpc_client.h"

#include <curl/curl.h>

#include <array>
#include <boost/json.hpp>
#include <mutex>
#include <system_error>

#include "common/logging.h"
#include "common/packet_codec.h"
#include "common/text.h"

namespace zant {

namespace {

constexpr const char* kAuthenticationProbe = "GL_GetDateTime";

// Runs curl_global_init once per process, before the first handle is created. If the lambda
// throws, call_once leaves the flag unset, so the next client construction tries again.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw ERemoteConnectionError("libcurl could not be initialised");
  });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// An absent parameter reads as an empty string, which callers then reject or replace with a
// default.
std::string Param(const TConnectionParams& params, const char* name) {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// The protocol is trimmed and compared case-insensitively. Empty, "http" and "TCP/IP" all map to
// plain http; anything other than https is a configuration error.
std::string SchemeOf(const std::string& protocol) {
  std::string p = LowerCase(Trim(protocol));
  if (p.empty() || p == "http" || p == "tcp/ip") return "http";
  if (p == "https") return "https";
  throw EConfigError("Unsupported communication protocol '" + protocol + "'");
}

// For example, "8080" gives 8080, while "0", "65536" or "x" throw EConfigError.
int PortOf(const std::string& text) {
  std::int64_t port = 0;
  if (!TryStrToInt64(text, port) || port < 1 || port > 65535) {
    throw EConfigError("Invalid central server port '" + text + "'");
  }
  return static_cast<int>(port);
}

// A host containing a colon is bracketed, so host ::1 with port 8080 gives the endpoint
// "[::1]:8080".
std::string HostForUrl(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// This is libcurl's write callback. Returning the full byte count tells libcurl the chunk was
// consumed; any other value would make it abort the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

// The text is parsed as 64 bits first so that out-of-range values fall back instead of being
// truncated. For example, "3000000000" yields `fallback`.
int IntOrDefault(const std::string& text, int fallback) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value) || value < INT32_MIN || value > INT32_MAX) return fallback;
  return static_cast<int>(value);
}

int ParamAsInt(const TConnectionParams& params, const char* name, int fallback) {
  return IntOrDefault(Param(params, name), fallback);
}

// Groups everything bound to one easy handle. `error` is registered as libcurl's error buffer and
// `body` as its write target, so their addresses must stay fixed while the handle lives; the heap
// allocation of Handle provides that.
struct TRpcClient::Handle {
  std::unique_ptr<CURL, CurlDeleter> curl;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  std::string body;
  std::array<char, CURL_ERROR_SIZE> error{};
};

TRpcClient::TRpcClient() {
  InitCurlOnce();
}

TRpcClient::~TRpcClient() {
  Close();
}

void TRpcClient::Open() {
  // Closing first lets Open be called again on an open client. handle_ is assigned only after
  // validation, so a throw from validation or NewHandle leaves the client closed.
  Close();
  const std::string scheme = SchemeOf(Param(params_, kParamCommunicationProtocol));
  const std::string host = Trim(Param(params_, kParamHostName));
  if (host.empty()) throw EConfigError("The central server host name is empty");
  const int port = PortOf(Param(params_, kParamPort));

  // url_ must be set before NewHandle, which passes it to CURLOPT_URL. endpoint_ is kept for error
  // messages.
  endpoint_ = HostForUrl(host) + ":" + std::to_string(port);
  url_ = scheme + "://" + endpoint_ + "/rpc";
  handle_ = NewHandle();
  try {
    // The probe's result is discarded; only whether it throws matters. On any failure the
    // half-open handle is dropped and the error rethrown.
    Call(kAuthenticationProbe, {});
  } catch (...) {
    Close();
    throw;
  }
  LogText("Remote connection opened: " + url_ + " as user " + Param(params_, kParamDSAuthenticationUser),
          TLogLevel::llDataSnap);
}

std::unique_ptr<TRpcClient::Handle> TRpcClient::NewHandle() const {
  auto handle = std::make_unique<Handle>();
  handle->curl.reset(curl_easy_init());
  if (!handle->curl) throw ERemoteConnectionError("libcurl could not create a connection handle");
  // An empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting for the
  // server's reply before posting larger bodies.
  for (const char* header : {"Content-Type: application/json", "Accept: application/json", "Expect:"}) {
    curl_slist* list = curl_slist_append(handle->headers.get(), header);
    if (!list) throw ERemoteConnectionError("libcurl could not allocate a header list");
    handle->headers.release();  // `list` is the same list, one entry longer
    handle->headers.reset(list);
  }

  CURL* curl = handle->curl.get();
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // NOSIGNAL stops libcurl from using signals for its time-outs, which matters in a process with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle->headers.get());
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(curl, CURLOPT_USERNAME, Param(params_, kParamDSAuthenticationUser).c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, Param(params_, kParamDSAuthenticationPassword).c_str());
  // Peer and host verification stay on for https; over plain http these options have no effect.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &handle->body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, handle->error.data());
  // The buffer size is given in KB. For example, 64 sets a 65536-byte receive buffer; 0, negative
  // or unparsable values leave libcurl's default.
  if (const long bufferKB = ParamAsInt(params_, kParamBuferKBSize, 0); bufferKB > 0) {
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, bufferKB * 1024L);
  }
  return handle;
}

void TRpcClient::Close() noexcept {
  handle_.reset();
  url_.clear();
}

Variant TRpcClient::Call(std::string_view method, const VariantArray& params) {
  if (!handle_) throw ERemoteConnectionError("The connection to the central server is not open");
  boost::json::array jsonParams;
  jsonParams.reserve(params.size());
  for (const Variant& value : params) jsonParams.push_back(VariantToJson(value));
  // Ids rise by one per call. Close does not reset next_id_, so ids keep rising across reopenings.
  const boost::json::object request{{"jsonrpc", "2.0"},
                                    {"id", next_id_++},
                                    {"method", boost::json::string_view(method.data(), method.size())},
                                    {"params", std::move(jsonParams)}};
  ApplyTimeouts();
  return DecodeResponse(method, Post(method, SerializeJson(request)));
}

void TRpcClient::ApplyTimeouts() {
  CURL* curl = handle_->curl.get();
  const long connectMs = ParamAsInt(params_, kParamConnectTimeout, kDefaultConnectTimeoutMs);
  const long communicationMs = ParamAsInt(params_, kParamCommunicationTimeout, 0);
  // Negative values are passed as 0, which libcurl reads as its default connect time-out and as no
  // overall limit. For example, CommunicationTimeout "15000" caps the whole call at 15 s.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs > 0 ? connectMs : 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, communicationMs > 0 ? communicationMs : 0L);
}

TRpcClient::Response TRpcClient::Post(std::string_view method, const std::string& body) {
  CURL* curl = handle_->curl.get();
  // The handle is reused for every call, so the body is cleared first and the error buffer emptied
  // so that an old message cannot be reported.
  handle_->body.clear();
  handle_->error[0] = '\0';
  // POSTFIELDS does not copy, so `body` must stay alive until curl_easy_perform returns; it does,
  // because it is the caller's argument.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  const CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK) ThrowTransportError(method, result, handle_->error.data());
  Response response;
  // Any HTTP status, including 401 or 500, returns normally here; DecodeResponse judges it.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(handle_->body);
  return response;
}

void TRpcClient::ThrowTransportError(std::string_view method, int curlCode, const char* errorText) const {
  CURL* curl = handle_->curl.get();
  const auto code = static_cast<CURLcode>(curlCode);
  // Prefers the detailed text in libcurl's error buffer and falls back to the generic text for the
  // code.
  std::string detail = errorText && *errorText ? errorText : curl_easy_strerror(code);
  long osErrno = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
  curl_off_t pretransfer = 0;
  // A pretransfer time of 0 means the request was never sent, which the time-out case below uses
  // to tell a connect time-out from a slow answer.
  curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);

  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      throw ERemoteConnectionError("Unable to connect to " + endpoint_ + ": host not found");
    case CURLE_COULDNT_CONNECT:
      // For a failed connect, the OS errno, when known, supplies the message, for example
      // "Connection refused".
      if (osErrno != 0) detail = std::error_code(static_cast<int>(osErrno), std::generic_category()).message();
      throw ERemoteConnectionError("Unable to connect to " + endpoint_ + ": " + detail);
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t elapsedUs = 0;
      curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &elapsedUs);
      // libcurl reports microseconds, so 15000123 µs becomes "after 15000 ms".
      const std::string after = " after " + std::to_string(elapsedUs / 1000) + " ms";
      if (pretransfer == 0) throw ERemoteConnectionError("Unable to connect to " + endpoint_ + ": timed out" + after);
      throw ERemoteConnectionError("The central server " + endpoint_ + " did not answer in time (" +
                                   std::string(method) + " timed out" + after + ")");
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      throw ERemoteConnectionError("Secure connection to " + endpoint_ + " failed: " + detail);
    default:
      throw ERemoteConnectionError("Call of " + std::string(method) + " to " + endpoint_ + " failed: " + detail);
  }
}

// The body is inspected before the status, so a JSON-RPC error object is reported whatever the
// HTTP status is. A 401 with neither a parseable body nor an error object becomes the
// rejected-credentials error.
Variant TRpcClient::DecodeResponse(std::string_view method, const Response& response) const {
  const std::string where = " from " + endpoint_ + " to " + std::string(method);
  boost::json::value answer;
  try {
    answer = ParseJson(response.body);
  } catch (const EPacketError&) {
    // A non-JSON body with status 401 is the endpoint's bare rejection. Any other unparsable body
    // is reported as an invalid answer together with its status.
    if (response.status == 401) throw EServerMethodError(kRejectedCredentialsMessage, 401, {});
    throw ERemoteConnectionError("Invalid answer (HTTP " + std::to_string(response.status) + ")" + where);
  }
  const boost::json::object* object = answer.if_object();
  if (!object) throw ERemoteConnectionError("Invalid answer (not a JSON-RPC response)" + where);

  if (const boost::json::value* error = object->if_contains("error"); error && error->is_object()) {
    const boost::json::object& e = error->get_object();
    std::string message;
    if (const auto* m = e.if_contains("message"); m && m->is_string()) message = std::string(m->get_string());
    int code = 0;
    // Missing or mistyped fields leave an empty message, code 0 or an empty class name.
    if (const auto* c = e.if_contains("code"); c && c->is_int64()) code = static_cast<int>(c->get_int64());
    std::string className;
    if (const auto* d = e.if_contains("data"); d && d->is_object()) {
      if (const auto* n = d->get_object().if_contains("class"); n && n->is_string())
        className = std::string(n->get_string());
    }
    // A 401 error object without a message is still reported as rejected credentials.
    if (message.empty() && response.status == 401) message = kRejectedCredentialsMessage;
    throw EServerMethodError(message, code, std::move(className));
  }
  if (response.status == 401) throw EServerMethodError(kRejectedCredentialsMessage, 401, {});
  // Only status 200 may carry a result. For example, a 500 with a JSON body but no error object is
  // an invalid answer.
  if (response.status != 200) {
    throw ERemoteConnectionError("Invalid answer (HTTP " + std::to_string(response.status) + ")" + where);
  }
  // A "result" of null is present and goes through VariantFromJson; only a missing key throws.
  const boost::json::value* result = object->if_contains("result");
  if (!result) throw ERemoteConnectionError("Invalid answer (no result)" + where);
  return VariantFromJson(*result);
}

}  // namespace zant
