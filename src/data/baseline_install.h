#pragma once
// Creation of the baseline store schema (the work of the service's --init-db): every table
// of BaselineTables() that the database lacks is created with its columns and indexes;
// tables that exist are brought to the baseline columns only when they differ. Running it
// again on an installed database changes nothing.

#include <vector>

#include "common/dataset.h"
#include "data/baseline_schema.h"

namespace zant {

class TDataBaseConnection;

//! The field definitions of a baseline table, in column order (auto-increment columns are
//! plain integers: the DDL writes no identity clause).
std::vector<FieldDef> BaselineFieldDefs(const BaselineTable& table);

//! Creates the missing baseline tables and indexes and updates differing ones
//! (UpdateTable without the nullability check). Tables without known columns are skipped
//! with a warning. Logs "Creating table X" for each new table. Throws the database's error
//! of the first statement that fails; tables created before it stay.
//! REQUIRES: the caller holds the connection's Lock when it is shared.
void InstallBaselineSchema(TDataBaseConnection& connection);

}  // namespace zant
