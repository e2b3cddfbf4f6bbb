#pragma once
// TPaperless: electronic tax documents issued through the e-POS gateway. Built per request
// from the caller's RID; the global option 23206 (FCountryID) selects the Peruvian (2) or
// the Chilean (any other value) variant of every message and of the document builder.
//
// Every exchange with the gateway is logged in PaperlessLog (queued for upload); with
// per-thread connections the log rows are written on a connection of their own so that
// they survive a rollback of the caller's transaction. On the shared (SQLite) connection
// they join the caller's transaction when one is running.
//
// No lock is held while the gateway is being waited for: the database steps of an
// operation take the read or write pattern one at a time, so a slow gateway holds up only
// the workstation that asked. A caller that runs GenerateDTE inside its own transaction
// (sale save, layaway saves) keeps its locks for the whole call, by its own choice.
//
// Failures of the gateway are EBusinessRuleException (11001 no answer, 11002 malformed
// answer, the gateway's code with its text otherwise); connection failures and time-outs
// are EEPOSSocketError; builder rules as documented at each builder.

#include <string>
#include <vector>

#include "central/central_link.h"
#include "common/code_page.h"
#include "common/variant.h"
#include "etax/document_peru_data.h"
#include "etax/epos_socket.h"
#include "service/request_context.h"

namespace zant {

//! One document issued and confirmed during the current thread's operation.
struct TConfirmDTE {
  std::string DocumentUUID;
  int TD = 0;
  std::string Folio;
};

//! The origin of a return as the sale save knows it (type 0: none); the Peruvian credit
//! note refers to it when set.
struct TDTEOriginReference {
  int TD = 0;
  std::string Folio;
  double Date = 0;
};

//! Source kinds of GenerateDTE.
inline constexpr int kSourceSaleDocument = 1;
inline constexpr int kSourceStoreCreditPayment = 2;
inline constexpr int kSourceStoreCredit = 3;

class TPaperless : public TRequestInfo {
 public:
  //! Reads the RID (TRequestInfo) and the country option. `centralLink` is how the builders
  //! reach the central server; null means the running process's link, looked up at first use.
  explicit TPaperless(const Variant& AReqInfoData, TCentralLinkPtr centralLink = nullptr);

  int CountryID() const { return FCountryID; }

  //! Sends the settings message (code 1); throws the gateway's error.
  void SettingEPOS();

  //! Builds the document of the source (kind 1 sale, 2 store-credit payment or use, 3 store
  //! credit), issues it, stores it in PaperlessDocument (queued for upload), confirms it and
  //! appends it to the thread's confirmed list. Returns the new row's UUID, or "" when the
  //! document needs no tax document (nothing sent or stored). Joins the caller's
  //! transaction when one runs on the request connection; otherwise the row is committed
  //! on its own. When the confirmation fails the stored row stays (status 1).
  std::string GenerateDTE(const std::string& ADocumentUUID, int ATD, int ASourceDocument);
  //! GenerateDTE for a workstation's own call (the row commits on its own).
  std::string GenerateDTELocked(const std::string& ADocumentUUID, int ATD, int ASourceDocument);

  //! Sends the confirm message (code 3); the stored row is not changed.
  void ConfirmDTE(const std::string& ADocumentUUID, int ATD, const std::string& AFolio);
  void ConfirmDTELocked(const std::string& ADocumentUUID, int ATD, const std::string& AFolio);

  //! Sends the cancel message (code 4), then marks the stored document of that source, type
  //! and folio cancelled (status 2, queued for upload). A gateway error changes nothing.
  void CancelDTE(const std::string& ADocumentUUID, int ATD, const std::string& AFolio);
  void CancelDTELocked(const std::string& ADocumentUUID, int ATD, const std::string& AFolio);

  //! Cancels every document of the thread's confirmed list; the first failure stops the
  //! loop and is logged at error level ("Error in DoCancelDTEsConfirmed <text>"), never
  //! raised.
  void DoCancelDTEsConfirmed();

  //! The calling thread's confirmed documents.
  static std::vector<TConfirmDTE>& ConfirmedDTEs();
  //! The calling thread's origin reference (set by the sale save before GenerateDTE).
  static TDTEOriginReference& OriginReference();

  //! The gateway's address and time-outs from the options: host 12101 and port 12102 of
  //! the workstation, connect 23203 (at least 3000 ms) and read 23204 (at least 20000 ms).
  TEPOSEndpoint GatewayEndpoint() const;

  // ==== the document texts (document_chile.cpp, document_peru.cpp) =========================

  //! The Chilean document text of a sale for TD 33, 39 or 61 (11003 otherwise); "" for a
  //! sale entirely on credit. TD 61 reads the returned lines' origins from the central
  //! server (11004 for a line without origin, 11005 for an origin not found).
  std::string BuildDocumentChile(const std::string& ADocumentUUID, int ATD);
  //! The Peruvian document text of a source of kind 1, 2 or 3; "" when its total is 0.
  std::string BuildDocumentPeru(const std::string& ADocumentUUID, int ATD, int ASourceDocument);

 protected:
  //! Sends one request (field 0 is the message code) and returns the answer's fields, at
  //! least `minFields` of them (11002 otherwise). Logs the exchange in PaperlessLog.
  std::vector<std::string> SendEPOSMessage(const Variant& documentUUID, const std::vector<std::string>& fields,
                                           std::size_t minFields = 2);

  //! The link to the central server (the process's link when none was given).
  const ICentralLink& CentralLink();

  //! The Peruvian document's data: header, lines, payments, origins and store.
  TPeruDocument LoadDocumentPeru(int ASourceDocument, const std::string& ADocumentUUID);

  //! One advance-payment document a payment settles: its type, folio and amount.
  struct TAdvanceDocument {
    int TD = 0;
    std::string Folio;
    double Amount = 0;
  };
  //! The advance documents settled by a payment of tender `tenderCode` (GC, VWG, VWA, or CN
  //! of a store credit of type 21); none for any other tender. Throws the business-rule
  //! error when they add up to more than 0.1 away from `amount`.
  std::vector<TAdvanceDocument> ApplyAdvancePayments(const std::string& sourceUUID, const std::string& tenderCode,
                                                     double amount, int storeCreditDocumentType);

 private:
  std::string TaxNumber() const;
  std::string ChileTaxNumber() const;
  std::string WorkstationNumber() const;
  std::string OptionField() const;
  std::string StoreNumberField() const;
  std::string StoreDocument(const std::string& ADocumentUUID, int ATD, int ASourceDocument, const std::string& folio,
                            const Bytes& stamp);
  void MarkCancelled(const std::string& ADocumentUUID, int ATD, const std::string& AFolio);
  Bytes StampBytes(const std::string& field) const;

  int FCountryID = 0;
  CodePage FCodePage;
  TCentralLinkPtr FCentralLink;
};

//! Cleaned tax number: the text without blanks, '-' and '.'.
std::string CleanTaxNumber(const std::string& text);

}  // namespace zant
