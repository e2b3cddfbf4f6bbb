/*
 * Connects a POS workstation to the ticketing database and moves its [control] row to and from
 * JSON. Each TCinemas rewrites the process-wide connection settings from the request's store
 * options under a mutex and connects with its own copy. WithWorkstationControl reads the
 * workstation's row under the connection's lock. ReadData turns that row into a JSON object.
 * WriteData checks the JSON before it edits and updates the row.
 */
#include "pos/cinemas.h"

#include <boost/json.hpp>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/crypto_services.h"
#include "common/exception.h"
#include "common/text.h"
#include "data/drivers/driver_factory.h"
#include "service/connections.h"

namespace zant {

namespace {

// clang-format off
const std::vector<std::string> kSelectWorkstationControl = {
    "SELECT * FROM [control] WHERE [estacion]={0:s}",
};
// clang-format on

constexpr const char* kNoWorkstationRow = "La estación: \"{0}\" no esta configurada en el sistema de boletos";

// Store options of the ticketing database.
constexpr int kOptionServer = 1201;
constexpr int kOptionPort = 1202;
constexpr int kOptionUsername = 1203;
constexpr int kOptionPassword = 1204;
constexpr int kOptionDatabase = 1205;

//! The process-wide ticketing connection settings, created by the first call and rewritten
//! by every one; the mutex makes each call copy one consistent set.
struct TCinemaConnection {
  // Guards connection so each call rewrites and copies the settings as one step.
  std::mutex monitor;
  std::unique_ptr<TConnection> connection;
};

TCinemaConnection& CinemaConnection() {
  static TCinemaConnection cinema;
  return cinema;
}

int PortFromOption(const std::string& text) {
  std::int64_t port = 0;
  // A port that is not an integer becomes 0.
  return TryStrToInt64(text, port) ? static_cast<int>(port) : 0;
}

//! Rewrites the shared settings from the request's store options and returns a copy to
//! connect with.
ConnectionSettings CinemaSettings(const TRequestInfo& request) {
  TCinemaConnection& cinema = CinemaConnection();
  std::lock_guard<std::mutex> lock(cinema.monitor);
  // Name and Driver are set only when the object is created; the other fields are rewritten on
  // every call.
  if (!cinema.connection) {
    cinema.connection = std::make_unique<TConnection>();
    cinema.connection->Name = kCinemaConnectionName;
    cinema.connection->Driver = "MySQL";
  }
  TConnection& c = *cinema.connection;
  c.Server = request.GetStoreOption(kOptionServer);
  c.Port = PortFromOption(request.GetStoreOption(kOptionPort));
  c.Username = request.GetStoreOption(kOptionUsername);
  // Deciphered on each call, so a changed option takes effect at the next request.
  c.Password = TCryptoServices::Deployment().Decrypt(request.GetStoreOption(kOptionPassword));
  c.Database = request.GetStoreOption(kOptionDatabase);
  ConnectionSettings settings = c.Settings();
  // Timeout and IsStoreDatabase are set on the copy only, never on the shared object.
  settings.ConnectTimeoutSeconds = kCinemaConnectTimeoutSeconds;
  settings.IsStoreDatabase = false;
  return settings;
}

std::string JsonText(const boost::json::string& s) {
  return std::string(s.data(), s.size());
}

boost::json::object ParseWriteRequest(const std::string& AJSONData) {
  boost::system::error_code ec;
  boost::json::value parsed = boost::json::parse(AJSONData, ec);
  if (ec) throw Exception("The cinema data is not valid JSON: " + ec.message());
  if (!parsed.is_object()) throw Exception("The cinema data must be a JSON object");
  return std::move(parsed.as_object());
}

//! Member "estado" as an integer: a whole JSON number or a text holding an integer.
std::int64_t StateOf(const boost::json::object& request) {
  const boost::json::value* state = request.if_contains("estado");
  if (!state) throw Exception("The cinema data has no \"estado\"");
  std::int64_t value = 0;
  // Accepts 7, 7.0 and "7" as 7. A fractional value such as 7.5, an unsigned value above
  // INT64_MAX, or a double of magnitude 9e15 or more throws.
  if (state->is_int64()) return state->as_int64();
  if (state->is_uint64() && state->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(state->as_uint64());
  if (state->is_double() && std::trunc(state->as_double()) == state->as_double() &&
      std::abs(state->as_double()) < 9.0e15)
    return static_cast<std::int64_t>(state->as_double());
  if (state->is_string() && TryStrToInt64(JsonText(state->as_string()), value)) return value;
  throw Exception("The cinema data's \"estado\" is not an integer: " + boost::json::serialize(*state));
}

//! Member "transaccion" as the text to store: an object's compact JSON text, or empty when
//! it is absent, null or the text "null".
std::string TransactionOf(const boost::json::object& request) {
  const boost::json::value* transaction = request.if_contains("transaccion");
  if (!transaction || transaction->is_null()) return "";
  // The text "null" is treated like JSON null.
  if (transaction->is_string() && JsonText(transaction->as_string()) == "null") return "";
  if (!transaction->is_object()) throw Exception("The cinema data's \"transaccion\" must be a JSON object or null");
  return boost::json::serialize(*transaction);
}

void AddWhenNotEmpty(boost::json::object& answer, const char* name, const DataSet& row) {
  const std::string text = row.Value(name).AsString();
  // Every value is emitted as a JSON string, including the integer estado.
  if (!text.empty()) answer[name] = text;
}

}  // namespace

TCinemas::TCinemas(const Variant& ARequestInfoData) : TRequestInfo(ARequestInfoData) {
  FDBCnnCinemas = CreateDataBaseConnection(CinemaSettings(*this));
  FDBCnnCinemas->NoUseParamsForExecute = true;
  FDBCnnCinemas->ParseQueryBeforeRun = true;
  FDBCnnCinemas->RequiredFields = false;
  // Types estado as an integer when rows are read.
  FDBCnnCinemas->DataTypeMap().push_back({"estado", FieldKind::Integer, 0});
}

TCinemas::~TCinemas() = default;

void TCinemas::WithWorkstationControl(const std::function<void(DataSet&)>& AProc) {
  TConnectionLock lock(*FDBCnnCinemas);
  DataSet control = FDBCnnCinemas->SelectDataSet(kSelectWorkstationControl, {Variant(Machine())});
  // No row for Machine() throws the business-rule message with the workstation's name.
  control.First();
  if (control.IsEmpty()) throw EBusinessRuleException(kNoWorkstationRow, {Variant(Machine())});
  AProc(control);
}

std::string TCinemas::ReadData() {
  boost::json::object answer;
  WithWorkstationControl([&answer](DataSet& control) {
    AddWhenNotEmpty(answer, "estado", control);
    AddWhenNotEmpty(answer, "transaccion", control);
  });
  return boost::json::serialize(answer);
}

void TCinemas::WriteData(const std::string& AJSONData) {
  const boost::json::object request = ParseWriteRequest(AJSONData);
  WithWorkstationControl([this, &request](DataSet& control) {
    // Both values are converted before Edit, so bad input throws with the row untouched.
    const std::int64_t state = StateOf(request);
    const std::string transaction = TransactionOf(request);
    control.Edit();
    control.SetValue("estado", Variant(state));
    control.SetValue("transaccion", Variant(transaction));
    control.Post();
    // The single UPDATE commits on its own, with no transaction around it.
    FDBCnnCinemas->Update("control", control, false);
  });
}

}  // namespace zant
