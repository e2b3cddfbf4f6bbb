#pragma once
// TPOSOperations: the smaller writes of the till outside the sale itself: operations put on
// hold, shelf labels, customers and persons, passwords, item combinations and the payment
// terminals' logs. Each write runs under the write pattern (write section, monitor,
// transaction): committed when it returns, rolled back and re-raised when it throws. Rows
// written are registered for synchronization unless said otherwise.

#include <string>

#include "common/dataset.h"
#include "common/variant.h"
#include "pos/pos.h"

namespace zant {

class TPOSOperations : public TPOS {
 public:
  using TPOS::TPOS;

  // ==== operations on hold (operations_on_hold.cpp) =======================================

  //! Inserts the parked header, its Code set to now as "yyyymmddhhnnsszzz", and every
  //! detail row as sent; registers them.
  void SaveOperationOnHold(const Variant& AOperationOnHoldData, const Variant& AOperationonHoldDetailData);
  //! Inserts or updates each header by UUID (an empty Code set to now) after checking that
  //! no other operation in status 3 or 7 has its label (business-rule error 1061). When a
  //! details packet is sent, the last header's stored lines that it leaves out are deleted;
  //! its lines are inserted or updated by UUID. Rows of the deleted-details packet are
  //! deleted by key without registration.
  void UpdateOperationOnHold(const Variant& AOperationOnHoldData, const Variant& AOperationonHoldDetailData,
                             const Variant& AOperationonHoldDetailDeletedData);
  //! Deletes the operation's details and header. Nothing is registered.
  void RemoveOperationOnHold(const std::string& AOperationOnHoldUUID);
  //! The lines of parked operations matching the filter (trusted SQL, see
  //! PrepareFilterStatement), each with its sales person, the item's stock in the
  //! workstation's warehouse, the stock detail's expiration and cost, the line unit and its
  //! factors, the item's pricing columns and its default picture. Lines of an unknown item,
  //! and every line when the workstation has no license row, are left out. Read pattern.
  Variant GetOperationOnHoldDetailsEx(const std::string& filterStatement);

  // ==== shelf labels (operations_labels.cpp); labels are not synchronized ================

  //! Inserts a Label row of the request's store and workstation for every packet row whose
  //! CheckBox is 1.
  void SaveLabel(const Variant& labelsData);
  //! Deletes the labels of the store and workstation.
  void CleanLabel(int AStoreID, const std::string& AWorkstation);

  // ==== users and catalogue rows (operations_catalogue.cpp) ==============================

  //! Stores the password as the workstation sends it (its login check compares the same
  //! value) in the user `userID` (a UUID) and registers the user. The value is never logged.
  void SavePassword(const std::string& userID, const std::string& password);
  //! Inserts the packet's rows into ItemCombination and registers them.
  void SaveItemCombination(const Variant& itemCombinationData);

  // ==== customers (operations_customers.cpp) ============================================

  //! Writes the first row of each packet that has one, in the order State, County, City,
  //! Neighborhood, ZipCode, Address, Person, Customer: updated when its UUID is stored,
  //! inserted otherwise, and registered. Business-rule error 1054 when the customer is
  //! POSReadOnly; 1046 when option 21507 is "1", the customer is not a subsidiary and
  //! another such customer has its name. Throws Exception when the customer packet is empty.
  void SaveCustomer(const Variant& customerData, const Variant& personData, const Variant& addressData,
                    const Variant& stateData, const Variant& countyData, const Variant& cityData,
                    const Variant& neighborhoodData, const Variant& zipCodeData);

  // ==== persons (operations_people.cpp) =================================================

  //! Inserts every person row that has a CustomerID, with ErpSendStatusID 1, in one
  //! transaction; rows without a customer are skipped.
  void SavePerson(const Variant& personData);
  //! Inserts the beneficiary (CreationDate and LastUpdate now, CreationUserID its
  //! LastUpdateUserID) unless one of the same name, letter case ignored, exists; a duplicate
  //! is dropped without an error.
  void SaveBeneficiary(const Variant& BenecifiaryData);

  // ==== payment terminal logs (operations_terminal_logs.cpp) =============================

  //! Inserts a new LDILog row of the request's store, workstation and user; returns its UUID.
  std::string LDICreateLog(int ATrxType, int ATrxSubtype, double AAmount);
  //! Stamps the log and copies each argument that is not null into its column. Throws
  //! Exception when no log has the UUID.
  void LDIUpdateLog(const std::string& ALDILogUUID, const Variant& ASaleDocumentPaymentUUID, const Variant& ASent,
                    const Variant& AReceived, const Variant& AResponseCode, const Variant& AResponseText,
                    const Variant& AAuthorization, const Variant& ATrxId, const Variant& AVoidUserID,
                    const Variant& AOriginLogUUID);
  //! Saves the JSON object's members into the same-named MITLog columns: the stored log of
  //! its "UUID" when there is one, else a new log of the request's store, workstation and
  //! user (keeping a UUID the object names). Returns the log's UUID. Throws Exception when
  //! the text is not a JSON object.
  std::string MITAddLog(const std::string& AJSONData);

  // ==== central server (operations_version.cpp) ==========================================

  //! Sends the workstation's program version to the central server (one session).
  void SendWorkstationCurrentVersion(const std::string& version);

 private:
  //! Raises 1054 for a read-only customer, 1046 for a name that option 21507 makes unique
  //! and another customer already has (subsidiaries exempt on both sides).
  void CheckCustomerMayBeSaved(const DataSet& customer);
};

}  // namespace zant
