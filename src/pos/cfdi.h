#pragma once
// TPOSCFDi: the store's side of the electronic invoices (CFDi) that the central server
// stamps and keeps. The store forwards a filled request packet and waits for the answer,
// prepares the global invoice of a register (the sales that still need one), keeps its
// sales' links to their CFDi in step with the central server, cancels CFDi documents no
// sale refers to any more, and relays look-ups, PDF storage, mail and cancellation.
//
// Every central call runs on a session of its own. The database lock is held only around
// local reads and writes, never while the central server is asked or waited for. Central
// errors pass through unchanged; an answer of the wrong shape raises Exception before
// anything local changes.

#include <chrono>
#include <string>

#include "pos/pos.h"

namespace zant {

//! How the wait for an asynchronous central request polls: after `FirstDelay` at first,
//! after `LaterDelay` once `SlowDownAfter` has passed since the wait began.
struct TRemoteRequestPolling {
  std::chrono::milliseconds FirstDelay{1000};
  std::chrono::milliseconds LaterDelay{2000};
  std::chrono::milliseconds SlowDownAfter{14000};
};

class TPOSCFDi : public TPOS {
 public:
  //! `polling` paces the wait of CreateCFDiDocument (tests pass a faster one).
  explicit TPOSCFDi(const Variant& AReqInfoData, TCentralLinkPtr centralLink = nullptr,
                    TRemoteRequestPolling polling = {});

  // ==== the CFDi request (cfdi.cpp) ========================================================

  //! Sends the request packet to the central server under a new request UUID (its
  //! StartRequestDate set to the central clock) and waits for the answer; with a non-empty
  //! ARequestUUID, sends nothing and waits for that earlier request. Returns the first data
  //! value of the answer (the CFDi document). Central calls are bounded by store option 506
  //! (45000 ms when it is not a number above 0).
  //! Throws EBusinessRuleException -102 "Error in communication", with the request UUID as
  //! data, after six failures to reach the central server while waiting, or when the
  //! request has not finished within six communication time-outs: the caller may resume
  //! with that UUID. Throws Exception with the central server's message when it reports the
  //! request failed, and the central server's own error when asking about it fails.
  Variant CreateCFDiDocument(const Variant& ACfdiPacketData, const std::string& ARequestUUID);

  // ==== the global invoice of a register (cfdi_global_invoice.cpp) =========================

  //! The register's completed sales (status 1) without a CFDi. Read pattern.
  int GetCountSaleDocumentsToCFDi(const std::string& ARegisterUUID);
  //! The sales, lines and payments (summed per CFDi payment form, largest first) of the
  //! register that still need the global invoice: income (total >= 0) or its credit side
  //! (total < 0). First links the sales the central server already invoiced (each update
  //! committed and queued on its own) and cancels the remote service's CFDi documents of
  //! the register that no sale refers to. Global option 21746 "1" leaves out sales paid on
  //! account.
  void GetSaleDocumentsToCFDi(const std::string& ARegisterUUID, bool AIsIncome, Variant& ASaleDocumentData,
                              Variant& ASaleDocumentDetailData, Variant& ASaleDocumentPaymentData);
  //! The register's completed sales paid on account that need a CFDi of their own; those the
  //! central server already has one for are linked to it instead.
  void GetSaleDocumentsOnAccountWithoutCFDi(const std::string& ARegisterUUID, Variant& ASaleDocumentData);

  // ==== relays and local upkeep (cfdi_relays.cpp) ==========================================

  Variant GetCFDiDocument(const std::string& UUID);
  //! Central queries of CFDiDocument / CFDiRelation rows matching the filter.
  Variant GetCFDiDocuments(const std::string& AFilterStatement);
  Variant GetCFDiRelations(const std::string& AFilterStatement);
  //! The parsed XML of a CFDi document: header and detail packets.
  void RetriveCFDiXMLParseRecord(const std::string& ACFDiDocumentUUID, Variant& ACFDiParseXMLHeaderData,
                                 Variant& ACFDiParseXMLDetailData);
  //! Removes the local parsed XML of a CFDi document (details first). Write pattern.
  void DeleteCFDiXMLParseRecord(const std::string& ACFDiDocumentUUID);
  void SendCFDiMail(const Variant& AZipData, const std::string& AZipFileName, const std::string& AToAddress,
                    int ATypeCFDi);
  void SaveCFDiPDF(const std::string& ACFDiDocumentUUID, const Variant& APdfData);
  //! Cancels on the central server, bounded by store option 506.
  void CancelCFDiDocument(const std::string& ACFDiDocumentUUID);

 private:
  //! Store option 506 in ms: 45000 when it is not a number above 0. Read pattern.
  int CFDiTimeoutMs();
  //! Polls the central server until the request has finished (see CreateCFDiDocument).
  //! With `retry` false the first failure propagates.
  void WaitForRemoteRequest(int timeoutMs, const std::string& ARequestUUID, bool retry);
  //! Links the local sale to its CFDi and queues it for upload; committed on its own.
  void LinkSaleToCFDi(const std::string& saleDocumentUUID, const Variant& cfdiUUID, const std::string& cfdiFolio);
  //! Cancels the remote service's CFDi documents of the register that no local sale of the
  //! register refers to.
  void CancelOrphanCFDiDocuments(const std::string& ARegisterUUID);

  TRemoteRequestPolling FPolling;
};

}  // namespace zant
