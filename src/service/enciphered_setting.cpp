/*
 * Decides whether a stored value is enciphered text and, if so, returns its clear text. The value
 * must be hexadecimal of even length, at least 8 digits, and its raw TripleDES deciphering must
 * have exactly the expected length and no control byte. Only then is Decrypt's result returned.
 * DecipherSetting turns a failure into an error that names the section and key but never the
 * value.
 */
#include "service/enciphered_setting.h"

#include "common/exception.h"

namespace zant {

namespace {

bool IsHexText(std::string_view s) {
  return s.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
}

bool IsPrintable(std::string_view bytes) {
  for (unsigned char c : bytes)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::optional<std::string> TryDecipherSetting(const TCryptoServices& crypto, std::string_view stored) {
  if (stored.size() < 8 || stored.size() % 2 != 0 || !IsHexText(stored)) return std::nullopt;
  // A zero byte would cut the deciphered text short: the length shows it.
  const std::string raw = crypto.TripleDES_Decrypt(stored);
  // The expected length is half the hex digits minus 4: 24 digits give 12 bytes and a clear text
  // of 8 bytes.
  if (raw.size() != stored.size() / 2 - 4 || !IsPrintable(raw)) return std::nullopt;
  return crypto.Decrypt(stored);
}

std::string DecipherSetting(const TCryptoServices& crypto, std::string_view stored, std::string_view section,
                            std::string_view key) {
  // An empty value is allowed and is not treated as a failure.
  if (stored.empty()) return {};
  if (std::optional<std::string> clear = TryDecipherSetting(crypto, stored)) return *clear;
  throw EConfigError("[" + std::string(section) + "] " + std::string(key) +
                     " is not enciphered with the deployment key of this program folder: write it as \"" +
                     std::string(kClearMarker) +
                     "<value>\" (the service enciphers it at its next start) or paste the output of "
                     "\"zant-local-service --encrypt <value>\"");
}

}  // namespace zant
