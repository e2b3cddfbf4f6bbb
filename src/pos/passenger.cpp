// The passenger worker: the person found by passport or added, and the flight row.

#include "pos/passenger.h"

#include <string>
#include <vector>

#include "common/dataset_util.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/util.h"

namespace zant {

namespace {

constexpr const char* kPersonTable = "Person";
constexpr const char* kFlightInfoTable = "FlightInfo";

// clang-format off
const std::vector<std::string> kPersonByPassportSQL = {
    "SELECT * FROM Person WHERE Passport={0:s}",
};
// clang-format on

//! A copy of `rows` positioned on its first row. Throws Exception when it has none.
DataSet FirstRow(const DataSet& rows, const char* what) {
  if (rows.IsEmpty()) throw Exception(std::string("Passenger: the ") + what + " packet has no row");
  DataSet copy = rows;
  copy.First();
  return copy;
}

std::string Text(const DataSet& row, const char* field) {
  const Variant& value = row.Value(field);
  return value.IsEmpty() ? std::string() : value.AsString();
}

//! The stored person of the passport, edited with the packet's columns, or a new person.
DataSet PersonToSave(TDataBaseConnection& connection, const DataSet& packet) {
  DataSet person = connection.SelectDataSet(kPersonByPassportSQL, {packet.Value("Passport")});
  if (person.IsEmpty()) {
    person.Append();
    CopyFieldValues(person, packet);
    if (Text(person, "UUID").empty()) person.SetValue("UUID", TUtil::NewUUID());
  } else {
    person.First();
    const Variant id = person.Value("ID");
    const Variant uuid = person.Value("UUID");
    person.Edit();
    CopyFieldValues(person, packet);
    person.SetValue("ID", id);
    person.SetValue("UUID", uuid);
  }
  person.SetValue("LastUpdate", Variant::FromDateTime(Now()));
  person.Post();
  return person;
}

}  // namespace

std::string SavePassengerRows(TDataBaseConnection& connection, const DataSet& APerson, const DataSet& AFlightInfo) {
  const DataSet packetPerson = FirstRow(APerson, "person");
  DataSet flight = FirstRow(AFlightInfo, "flight");

  const DataSet person = PersonToSave(connection, packetPerson);
  const std::string personUUID = Text(person, "UUID");
  connection.Save(kPersonTable, person);
  connection.AddToSync(kPersonTable, personUUID);

  flight.SetValue("PersonUUID", personUUID);
  if (Text(flight, "UUID").empty()) flight.SetValue("UUID", TUtil::NewUUID());
  flight.Post();
  connection.Insert(kFlightInfoTable, flight);
  connection.AddToSync(kFlightInfoTable, Text(flight, "UUID"));
  return personUUID;
}

}  // namespace zant
