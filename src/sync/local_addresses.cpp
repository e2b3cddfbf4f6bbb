/*
 * Lists the host's interfaces with getifaddrs and joins the text of every IPv4 address, each
 * followed by "|". It also keeps one mutex-guarded, process-wide copy of such a text.
 */
#include "sync/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/exception.h"

namespace zant {

namespace {

struct AddressState {
  std::mutex mutex;
  std::string text;
};

AddressState& State() {
  static AddressState state;
  return state;
}

}  // namespace

std::string LocalAddressText() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    throw EInOutError(std::string("Cannot read the local addresses: ") + std::strerror(errno));
  // Frees the list on every return.
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  std::string text;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // Entries without an address, and non-IPv4 ones, are skipped.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    char address[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    // An address that inet_ntop cannot convert is left out; a host with none gives an empty text.
    if (inet_ntop(AF_INET, &ipv4->sin_addr, address, sizeof address)) text += std::string(address) + "|";
  }
  return text;
}

void SetServiceAddressText(std::string text) {
  std::lock_guard lock(State().mutex);
  State().text = std::move(text);
}

std::string ServiceAddressText() {
  std::lock_guard lock(State().mutex);
  return State().text;
}

}  // namespace zant
