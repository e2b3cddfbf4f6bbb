// The workstation's program version, reported to the central server.

#include <string>

#include "central/server_methods_client.h"
#include "pos/operations.h"

namespace zant {

void TPOSOperations::SendWorkstationCurrentVersion(const std::string& version) {
  CallCentral([&](TZantServerMethodsClient& server) { server.POS_SendWorkstationCurrentVersion(GetRID(), version); });
}

}  // namespace zant
