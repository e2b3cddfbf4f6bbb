/*
 * Registers three POS_ methods: the CFDi packet schema is built locally from an empty data set,
 * and the mailed receipt and the remote authorisation code are relayed to the central server in
 * one Run call each, with the caller's RID.
 */
#include "app/pos_service_methods.h"

#include <string>

#include "app/caller.h"
#include "central/server_methods_client.h"
#include "common/dataset.h"
#include "common/dataset_builders.h"
#include "rpc/method_binder.h"

namespace zant {

void RegisterPosServiceMethods(MethodRegistry& registry, TCentralLinkPtr central) {
  registry.Add({
      Bind("POS_GetCFDiPacketSchema", [] { return ToPacket(CreateCFDiPacketDataSet()); }, {}),
      // The central method takes the same values in another order.
      Bind<TCaller>("POS_SendMailReceipt",
                    [central](const TCaller& caller, const std::string& AToAddress, const Variant& APdfData,
                              const std::string& APdfFileName, const std::string& ASubject) {
                      central->Run([&](TZantServerMethodsClient& server) {
                        // The subject moves ahead of the file name and the PDF data; the local
                        // method returns nothing.
                        server.POS_SendMailReceipt(caller.RID, AToAddress, ASubject, APdfFileName, APdfData);
                      });
                    },
                    {"AToAddress", "APdfData", "APdfFileName", "ASubject"}),
      Bind<TCaller>("POS_TryUseRemoteCode",
                    [central](const TCaller& caller, const std::string& code, int permissionDefinitionID) {
                      return central->Run([&](TZantServerMethodsClient& server) {
                        // The central server's answer is returned unchanged.
                        return server.POS_TryUseRemoteCode(caller.RID, code, permissionDefinitionID);
                      });
                    },
                    {"code", "permissionDefinitionID"}),
  });
}

}  // namespace zant
