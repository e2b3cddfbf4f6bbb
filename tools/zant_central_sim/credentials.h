#pragma once
// Who may call the simulator. A store authenticates with its number in decimal and its
// access token; the connection test of a store uses the user "TestConnection" with any
// configured store's token (the caller is then that store); the administrator uses the
// user "admin" and the administration token. Tokens are kept only as salted SHA-256
// digests (in the database for stores, in memory for the administrator) and are never
// written to any output.
//
// Thread-safe.

#include <mutex>
#include <optional>
#include <string>

#include "central_db.h"

namespace zant::sim {

inline constexpr const char* kTestConnectionUser = "TestConnection";
inline constexpr const char* kAdminUser = "admin";

//! The authenticated caller of the request being served.
struct TCaller {
  int StoreID = 0;  //!< 0 for the administrator
  bool Admin = false;
};

class TCredentials {
 public:
  explicit TCredentials(TCentralDatabase& db) : db_(db) {}

  //! Adds or replaces the token of a store (kept in the database). Throws Exception for a
  //! store number below 1 or an empty token.
  void SetStoreToken(int storeID, const std::string& token);
  //! Empty: administration is refused.
  void SetAdminToken(const std::string& token);

  //! The caller these credentials identify; nullopt when they are refused.
  std::optional<TCaller> Authenticate(const std::string& user, const std::string& password);

 private:
  std::optional<TCaller> AuthenticateStore(int storeID, const std::string& password);
  std::optional<TCaller> AuthenticateAnyStore(const std::string& password);

  TCentralDatabase& db_;
  std::mutex mutex_;
  std::string admin_salt_;  // protected by mutex_
  std::string admin_hash_;  // protected by mutex_
};

//! The caller of the request on this thread (set by the authenticator right before the
//! call is dispatched on the same thread).
const TCaller& CurrentCaller();
void SetCurrentCaller(const TCaller& caller);

//! Reads "@FILE" as the trimmed first line of FILE; any other text is the value itself.
//! Throws Exception when the file cannot be read.
std::string SecretArgument(const std::string& text);

}  // namespace zant::sim
