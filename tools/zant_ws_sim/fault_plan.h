#pragma once
// Faults the simulator injects, per operation name, each for a number of calls:
//   code N      the service refuses with code N (loyalty) or answers ResponseCode N (prepaid)
//   lost        the work is done, then the connection closes without an answer
//   delay MS    the answer comes MS milliseconds late
//   http500     HTTP 500 with a SOAP fault
//   malformed   HTTP 200 with a body that is not well-formed XML
//   html        HTTP 502 with an HTML error page
//   pending N   (look-ups) the answer says "in process" (32)
//   noelement   the answer lacks its result element (loyalty) or its ResponseCode (prepaid)
// and for the on-account service (JSON):
//   code N        the service refuses with ResultCode N
//   overdraft X   ResultCode 2 with OverdraftAmount X
//   http STATUS   HTTP STATUS with {"Message":"Servicio en mantenimiento"}
//   malformed     HTTP 200 with a body that is not JSON
//   noresult      an object without ResultCode
//   message       {"Message":"Cuenta suspendida por crédito y cobranza"}
//   gzip          the answer itself, gzip-compressed (Content-Encoding: gzip)

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zant::wssim {

struct TFault {
  std::string Kind;
  std::string Value;
  int Remaining = 1;
};

class TFaultPlan {
 public:
  //! Adds a fault for the next `count` calls of `operation` (after those already planned).
  void Add(const std::string& operation, TFault fault);
  //! The fault for this call of `operation`, consumed; nullopt when none is planned.
  std::optional<TFault> Take(const std::string& operation);
  void Clear();

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<TFault>> faults_;
};

}  // namespace zant::wssim
