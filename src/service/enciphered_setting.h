#pragma once
// Settings kept enciphered in the settings file (connection credentials, the access token):
// what counts as enciphered text, and the error that tells an administrator how to write a
// value that is not.

#include <optional>
#include <string>
#include <string_view>

#include "common/crypto_services.h"

namespace zant {

//! The marker of a value entered in clear: "[blank]<text>" is enciphered at the next start.
inline constexpr std::string_view kClearMarker = "[blank]";

//! The clear text of `stored` when it is enciphered text of `crypto`'s key: an even number
//! (at least 8) of hexadecimal digits whose deciphered bytes hold no control character.
//! nullopt otherwise.
std::optional<std::string> TryDecipherSetting(const TCryptoServices& crypto, std::string_view stored);

//! The clear text of the value stored under `section`/`key`; an empty value stays empty.
//! Throws EConfigError naming the section and key and how to write the value when `stored`
//! is not enciphered text (never showing the value, which may be a secret).
std::string DecipherSetting(const TCryptoServices& crypto, std::string_view stored, std::string_view section,
                            std::string_view key);

}  // namespace zant
