#pragma once
// The demo data set: one store with two workstations (CAJA01, CAJA02), two warehouses,
// 300 goods items with barcodes, units, prices and stock plus one item of each kind a sale
// line treats apart (service, gift certificate, dispatch item, wallet card), users, a
// general public customer, tender types, currencies, document types with concepts and
// folio series, an open register with its fund for each workstation and the configuration
// options a workstation needs to sell and close out. The rows go into the simulator's database and are published as
// packets for the store, so that a fresh store installation downloads them in its first cycles.

#include "central_db.h"
#include "packet_store.h"

namespace zant::sim {

inline constexpr int kDemoStoreID = 1;
//! Goods items: IDs 1 to kDemoItemCount, codes "A00001"..., item type "AR", stock in both
//! warehouses (DemoStock).
inline constexpr int kDemoItemCount = 300;
//! One item of each other kind, after the goods: no stock except the dispatch item.
inline constexpr int kDemoServiceItemID = 301;          //!< "SV0001", type "SV"
inline constexpr int kDemoGiftCertificateItemID = 302;  //!< "GC0001", type "GC"
inline constexpr int kDemoDispatchItemID = 303;         //!< "D00001", type "D", with stock
inline constexpr int kDemoWalletCardItemID = 304;       //!< "VW0001", type "VW"
inline constexpr int kDemoSpecialItemCount = 4;
//! Every demo Item row.
inline constexpr int kDemoItemRows = kDemoItemCount + kDemoSpecialItemCount;

inline constexpr const char* kDemoCustomerUUID = "DE000000-001D-4000-8000-000000000001";  //!< "Publico en general"
//! CAJA01's open register (Register.Tag "CAJA01", cashier user 2), opened at
//! kDemoRegisterOpening with a fund of kDemoRegisterFund pesos (activity of kDemoFundType).
inline constexpr const char* kDemoRegisterUUID = "DE000000-001F-4000-8000-000000000001";
//! CAJA02's open register (Register.Tag "CAJA02", cashier user 3), opened likewise.
inline constexpr const char* kDemoSecondRegisterUUID = "DE000000-001F-4000-8000-000000000002";
inline constexpr const char* kDemoRegisterOpening = "2024-01-01 08:00:00.000";
inline constexpr double kDemoRegisterFund = 1000.0;

//! Document types of the cash registers, each with a default concept: the fund of an
//! opening, cash taken out of an open register, a transfer between registers, a close-out
//! (series "CC" + 5 digits), a close-out that leaves the register open; withdrawals are type
//! 43 (series "RV" + 5 digits).
inline constexpr int kDemoFundType = 22;
inline constexpr int kDemoCashOutType = 8;
inline constexpr int kDemoTransferType = 27;
inline constexpr int kDemoCloseOutType = 24;
inline constexpr int kDemoPartialCloseOutType = 47;

inline constexpr int kDemoCashTenderID = 1;    //!< "EF", gives change
inline constexpr int kDemoCardTenderID = 2;    //!< "TC"
inline constexpr int kDemoDollarTenderID = 3;  //!< "USD", currency 2 (17.5 pesos), gives change
inline constexpr int kDemoWalletTenderID = 4;  //!< "VW", paid from a virtual wallet

//! The barcode of demo item `itemID`: an EAN-13 text.
std::string DemoBarcode(int itemID);
//! The demo stock of an item that has stock, in warehouse 1 or 2.
double DemoStock(int itemID, int warehouseID);

//! Inserts the demo rows (one transaction) and publishes every table that holds them for
//! kDemoStoreID. Throws Exception when the database already holds store rows.
void LoadDemoData(TCentralDatabase& db, TPacketStore& packets);

}  // namespace zant::sim
