// The method table of the sale saves.

#include "pos/pos_methods.h"
#include "pos/sales.h"
#include "rpc/method_binder.h"

namespace zant {

// Publishes the two sale saves under the remote names POS_SaveSaleDocument and POS_SaveCreditNote.
// Each Bind lists the parameters in the order of the method's arguments. Entries marked
// ParamType::Packet are taken as packets. The two bare names of the sale save are passed as plain
// values: the remote-validation flag and the JSON text.
void RegisterSalesMethods(MethodRegistry& registry) {
  registry.Add({
      Bind("POS_SaveSaleDocument", &TPOSSales::SaveSaleDocument,
           {{"ASaleDocumentData", ParamType::Packet},
            {"AsaleDocumentDetailData", ParamType::Packet},
            {"AsaleDocumentDetailOfferData", ParamType::Packet},
            {"ASaleDocumentPaymentData", ParamType::Packet},
            {"AStoreCreditUsedData", ParamType::Packet},
            "AStoreCreditUsedRemoteValidate",
            "AJsonData"}),
      Bind("POS_SaveCreditNote", &TPOSSales::SaveCreditNote,
           {{"creditNoteData", ParamType::Packet},
            {"SaleDocumentData", ParamType::Packet},
            {"SaleDocumentDetailData", ParamType::Packet},
            {"SaleDocumentDetailDataOffer", ParamType::Packet},
            {"SaleDocumentPaymentData", ParamType::Packet}}),
  });
}

}  // namespace zant
