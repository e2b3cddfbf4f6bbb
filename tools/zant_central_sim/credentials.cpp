/*
 * Checks Basic credentials against salted SHA-256 digests. Store tokens are kept in the SimStore
 * table and the admin token in memory under a mutex, each only as a digest with a fresh UUID salt
 * per set. A successful check yields a TCaller, which SetCurrentCaller stores per thread for
 * CurrentCaller to return. SecretArgument lets a token be given as "@FILE".
 */
#include "credentials.h"

#include <openssl/crypto.h>

#include <fstream>

#include "common/crypto_hash.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/text.h"
#include "common/util.h"

namespace zant::sim {

namespace {

// Thread-local, so requests served on different threads do not see each other's caller.
thread_local TCaller t_caller;

// Hex of SHA-256 over the salt followed by the token.
std::string Digest(const std::string& salt, const std::string& token) {
  TSHA256 hash;
  hash.Init();
  hash.Update(salt.data(), salt.size());
  hash.Update(token.data(), token.size());
  const Bytes digest = hash.Final();
  return BytesToHex(digest.data(), digest.size());
}

bool SameDigest(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp takes the same time wherever two equal-length digests differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool ParseStoreNumber(const std::string& user, int& storeID) {
  std::int64_t n = 0;
  // Digits only, so "+5", " 5" and "-1" are refused before parsing. "0" fails the range check.
  if (user.empty() || user.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt64(user, n))
    return false;
  if (n < 1 || n > INT32_MAX) return false;
  storeID = static_cast<int>(n);
  return true;
}

}  // namespace

void TCredentials::SetStoreToken(int storeID, const std::string& token) {
  if (storeID < 1) throw Exception("A store number must be 1 or more");
  if (token.empty()) throw Exception("The access token of store " + std::to_string(storeID) + " is empty");
  // INSERT OR REPLACE with a new salt replaces any earlier token of the store.
  const std::string salt = TUtil::NewUUID();
  db_.Write([&](TDataBaseConnection& cnn) {
    cnn.Execute(FormatSQL("INSERT OR REPLACE INTO SimStore (StoreID, Salt, TokenHash) VALUES ({0}, {1:s}, {2:s})",
                          {storeID, salt, Digest(salt, token)}));
  });
}

void TCredentials::SetAdminToken(const std::string& token) {
  const std::lock_guard lock(mutex_);
  // An empty token clears both fields, so the admin check at login always fails.
  admin_salt_ = token.empty() ? std::string() : TUtil::NewUUID();
  admin_hash_ = token.empty() ? std::string() : Digest(admin_salt_, token);
}

std::optional<TCaller> TCredentials::Authenticate(const std::string& user, const std::string& password) {
  if (user == kAdminUser) {
    const std::lock_guard lock(mutex_);
    if (admin_hash_.empty() || !SameDigest(Digest(admin_salt_, password), admin_hash_)) return std::nullopt;
    return TCaller{0, true};
  }
  // The test-connection user accepts any store's token and yields the lowest-numbered store that
  // matches.
  if (user == kTestConnectionUser) return AuthenticateAnyStore(password);
  int storeID = 0;
  if (!ParseStoreNumber(user, storeID)) return std::nullopt;
  return AuthenticateStore(storeID, password);
}

std::optional<TCaller> TCredentials::AuthenticateStore(int storeID, const std::string& password) {
  const DataSet row = db_.Write([&](TDataBaseConnection& cnn) {
    return cnn.SelectDataSet(FormatSQL("SELECT Salt, TokenHash FROM SimStore WHERE StoreID={0}", {storeID}));
  });
  // An unknown store has no row and is rejected.
  if (row.RowCount() != 1) return std::nullopt;
  if (!SameDigest(Digest(row.Row(0)[0].AsString(), password), row.Row(0)[1].AsString())) return std::nullopt;
  return TCaller{storeID, false};
}

std::optional<TCaller> TCredentials::AuthenticateAnyStore(const std::string& password) {
  const DataSet rows = db_.Write([](TDataBaseConnection& cnn) {
    return cnn.SelectDataSet("SELECT StoreID, Salt, TokenHash FROM SimStore ORDER BY StoreID");
  });
  for (std::size_t i = 0; i < rows.RowCount(); ++i) {
    if (SameDigest(Digest(rows.Row(i)[1].AsString(), password), rows.Row(i)[2].AsString()))
      return TCaller{rows.Row(i)[0].AsInt(), false};
  }
  return std::nullopt;
}

const TCaller& CurrentCaller() {
  return t_caller;
}

void SetCurrentCaller(const TCaller& caller) {
  t_caller = caller;
}

std::string SecretArgument(const std::string& text) {
  // Text not starting with '@' is the secret itself. Otherwise the secret is the first line of the
  // named file, trimmed. An unreadable or empty file throws.
  if (!text.starts_with('@')) return text;
  std::ifstream in(text.substr(1));
  std::string line;
  if (!in || !std::getline(in, line)) throw Exception("Cannot read the secret file \"" + text.substr(1) + "\"");
  return Trim(line);
}

}  // namespace zant::sim
