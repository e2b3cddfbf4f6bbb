#pragma once
// One HTTP request (POST, or GET when asked) to an outside service, bounded in time: the TLS
// peer and host name are verified, the connection must open within the connect time-out, the answer must come
// within the receive time-out once the request is ready to go (checked about once a
// second), and the whole exchange ends within the connect plus the receive time-out. A time-out of 0 or less takes the
// default bound, so that no call can wait for ever.

#include <string>
#include <vector>

namespace zant {

//! Used when a time-out is not set (0 or less).
inline constexpr int kHttpPostConnectTimeoutMs = 10000;
inline constexpr int kHttpPostReceiveTimeoutMs = 60000;

enum class THttpMethod { Post, Get };

struct THttpPostRequest {
  THttpMethod Method = THttpMethod::Post;
  std::string URL;
  std::string Body;  //!< sent with a POST only
  //! Whole header lines ("Content-Type: text/xml; charset=utf-8").
  std::vector<std::string> Headers;
  int ConnectTimeoutMs = 0;
  int ReceiveTimeoutMs = 0;
  //! The encodings the answer may come in ("gzip,deflate"); it is decoded before it is
  //! returned. Empty: none is offered.
  std::string AcceptEncoding;
};

struct THttpPostAnswer {
  long Status = 0;
  std::string Body;
};

//! Sends the request and returns the status and body of any HTTP answer (error statuses
//! included). Throws Exception "<URL>: <reason>" when no HTTP answer arrives (connection,
//! TLS, time-out). Only http and https URLs are followed; redirects are not.
THttpPostAnswer HttpPost(const THttpPostRequest& request);

}  // namespace zant
