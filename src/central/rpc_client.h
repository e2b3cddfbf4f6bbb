#pragma once
// TRpcClient: the client connection to a remote-method endpoint — JSON-RPC 2.0 over HTTP/1.1
// (`POST /rpc`), HTTP Basic authentication, one libcurl handle whose connection is kept
// alive while the client is open.
//
// The client is configured by named parameters (the names below), read by Open; the two
// timeouts are read again by every call, so a change takes effect on the next call.
//
// Open authenticates for real: it connects and sends one `GL_GetDateTime` call without
// parameters, which every central server answers; a rejected user or password makes it
// throw. The password travels only in the Authorization header and never appears in a log
// line or an exception message.
//
// Not thread-safe: one thread uses a client at a time.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "central/rpc_channel.h"
#include "common/exception.h"
#include "common/protocol_texts.h"

namespace zant {

// Parameter names.
inline constexpr const char* kParamCommunicationProtocol = "CommunicationProtocol";  //!< "http" (or "tcp/ip"), "https"
inline constexpr const char* kParamHostName = "HostName";
inline constexpr const char* kParamPort = "Port";
inline constexpr const char* kParamBuferKBSize = "BuferKBSize";        //!< receive buffer, KB; 0 = transport default
inline constexpr const char* kParamConnectTimeout = "ConnectTimeout";  //!< ms; 0 = transport default
inline constexpr const char* kParamCommunicationTimeout = "CommunicationTimeout";  //!< ms per call, 0 = none
inline constexpr const char* kParamDSAuthenticationUser = "DSAuthenticationUser";
inline constexpr const char* kParamDSAuthenticationPassword = "DSAuthenticationPassword";

//! The connect timeout used when the "ConnectTimeout" text is not an integer.
inline constexpr int kDefaultConnectTimeoutMs = 10000;

using TConnectionParams = std::map<std::string, std::string>;

//! The parameter `name` as an integer; `fallback` when absent or not an integer in 32 bits.
int ParamAsInt(const TConnectionParams& params, const char* name, int fallback);
//! `text` as an integer; `fallback` when it is not an integer in 32 bits.
int IntOrDefault(const std::string& text, int fallback);

//! The endpoint could not be reached, the call did not complete in time, or the answer was
//! not a JSON-RPC response.
ZANT_EXCEPTION_CLASS(ERemoteConnectionError);

//! The remote side answered the call with an error. what() is the server's message exactly;
//! RemoteClassName() the class name it reported (empty when none).
class EServerMethodError : public Exception {
 public:
  EServerMethodError(const std::string& message, int code, std::string remoteClassName)
      : Exception(message), code_(code), remote_class_name_(std::move(remoteClassName)) {}
  const char* ClassName() const override { return "EServerMethodError"; }
  int Code() const { return code_; }  //!< the JSON-RPC error code
  const std::string& RemoteClassName() const { return remote_class_name_; }

 private:
  int code_;
  std::string remote_class_name_;
};

//! What the endpoint answers, without a JSON body, to a rejected user or password.
inline constexpr const char* kRejectedCredentialsMessage = kRejectedCredentialsText;

class TRpcClient final : public IRpcChannel {
 public:
  TRpcClient();
  ~TRpcClient() override;
  TRpcClient(const TRpcClient&) = delete;
  TRpcClient& operator=(const TRpcClient&) = delete;

  TConnectionParams& Params() { return params_; }
  const TConnectionParams& Params() const { return params_; }

  //! Connects and authenticates (closing first when open). Throws EConfigError for an
  //! unusable protocol, host or port parameter, ERemoteConnectionError when the endpoint
  //! cannot be reached in time, EServerMethodError when it rejects the credentials. A
  //! failed Open leaves the client closed.
  void Open();
  //! Drops the connection; harmless when closed.
  void Close() noexcept;
  bool Connected() const { return handle_ != nullptr; }

  //! One call. Throws ERemoteConnectionError when closed or on a transport failure,
  //! EServerMethodError with the server's text when the server answers with an error.
  Variant Call(std::string_view method, const VariantArray& params) override;

  //! "http://host:port/rpc" of the open client (no credentials); empty when closed.
  const std::string& Url() const { return url_; }

 private:
  struct Handle;
  struct Response {
    long status = 0;
    std::string body;
  };

  //! A handle for url_ with the current parameters (the strings are copied by libcurl).
  std::unique_ptr<Handle> NewHandle() const;
  Response Post(std::string_view method, const std::string& body);
  void ApplyTimeouts();
  [[noreturn]] void ThrowTransportError(std::string_view method, int curlCode, const char* errorText) const;
  Variant DecodeResponse(std::string_view method, const Response& response) const;

  TConnectionParams params_;
  std::unique_ptr<Handle> handle_;  // present while open
  std::string url_;
  std::string endpoint_;  // "host:port", for messages
  long long next_id_ = 1;
};

}  // namespace zant
