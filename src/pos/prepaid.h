#pragma once
// TPOSPrepaid: prepaid top-ups sold for a phone number, deposit reports forwarded to the
// prepaid provider, and the table of prepaid barcodes.
//
// A top-up is checked, numbered with the workstation's invoice counter and stored in
// PrepaidTransaction in one write transaction; the provider is then called without any
// database lock. A lost answer is recovered by looking the invoice number up. The row ends
// with the provider's answer (approved or declined, not an error), or is deleted again
// when the provider cannot be reached, the look-ups fail or the answer cannot be read; the
// error then reaches the caller.

#include <string>

#include "common/date_time.h"
#include "pos/pos.h"

namespace zant {

//! The prepaid options (global), each with its default when empty or not a number.
struct TPrepaidOptions {
  int SaleTimeout = 20;    //!< 23501: seconds to wait for the sale's answer
  int LookUpTimeout = 10;  //!< 23502: seconds per look-up answer and between look-ups
  int MaxLookUps = 3;      //!< 23503
  int MaxInvoice = 99999;  //!< 23504: the number after it is 1
  int RepeatWindow = 5;    //!< 23505: minutes within which the same top-up is refused
};

class TPOSPrepaid : public TPOS {
 public:
  using TPOS::TPOS;

  //! Sells the top-up of the one-row packet (see the class comment). Missing values and a
  //! repeat of an approved top-up of the same phone and amount within the window raise
  //! EBusinessRuleException (code 0, or -104) before anything is stored.
  void ProcessPrepaid(const Variant& APrepaidTransactionData);
  //! Sends the deposit report of the one-row packet and returns the packet with
  //! ResponseCode and ResponseMessage filled. Writes nothing to the database.
  Variant ProcessPrepaidDepositReport(const Variant& APrepaidDepositReportData);
  //! Inserts or updates the PrepaidBarcode row of the packet's Barcode (write pattern).
  void SavePrepaidBarcode(const Variant& APrepaidBarcodeData);

 private:
  TPrepaidOptions ReadOptions();
  //! The workstation's PrepaidFolio row, created (Number 1) when missing. In the caller's
  //! transaction.
  DataSet GetPrepaidFolio();
  //! Removes a top-up row whose sale failed; a failure to do so is logged, not raised.
  void DeleteTransaction(const std::string& uuid);
};

//! The provider's transaction time: "yyyy-mm-dd hh:nn:ss.zzz", or "mm/dd/yyyy hh:nn:ss.zzz"
//! when the text holds no "-". Missing time parts count as 0. Throws Exception when the
//! date is not a valid one.
TDateTime ReadPrepaidDateTime(const std::string& text);

}  // namespace zant
