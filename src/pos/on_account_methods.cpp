// The method table of on-account credit and virtual wallets.

#include <string>

#include "pos/on_account.h"
#include "pos/pos_methods.h"
#include "rpc/method_binder.h"

namespace zant {

// Each entry binds a remote method name to a TPOSOnAccount member and names the arguments it
// takes. Where a member's signature is shown, the listed names follow its parameter order, as in
// VirtualWalletAssign's wallet ID, customer UUID and document type. Arguments marked
// ParamType::Packet carry a data packet.
void RegisterOnAccountMethods(MethodRegistry& registry) {
  registry.Add({
      // The workstation authorises sales, holding no lock of its own.
      Bind<TPOSOnAccount>("POS_OnAccountAuthorizationRequest",
                          [](TPOSOnAccount& onAccount, const Variant& AOnAccountAuthorizationData) {
                            // The caller sends only the authorisation packet. The lambda always
                            // supplies false and true as the member's two further arguments, so
                            // they cannot be set from the workstation.
                            return onAccount.OnAccountAuthorizationRequest(AOnAccountAuthorizationData, false, true);
                          },
                          {{"AOnAccountAuthorizationData", ParamType::Packet}}),
      Bind("POS_OnAccountDocuments", &TPOSOnAccount::OnAccountDocuments, {"ACustomerUUID"}),
      Bind("POS_OnAccountGetBalance", &TPOSOnAccount::OnAccountGetBalance, {"AAccountNumber", "ACFDiDocumentUUID"}),
      Bind("POS_OnAccountGetPaymentActivity", &TPOSOnAccount::OnAccountGetPaymentActivity, {"AAccountNumber"}),
      Bind("POS_SaveOnAccountAdvancedPayment", &TPOSOnAccount::SaveOnAccountAdvancedPayment,
           {{"AOnAccountAdvancedPaymentData", ParamType::Packet},
            {"ASaleDocumentData", ParamType::Packet},
            {"ASaleDocumentDetailData", ParamType::Packet},
            {"ASaleDocumentPaymentData", ParamType::Packet}}),

      Bind("POS_VirtualWalletAssign", &TPOSOnAccount::VirtualWalletAssign,
           {"AVirtualWalletID", "ACustomerUUID", "ADocumentTypeID"}),
      Bind("POS_VirtualWalletRedemptionRequest", &TPOSOnAccount::VirtualWalletRedemptionRequest,
           {"AVirtualWalletID", "AAmount", "AReference"}),
      Bind("POS_VirtualWalletAdjustmentRequest", &TPOSOnAccount::VirtualWalletAdjustmentRequest,
           {"AVirtualWalletID", "AAmount", "AReference", "AExpirationDate"}),
      // The workstation does not read the central answer.
      Bind<TPOSOnAccount>("POS_VirtualWalletCancelEarnedRequest",
                          [](TPOSOnAccount& onAccount, const Variant& AVirtualWalletCancelEarnedData) {
                            // VirtualWalletCancelEarnedRequest returns the central answer as text.
                            // This lambda drops it, so the registered method yields no value.
                            onAccount.VirtualWalletCancelEarnedRequest(AVirtualWalletCancelEarnedData);
                          },
                          {{"AVirtualWalletCancelEarnedData", ParamType::Packet}}),
      Bind("POS_VirtualWalletConfirmOperation", &TPOSOnAccount::VirtualWalletConfirmOperation, {"AUUID"}),
      Bind("POS_VirtualWalletCancelConfirmOperation", &TPOSOnAccount::VirtualWalletCancelConfirmOperation,
           {"AVirtualWalletUUID"}),
      Bind("POS_GetVirtualWalletIdCard", &TPOSOnAccount::GetVirtualWalletIdCard, {}),

      Bind("POS_GetVirtualWallets", &TPOSOnAccount::GetVirtualWallets, {"AFilterStatement", "ARemoteData"}),
      Bind("POS_GetVirtualWalletByIDcard", &TPOSOnAccount::GetVirtualWalletByIDcard, {"AIDCard", "ARemoteData"}),
      Bind("POS_GetVirtualWalletResume", &TPOSOnAccount::GetVirtualWalletResume, {"AVirtualWalletID"}),
      Bind("POS_GetVirtualWalletTransactions", &TPOSOnAccount::GetVirtualWalletTransactions, {"filterStatement"}),
      Bind("POS_GetVirtualWalletTransactionsEx", &TPOSOnAccount::GetVirtualWalletTransactionsEx, {"filterStatement"}),
  });
}

}  // namespace zant
