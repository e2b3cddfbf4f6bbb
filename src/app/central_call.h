#pragma once
// One call to the central server on a connection of its own: opened, used once, closed
// and freed, also when the call fails.

#include <optional>
#include <type_traits>
#include <utility>

#include "central/server_methods_client.h"
#include "pos/pos.h"

namespace zant {

//! Runs `call(proxy)` on a fresh connection of the running process's central link and
//! returns its result. Throws what opening the connection or the call throws.
template <class Call>
auto CallCentralServer(Call&& call) {
  using Result = std::invoke_result_t<Call&, TZantServerMethodsClient&>;
  const TCentralLink link = CentralServerLink();
  if constexpr (std::is_void_v<Result>) {
    link([&](TZantServerMethodsClient& server) { call(server); });
  } else {
    std::optional<Result> result;
    link([&](TZantServerMethodsClient& server) { result.emplace(call(server)); });
    return std::move(result.value());
  }
}

}  // namespace zant
