#pragma once
// The HTTP side of the on-account credit service: one request (a GET, or a POST of a JSON
// body) with the service's headers and the store's time-outs, answered by the status and
// body of whatever HTTP answer came, error statuses included. What the answer means is the
// store operations' business (pos/on_account.h).
//
// IOnAccountClient is the one seam the store operations use, so that tests can put a fake
// in its place; OnAccountHttpClient() is the client that talks HTTP.

#include <memory>
#include <string>

#include "integrations/http_post.h"

namespace zant {

//! One request with everything the client needs to send it.
struct TOnAccountRequest {
  THttpMethod Method = THttpMethod::Get;
  std::string URL;
  std::string Body;      //!< POST only: the JSON text
  std::string User;      //!< the "User" header: the requesting user's login, enciphered
  std::string Password;  //!< the "Password" header: the user's password as stored
  int ConnectTimeoutMs = 60000;
  int ReadTimeoutMs = 120000;
  //! How many more times a GET that got no HTTP answer is sent. A POST is sent once: it
  //! changes the credit line, and a repeat after a lost answer could change it twice.
  int Retries = 3;
};

struct TOnAccountAnswer {
  long Status = 0;
  std::string Body;  //!< decoded from gzip or deflate when the service compressed it
};

class IOnAccountClient {
 public:
  virtual ~IOnAccountClient() = default;
  //! Sends the request (UTF-8 JSON, "gzip,deflate" accepted) and returns the HTTP answer.
  //! Each attempt ends within the connect plus the read time-out. Throws Exception
  //! "<URL>: <reason>" when no HTTP answer arrives, and before sending anything when a
  //! header value holds a line break (it would add headers of its own).
  virtual TOnAccountAnswer Send(const TOnAccountRequest& request) = 0;
};

using TOnAccountClientPtr = std::shared_ptr<IOnAccountClient>;

//! The client over libcurl (integrations/http_post.h). Stateless; any thread.
TOnAccountClientPtr OnAccountHttpClient();

}  // namespace zant
