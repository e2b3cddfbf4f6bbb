#pragma once
// TCinemas: the hand-over of one transaction at a time between a POS workstation and the
// store's cinema ticketing system, through the ticketing system's own MySQL database. Its
// table [control] holds one row per workstation ([estacion]) with a state code ([estado])
// and the current transaction as JSON text ([transaccion]); the service passes both through
// without interpreting them.
//
// The ticketing database is reached with the store options 1201 (server), 1202 (port),
// 1203 (user), 1204 (enciphered password, deciphered with the deployment cipher) and 1205
// (database) of the request's store. Every object opens its own connection at its first
// statement and closes it when freed; the connect is bounded by kCinemaConnectTimeoutSeconds,
// so an unreachable ticketing server fails the call with the driver's error instead of
// holding the workstation. No transaction: the single UPDATE of WriteData commits by itself.

#include <functional>
#include <memory>
#include <string>

#include "common/dataset.h"
#include "common/variant.h"
#include "service/request_context.h"

namespace zant {

//! The connection name of the ticketing database: it keeps its column list apart from the
//! configured connections in the process-wide column cache.
inline constexpr const char* kCinemaConnectionName = "C9A69CF9-E5EE-4449-B000-8C0F223C123F";
//! Longest wait for the ticketing server to accept a connection and greet.
inline constexpr unsigned kCinemaConnectTimeoutSeconds = 5;

class TCinemas : public TRequestInfo {
 public:
  //! Reads the RID (TRequestInfo), rewrites the process-wide ticketing connection settings
  //! from the store options and makes this call's (not yet connected) connection object.
  //! Reads options on the request connection; throws what that or the driver factory throws.
  explicit TCinemas(const Variant& ARequestInfoData);
  ~TCinemas() override;
  TCinemas(const TCinemas&) = delete;
  TCinemas& operator=(const TCinemas&) = delete;

  //! The workstation's row as a JSON object text: "estado" and "transaccion" as JSON
  //! strings, each left out when its text is empty. Throws EBusinessRuleException (code 0)
  //! when the workstation has no row; database errors as the driver raises them.
  std::string ReadData();

  //! Stores "estado" (a JSON number or a text holding an integer) and "transaccion" (an
  //! object, stored as its compact JSON text; absent, null or "null" store the empty text)
  //! of the JSON object `AJSONData` in the workstation's row. Malformed input throws
  //! Exception and writes nothing; no row throws as ReadData.
  void WriteData(const std::string& AJSONData);

 private:
  //! Reads the workstation's row (the first one the database returns) under the ticketing
  //! connection's lock and hands it to `AProc`.
  void WithWorkstationControl(const std::function<void(DataSet&)>& AProc);

  std::unique_ptr<TDataBaseConnection> FDBCnnCinemas;
};

}  // namespace zant
