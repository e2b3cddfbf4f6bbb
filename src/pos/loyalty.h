#pragma once
// TPOSLoyalty: the loyalty points operations of the workstation. The settings (service URL,
// time-out, branch and register numbers) are read at the start of every operation; each
// exchange with the service except the balance query leaves a PuntosNetLog row, inserted
// before the call and updated after it (also when the call fails), each write committed
// with its Sync row. The database lock is never held during a service call.
//
// Refusals of the service become EBusinessRuleException with the service's code, the card
// number as data and the code's message; transport errors, SOAP faults and malformed
// answers reach the caller unchanged (after the log row has stored them). An answer with
// fewer fields than an operation reads fails with "PuntosNet: the answer has no field <n>".

#include <string>
#include <vector>

#include "common/dataset.h"
#include "pos/pos.h"

namespace zant {

class TWSPuntosNet;

//! The loyalty settings of a request (global, store and workstation options).
struct TPuntosNetSettings {
  std::string URL;       //!< option 21203
  int Timeout = 0;       //!< option 21202, ms, connect and receive
  std::string Branch;    //!< store option 2001 (sucursal)
  std::string Register;  //!< workstation option 11301 (caja)
};

class TPOSLoyalty : public TPOS {
 public:
  using TPOS::TPOS;

  //! The member's balance, levels and pending confirmation (one-row loyalty result packet).
  //! Nothing is logged.
  Variant PuntosNetGetBalance(const std::string& CardHolder);
  //! Asks for a redemption of `Amount` points under a new folio ticket, then confirms it at
  //! once (status 1). A pending redemption is refused with code 0 and a five-line message.
  Variant PuntosNetRedemptionRequest(const std::string& CardHolder, int Amount);
  //! Confirms (1) or rejects (0) the operation of a folio ticket. A refusal raises code 0
  //! "Error en la solicitud de confirmación de la operación".
  void PuntosNetConfirmOperation(const std::string& CardHolder, const std::string& FolioTicket, int Status);
  //! Sends the ticket of a sale (operation 1), return (2) or cancellation (3) of the sale
  //! document; any other operation throws Exception. Returns the loyalty result packet.
  Variant PuntosNetSendTicket(const std::string& ACardHolder, const std::string& AReturnFolioTicket,
                              const std::string& ASaleDocumentUUID, int operation);
  //! Gives the sale document a new folio ticket (its Custom01). Write pattern; throws
  //! Exception when the document does not exist.
  void PuntosNetSaveFolioTicket(const std::string& SaleDocumentUUID);
  //! The log rows matching the filter, local or from the central server.
  Variant GetPuntosNetLogs(const std::string& filterStatement, bool remoteData);

  //! A new folio ticket: branch + register + store ID (3 digits) + the next folio of
  //! document type 31 for the store and workstation (8 digits). Consumes the folio in the
  //! caller's write transaction when one is running (the sale save), else in its own.
  std::string NewPuntosNetFolioTicket();

  //! The twelve-field ticket text of a sale (`isReturn` false) or return of the document.
  std::string BuildPuntosNetTicket(const std::string& saleDocumentUUID, const std::string& cardHolder,
                                   const std::string& folioTicket, const std::string& returnFolioTicket, bool isReturn);
  //! The ticket of the cancellation: the document's latest accepted ticket with field 10
  //! set to "<its folio>;0" and field 11 to "0"; `folioTicket` receives that folio. Throws
  //! Exception when the document has no accepted ticket.
  std::string BuildPuntosNetCancelTicket(const std::string& saleDocumentUUID, std::string& folioTicket);

 private:
  TPuntosNetSettings ReadSettings();
  std::string NewFolioTicket(const TPuntosNetSettings& settings);
  TWSPuntosNet Client(const TPuntosNetSettings& settings) const;

  //! A new, unsaved log row.
  DataSet NewPuntosNetLog(const std::string& saleDocumentUUID, const std::string& operation, const std::string& sent,
                          const std::string& folioTicket);
  //! Inserts (first time) or updates the row and queues it for upload, in one transaction.
  void SavePuntosNetLog(DataSet& log);
  //! Calls the service; on failure stores the error text in the log row and re-raises.
  //! On success stores the trimmed answer and returns it split into fields.
  template <class Call>
  std::vector<std::string> Exchange(DataSet& log, Call&& call);
  //! Stores the refusal's message in the log row and raises it (card number as data).
  [[noreturn]] void Refuse(DataSet& log, int code, const std::string& message, const std::string& cardHolder);
};

//! Splits an answer of the loyalty service into its fields ("|" and line breaks separate).
std::vector<std::string> SplitPuntosNetAnswer(const std::string& answer);
//! Field `index` of an answer; throws Exception "PuntosNet: the answer has no field <n>".
const std::string& PuntosNetField(const std::vector<std::string>& fields, std::size_t index);

}  // namespace zant
