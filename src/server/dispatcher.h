#pragma once
// The JSON-RPC 2.0 layer between the HTTP transport and the method handlers: checks the
// request envelope, decodes and type-checks the positional parameters, calls the handler
// and encodes its result or its exception. This is the one place where an exception
// becomes a JSON-RPC error.
//
// Error codes: -32700 unparsable JSON; -32600 not a request object (batch arrays are
// refused) or a request whose JSON tree would pass DecodeBudget; -32601 unknown method;
// -32602 wrong parameter count or a value of the wrong kind; -32000 the handler raised:
// message = what() exactly, data.class = the class name
// (Exception::ClassName(), or "Exception" for other exceptions); -32603 an unexpected
// failure outside the handler (out of memory while decoding).
//
// Notifications (a request without "id") are executed but their outcome is not answered:
// the result is HTTP 204 with an empty body, as JSON-RPC forbids answering them. Errors
// found before the call (envelope, unknown method, parameters) are answered even then,
// since the request could not be recognised as a valid notification.
//
// Thread-safe: Handle() may run on many connection threads at once, provided the registry
// and OnError are not changed while calls are served.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "rpc/method_registry.h"

namespace zant {

namespace rpc_error {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kServerError = -32000;
}  // namespace rpc_error

struct DispatchResult {
  std::string Body;           //!< JSON-RPC response text; empty for a notification
  unsigned HttpStatus = 200;  //!< 200 for every answer, 204 for a notification
  bool IsError = false;       //!< the call failed (whether answered or not)
};

class Dispatcher {
 public:
  //! The registry must outlive the dispatcher.
  explicit Dispatcher(const MethodRegistry& registry) : registry_(registry) {}

  //! Called on the serving thread for every exception a handler raised (or its result
  //! failed to encode), before the error is answered. Exceptions from the hook are ignored.
  std::function<void(const std::exception&)> OnError;

  //! Most memory the JSON tree of one request may take (bytes). A request past it is
  //! answered -32600 without being decoded further; it bounds what a large body of many
  //! small values (each becomes a 16-byte node and more) can cost.
  std::size_t DecodeBudget = 64u << 20;

  //! Handles one HTTP request body. Never throws.
  DispatchResult Handle(std::string_view body) const;
  //! The same, releasing the body's memory as soon as it is parsed.
  DispatchResult HandleAndRelease(std::string body) const;

 private:
  DispatchResult Handle(std::string_view body, std::string* release) const;

  const MethodRegistry& registry_;
};

//! A JSON-RPC error response with id null, for transport-level answers (413, 401, ...).
//! `class_name` empty leaves "data" out.
std::string RpcErrorBody(int code, std::string_view message, std::string_view class_name = {});

}  // namespace zant
