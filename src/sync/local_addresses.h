#pragma once
// The service's local address text: every local IPv4 address of the host, each followed
// by "|". Built once when the service is created and sent with the store's version.

#include <string>

namespace zant {

//! Reads the host's interface addresses now. Throws EInOutError when they cannot be read.
std::string LocalAddressText();

//! The process-wide copy that the synchronization cycle sends. Thread-safe.
void SetServiceAddressText(std::string text);
std::string ServiceAddressText();

}  // namespace zant
