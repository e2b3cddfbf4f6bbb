#pragma once
// One request/answer exchange with the e-POS gateway over its own TCP connection.

#include <string>

#include "common/exception.h"

namespace zant {

struct TEPOSEndpoint {
  std::string Host;
  int Port = 0;
  int ConnectTimeoutMs = 0;  //!< bounds name resolution and connecting
  int ReadTimeoutMs = 0;     //!< bounds writing the request and the whole wait for the answer
};

//! A connection failure or time-out of the link (the socket's error, not a gateway answer).
class EEPOSSocketError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EEPOSSocketError"; }
};

//! Connects, writes `request` and returns every byte received once the answer is complete:
//! an ETX after an STX, or the gateway closed the connection. When the read time-out ends
//! first, an answer that started with STX is incomplete (EEPOSSocketError, read timed
//! out), and unframed bytes are returned as they are (only the gateway's close or the
//! time-out can end those); nothing at all is a time-out too. The connection is always
//! closed before returning. Throws EEPOSSocketError for resolution, connect and write
//! failures and time-outs. Blocks the calling thread only, never longer than the two
//! time-outs together.
std::string ExchangeWithGateway(const TEPOSEndpoint& endpoint, const std::string& request);

}  // namespace zant
