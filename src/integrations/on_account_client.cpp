/*
 * Turns a TOnAccountRequest into a THttpPostRequest with the service's headers and sends it
 * through HttpPost, repeating a GET that got no HTTP answer. The client keeps no state, so one
 * shared instance serves every caller.
 */
#include "integrations/on_account_client.h"

#include <exception>

#include "common/exception.h"

namespace zant {

namespace {

constexpr const char* kContentType = "Content-Type: application/json; charset=utf-8";
constexpr const char* kAcceptCharset = "Accept-Charset: utf-8";
constexpr const char* kAcceptEncoding = "gzip,deflate";

//! "Name: value"; refuses a value that would end the header line early.
std::string HeaderLine(const TOnAccountRequest& request, const char* name, const std::string& value) {
  // A CR or LF in User or Password would start a header line of its own, so the request fails
  // before anything is sent.
  if (value.find_first_of("\r\n") != std::string::npos)
    throw Exception(request.URL + ": the \"" + name + "\" header value holds a line break");
  return std::string(name) + ": " + value;
}

THttpPostRequest HttpRequestOf(const TOnAccountRequest& request) {
  THttpPostRequest http;
  http.Method = request.Method;
  http.URL = request.URL;
  if (request.Method == THttpMethod::Post) http.Body = request.Body;
  http.Headers = {kContentType, kAcceptCharset, HeaderLine(request, "User", request.User),
                  HeaderLine(request, "Password", request.Password)};
  http.ConnectTimeoutMs = request.ConnectTimeoutMs;
  http.ReceiveTimeoutMs = request.ReadTimeoutMs;
  http.AcceptEncoding = kAcceptEncoding;
  return http;
}

class TOnAccountHttpClient final : public IOnAccountClient {
 public:
  TOnAccountAnswer Send(const TOnAccountRequest& request) override {
    const THttpPostRequest http = HttpRequestOf(request);
    // Retries 3 on a GET gives 4 attempts; a POST, or 0 or fewer retries, gives 1. Only an
    // Exception from HttpPost (no HTTP answer) is retried; an error status comes back as an
    // answer.
    const int attempts = request.Method == THttpMethod::Get && request.Retries > 0 ? 1 + request.Retries : 1;
    for (int attempt = 1;; ++attempt) {
      try {
        const THttpPostAnswer answer = HttpPost(http);
        return {answer.Status, answer.Body};
      } catch (const Exception&) {
        if (attempt >= attempts) throw;
      }
    }
  }
};

}  // namespace

TOnAccountClientPtr OnAccountHttpClient() {
  static const TOnAccountClientPtr client = std::make_shared<TOnAccountHttpClient>();
  return client;
}

}  // namespace zant
