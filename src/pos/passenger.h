#pragma once
// Passengers of a sale: the traveller (a Person, identified by passport) and the flight row
// that ties the traveller to a sale document. Used by the sale save, whose JSON text may
// carry them, and by the store's passenger service.

#include <string>

#include "common/dataset.h"
#include "data/database_connection.h"

namespace zant {

//! Stores the first row of `APerson` as a Person: the stored person with the same Passport
//! takes the row's columns (keeping its own ID and UUID, so the update reaches it and earlier
//! flights still point at it), otherwise the row is inserted as a new person (a new UUID
//! when it has none). LastUpdate is set to now. Then the first row of `AFlightInfo`, its
//! PersonUUID set to that person (and a new UUID when it has none), is inserted into
//! FlightInfo. Both rows are queued for upload. Returns the person's UUID.
//! REQUIRES: the caller holds the write pattern with a transaction on `connection`; nothing
//! here commits. Throws Exception when a dataset has no row; database errors propagate.
std::string SavePassengerRows(TDataBaseConnection& connection, const DataSet& APerson, const DataSet& AFlightInfo);

}  // namespace zant
