#pragma once
// The demo data set: one store with two workstations (CAJA01, CAJA02), two warehouses,
// 300 items with barcodes, units, prices and stock, users, tender types, currencies,
// document types and concepts, folios and the configuration options a workstation needs to
// sell. The rows go into the simulator's database and are published as packets for the
// store, so that a fresh store installation downloads them in its first cycles.

#include "central_db.h"
#include "packet_store.h"

namespace zant::sim {

inline constexpr int kDemoStoreID = 1;
inline constexpr int kDemoItemCount = 300;

//! The barcode of demo item `itemID` (1 to kDemoItemCount): an EAN-13 text.
std::string DemoBarcode(int itemID);

//! Inserts the demo rows (one transaction) and publishes every table that holds them for
//! kDemoStoreID. Throws Exception when the database already holds store rows.
void LoadDemoData(TCentralDatabase& db, TPacketStore& packets);

}  // namespace zant::sim
