// The rows services write as the workstation sends them: the staff time clock, the
// drugstore's doctors and prescriptions, and passengers with their flights.

#include <string>
#include <vector>

#include "pos/passenger.h"
#include "pos/record_steps.h"
#include "pos/store_services.h"

namespace zant {

namespace {

using records::InsertAndQueue;
using records::RowsOf;
using records::TextOf;
using records::UpdateAndQueue;

// Target tables of the record steps below; each name is passed along with the row to insert or
// update.
constexpr const char* kTimeClockTable = "TimeClock";
constexpr const char* kDoctorTable = "Drugstore_Doctor";
constexpr const char* kPrescriptionTable = "Drugstore_Prescription";
constexpr const char* kPrescriptionDetailTable = "Drugstore_PrescriptionDetail";
constexpr const char* kFlightInfoTable = "FlightInfo";

// clang-format off
const std::vector<std::string> kDoctorCountSQL = {
    "SELECT COUNT(*) FROM Drugstore_Doctor WHERE UUID={0:s}",
};

// Values: prepared filter. A user has no name of its own: the sales person's is its
// person's, the cashier's is the login.
const std::vector<std::string> kPassengerSQL = {
    "SELECT",
    "  FlightInfo.PersonUUID,",
    "  FlightInfo.SaleDocumentUUID,",
    "  FlightInfo.FirstName,",
    "  FlightInfo.LastName,",
    "  FlightInfo.Passport,",
    "  FlightInfo.Nationality,",
    "  FlightInfo.FlightNumber,",
    "  FlightNumber.AirLine,",
    "  FlightNumber.Origin,",
    "  FlightNumber.Destination,",
    "  Person.Name AS [Person.Name],",
    "  Person.FirstName AS [Person.FirstName],",
    "  Person.LastName AS [Person.LastName],",
    "  Person.LastName2 AS [Person.LastName2],",
    "  Person.IdentificationDocumentName AS [Person.IdentificationDocumentName],",
    "  Person.Email AS [Person.Email],",
    "  Person.Custom01 AS [Person.Custom01],",
    "  Country.ID AS [Country.ID],",
    "  Country.Picture AS [Country.Picture],",
    "  P2.Name AS [Salesman.Name],",
    "  U3.Login AS [Cashier.Name]",
    "FROM FlightInfo",
    "INNER JOIN FlightNumber ON FlightNumber.Number = FlightInfo.FlightNumber",
    "INNER JOIN SaleDocument ON SaleDocument.UUID = FlightInfo.SaleDocumentUUID",
    "LEFT JOIN Country ON Country.ExternalID = FlightInfo.Nationality",
    "LEFT JOIN Person ON Person.UUID = FlightInfo.PersonUUID",
    "LEFT JOIN [User] ON [User].ID = SaleDocument.SalesPersonUserID",
    "LEFT JOIN Person P2 ON P2.ID = [User].PersonID",
    "LEFT JOIN [User] U3 ON U3.ID = SaleDocument.CreationUserID",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

}  // namespace

// All rows of the packet share one transaction, so a failing row keeps none of them; rows are only
// inserted, with no existence check.
void TPOSStoreServices::SaveTimeClock(const Variant& ATimeClockData) {
  DataSet rows = RowsOf(ATimeClockData);
  WriteInTransaction([&] {
    for (; !rows.Eof(); rows.Next()) InsertAndQueue(Connection(), kTimeClockTable, rows);
  });
}

// The update counterpart of SaveTimeClock: every row goes through the update step, in one
// transaction for the whole packet.
void TPOSStoreServices::UpdateTimeClock(const Variant& ATimeClockData) {
  DataSet rows = RowsOf(ATimeClockData);
  WriteInTransaction([&] {
    for (; !rows.Eof(); rows.Next()) UpdateAndQueue(Connection(), kTimeClockTable, rows);
  });
}

// Whether each doctor is inserted or updated depends on whether its UUID is already stored; the
// count and the write run in the same transaction.
void TPOSStoreServices::SaveDrugstore_Doctor(const Variant& ADrugstore_DoctorData) {
  DataSet doctors = RowsOf(ADrugstore_DoctorData);
  WriteInTransaction([&] {
    for (; !doctors.Eof(); doctors.Next()) {
      // For example, a packet with doctors A (stored) and B (new) yields an update of A and an
      // insert of B.
      if (Connection().ExecuteScalar(kDoctorCountSQL, {TextOf(doctors, "UUID")}).AsInt64() == 0)
        InsertAndQueue(Connection(), kDoctorTable, doctors);
      else
        UpdateAndQueue(Connection(), kDoctorTable, doctors);
    }
  });
}

// Both packets are saved in one transaction, so a failing detail also undoes the prescriptions.
void TPOSStoreServices::SaveDrugstore_Prescription(const Variant& ADrugstore_PrescriptionData,
                                                   const Variant& ADrugstore_PrescriptionDetailData) {
  DataSet prescriptions = RowsOf(ADrugstore_PrescriptionData);
  DataSet details = RowsOf(ADrugstore_PrescriptionDetailData);
  WriteInTransaction([&] {
    // Every prescription is inserted before any detail, so a detail's prescription is already
    // written when the detail is.
    for (; !prescriptions.Eof(); prescriptions.Next()) InsertAndQueue(Connection(), kPrescriptionTable, prescriptions);
    for (; !details.Eof(); details.Next()) InsertAndQueue(Connection(), kPrescriptionDetailTable, details);
  });
}

// The packets are converted with FromPacket rather than RowsOf and handed whole to
// SavePassengerRows inside one transaction, so the traveller and the flight are kept or dropped
// together.
void TPOSStoreServices::SavePassenger(const Variant& PassengerData, const Variant& FlightInfoData) {
  const DataSet person = FromPacket(PassengerData);
  const DataSet flight = FromPacket(FlightInfoData);
  WriteInTransaction([&] { SavePassengerRows(Connection(), person, flight); });
}

// Each flight goes through the update step only; SavePassenger is the method that adds new
// flights.
void TPOSStoreServices::UpdateFlightInfo(const Variant& AFlightInfoData) {
  DataSet flights = RowsOf(AFlightInfoData);
  WriteInTransaction([&] {
    for (; !flights.Eof(); flights.Next()) UpdateAndQueue(Connection(), kFlightInfoTable, flights);
  });
}

Variant TPOSStoreServices::GetPassenger(const std::string& filterStatement, bool remoteData) {
  // The prepared filter fills {0:nfq} after WHERE 1=1, so it is appended to a condition that is
  // already true. The inner joins drop flights without a matching flight number or sale document;
  // the left joins leave the person, country, sales person and cashier columns null when no match
  // exists.
  return SelectLocalOrRemote(kPassengerSQL, {PrepareFilterStatement(filterStatement)}, remoteData);
}

}  // namespace zant
