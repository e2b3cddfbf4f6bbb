// The method table of layaways, quotes and store credit.

#include <string>
#include <vector>

#include "pos/layaways.h"
#include "pos/pos_methods.h"
#include "rpc/method_binder.h"

namespace zant {

namespace {

//! The packets of a payment to a layaway or a quote as they travel, in order, before the
//! ALayawayRemote flag.
const std::vector<TParamName> kPaymentParams = {{"ALayawayDocumentData", ParamType::Packet},
                                                {"AStoreCreditData", ParamType::Packet},
                                                {"AStoreCreditPaymentData", ParamType::Packet},
                                                {"AStoreCreditUsedData", ParamType::Packet},
                                                {"ASaleDocumentData", ParamType::Packet},
                                                {"ASaleDocumentDetailData", ParamType::Packet},
                                                {"ASaleDocumentDetailOfferData", ParamType::Packet},
                                                {"AStoreCreditUsed2Data", ParamType::Packet},
                                                "ALayawayRemote"};

// The two arguments every query method takes, in this order: the filter text, then the remote-data
// switch. Neither is marked as a packet.
const std::vector<TParamName> kQueryParams = {"AFilterStatement", "ARemoteData"};

}  // namespace

// Each Bind maps the listed names, in order, onto the arguments of the method or lambda it binds.
// Entries marked ParamType::Packet are the data packets; bare names such as the UUIDs, the penalty
// amount or the flag carry no mark.
void RegisterLayawayMethods(MethodRegistry& registry) {
  // The whole table goes in with one Add. The two payment entries bind lambdas over the shared
  // kPaymentParams list, so both take the same nine parameters in the same order.
  registry.Add({
      Bind("POS_GetLayawayDocuments", &TPOSLayaways::GetLayawayDocuments, kQueryParams),
      Bind("POS_GetLayawayDocumentDetails", &TPOSLayaways::GetLayawayDocumentDetails, kQueryParams),
      Bind("POS_GetLayawayDocumentsEx", &TPOSLayaways::GetLayawayDocumentsEx, kQueryParams),
      Bind("POS_GetLayawayDocumentDetailsEx", &TPOSLayaways::GetLayawayDocumentDetailsEx, kQueryParams),
      Bind("POS_GetStoreCredit", &TPOSLayaways::GetStoreCredit, kQueryParams),
      Bind("POS_GetStoreCreditPayment", &TPOSLayaways::GetStoreCreditPayment, kQueryParams),
      Bind("POS_RedemptionCouponPromotionRequest", &TPOSLayaways::RedemptionCouponPromotionRequest,
           {"storeCreditUUID", "amount"}),
      Bind("POS_CancelLayawayDocument", &TPOSLayaways::CancelLayawayDocument,
           {"ALayawayDocumentUUID", "ARegisterUUID", "APenaltyAmount"}),
      Bind("POS_SaveLayawayDocument", &TPOSLayaways::SaveLayawayDocument,
           {{"ALayawayDocumentData", ParamType::Packet},
            {"ALayawayDocumentDetailData", ParamType::Packet},
            {"AStoreCreditData", ParamType::Packet},
            {"AStoreCreditPaymentData", ParamType::Packet},
            {"AStoreCreditUsedData", ParamType::Packet}}),
      Bind("POS_SaveLayawayPartialRetreat", &TPOSLayaways::SaveLayawayPartialRetreat,
           {{"ALayawayDocumentData", ParamType::Packet},
            {"ALayawayDocumentDetailData", ParamType::Packet},
            {"AStoreCreditData", ParamType::Packet},
            {"AStoreCreditUsedData", ParamType::Packet},
            {"ASaleDocumentData", ParamType::Packet},
            {"ASaleDocumentDetailData", ParamType::Packet}}),
      Bind("POS_SaveQuoteDocument", &TPOSLayaways::SaveQuoteDocument,
           {{"ALayawayDocumentData", ParamType::Packet}, {"ALayawayDocumentDetailData", ParamType::Packet}}),
      Bind("POS_UpdateLayawayDocument", &TPOSLayaways::UpdateLayawayDocument,
           {{"ALayawayDocumentData", ParamType::Packet}, {"ALayawayDocumentDetailData", ParamType::Packet}}),
      // A payment to another store's layaway sends only its first four packets.
      Bind<TPOSLayaways>(
          "POS_SaveLayawayPartialPayment",
          [](TPOSLayaways& layaways, const Variant& layaway, const Variant& storeCredit, const Variant& payments,
             const Variant& used, const Variant& sale, const Variant& saleLines, const Variant& saleOffers,
             const Variant& saleCreditsUsed, bool ALayawayRemote) {
            // A true flag routes to the remote save, which receives only layaway, store credit,
            // payments and credits used. The sale, its lines, offers and second credits packet are
            // dropped, so even a call that sends a sale stores no sale here.
            if (ALayawayRemote)
              layaways.SaveLayawayPartialPaymentRemote(layaway, storeCredit, payments, used);
            else
              layaways.SaveLayawayPartialPayment(layaway, storeCredit, payments, used, sale, saleLines, saleOffers,
                                                 saleCreditsUsed);
          },
          kPaymentParams),
      // A quote is always this store's: the flag is accepted and not used.
      Bind<TPOSLayaways>(
          "POS_SaveQuotePayment",
          [](TPOSLayaways& layaways, const Variant& quote, const Variant& storeCredit, const Variant& payments,
             const Variant& used, const Variant& sale, const Variant& saleLines, const Variant& saleOffers,
             const Variant& saleCreditsUsed, bool /*ALayawayRemote*/) {
            // All eight packets are passed on. SaveQuotePayment itself leaves the store credit,
            // payment and first credits-used packets unused, and takes the sale's credits from the
            // last one.
            layaways.SaveQuotePayment(quote, storeCredit, payments, used, sale, saleLines, saleOffers, saleCreditsUsed);
          },
          kPaymentParams),
  });
}

}  // namespace zant
