#pragma once
// Texts that peers of the remote-method protocol recognise by their exact wording.

namespace zant {

//! The central server's answer to unknown or wrong credentials (HTTP 401); the
//! synchronization scheduler looks for it in a failed step's message.
inline constexpr const char* kRejectedCredentialsText = "Authentication manager rejected user credentials.";

}  // namespace zant
