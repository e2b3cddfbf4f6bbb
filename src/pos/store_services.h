#pragma once
// TPOSStoreServices: the small services some stores run next to the till, each over a few
// tables of its own: a rink whose admissions are timed (rink times, rink-wide pauses, the
// item handed out with each admission), a staff time clock, a drugstore register of doctors
// and prescriptions, passengers and their flights attached to sale documents, and daily
// to-do lists.
//
// Every row inserted or updated is queued for upload (AddToSync). Writes run under the
// write pattern; a failure rolls back the transaction it happened in and propagates
// unchanged. Where rows are saved one transaction each, the rows committed before a failure
// stay.

#include <string>

#include "common/date_time.h"
#include "common/variant.h"
#include "pos/pos.h"

namespace zant {

class TPOSStoreServices : public TPOS {
 public:
  using TPOS::TPOS;

  // ==== rink (store_services_rink.cpp) ====================================================

  //! The sold admission whose stock detail has serial `ASerial`, with its rink time (null
  //! columns when it has none yet), the item handed out with it (the sold item's ItemID) and
  //! the stock detail's quantity. A returned sale line is not found. Read pattern.
  Variant GetRinkTimeBySerial(const std::string& ASerial);
  //! Each row inserted, or updated when its UUID is stored; one transaction per row.
  void SaveRinkTime(const Variant& rinkTimeData);
  //! Each pause inserted or updated, one transaction per row. Closing a rink-wide pause
  //! (Source 1) that was open or new adds its length to Paused of every running admission
  //! (Status 1, started, not ended), once.
  void SaveRinkTimePause(const Variant& rinkTimePauseData);
  //! Applies the first row's DispatchStatus to the stock of its item and combination in the
  //! workstation's warehouse (2 reserves one unit, 1 and 3 release one), then updates the
  //! rink time. Write pattern. Business-rule error 0 when there is no stock row, or when
  //! handing out finds nothing available; nothing is written then.
  void UpdateDispatchStatusRinkTime(const Variant& RinkTimeData);

  // ==== time clock, drugstore, passengers (store_services_records.cpp) ====================

  //! Inserts the packet's rows. Write pattern.
  void SaveTimeClock(const Variant& ATimeClockData);
  //! Updates every row of the packet in one transaction.
  void UpdateTimeClock(const Variant& ATimeClockData);
  //! Each doctor inserted, or updated when its UUID is stored. Write pattern.
  void SaveDrugstore_Doctor(const Variant& ADrugstore_DoctorData);
  //! Inserts every prescription, then every detail. Write pattern.
  void SaveDrugstore_Prescription(const Variant& ADrugstore_PrescriptionData,
                                  const Variant& ADrugstore_PrescriptionDetailData);
  //! The traveller (found by passport and updated, or added) and a new flight row pointing
  //! at him (pos/passenger.h). Write pattern.
  void SavePassenger(const Variant& PassengerData, const Variant& FlightInfoData);
  //! Updates the packet's flight rows. Write pattern.
  void UpdateFlightInfo(const Variant& AFlightInfoData);
  //! Flights with their flight number, traveller, nationality, sales person and cashier,
  //! filtered; on the central server when `remoteData`.
  Variant GetPassenger(const std::string& filterStatement, bool remoteData);

  // ==== daily to-do lists (store_services_todo.cpp) =======================================

  //! GetToDoListDailyOf for the store of the service's settings and today.
  Variant GetToDoListDaily();
  //! The lists of `storeID` that apply on `day` (date range and weekday) and still have a
  //! detail without an entry that day: every detail, with the day's entries and who made
  //! them. Read pattern.
  Variant GetToDoListDailyOf(int storeID, TDateTime day);
  //! SaveToDoListDetailDailyOn for today.
  void SaveToDoListDetailDaily(const Variant& AToDoListDetailDailyData);
  //! Each row becomes its detail's one entry of `day`: the existing entry is overwritten
  //! (keeping its UUID), otherwise a new one is added. Write pattern.
  void SaveToDoListDetailDailyOn(const Variant& AToDoListDetailDailyData, TDateTime day);
};

}  // namespace zant
