#include "app/pos_service_methods.h"

#include <string>

#include "app/central_call.h"
#include "common/dataset.h"
#include "common/dataset_builders.h"
#include "pos/pos.h"
#include "server/method_registry.h"

namespace zant {

namespace {

const ParamSpec kRID{"RID", ParamType::RID};

void RegisterLocalAnswers(MethodRegistry& registry) {
  registry.Add("POS_GetDriverConnection", {kRID}, [](const CallArgs& args) {
    TPOS pos(args[0]);
    return Variant(pos.GetDriverConnection());
  });
  registry.Add("POS_GetCFDiPacketSchema", {}, [](const CallArgs&) { return ToPacket(CreateCFDiPacketDataSet()); });
  registry.Add("POS_GetFolio", {kRID, {"ADocumentTypeID", ParamType::Integer}, {"AIgnorePrefix", ParamType::Boolean}},
               [](const CallArgs& args) {
                 TPOS pos(args[0]);
                 return Variant(pos.GetFolio(args.Int(1), args.Bool(2)));
               });
}

void RegisterCentralRelays(MethodRegistry& registry) {
  // The central method takes the same values in another order.
  registry.Add("POS_SendMailReceipt",
               {kRID,
                {"AToAddress", ParamType::String},
                {"APdfData", ParamType::Variant},
                {"APdfFileName", ParamType::String},
                {"ASubject", ParamType::String}},
               [](const CallArgs& args) {
                 CallCentralServer([&](TZantServerMethodsClient& server) {
                   server.POS_SendMailReceipt(args[0], args.Str(1), args.Str(4), args.Str(3), args[2]);
                 });
                 return Variant();
               });
  registry.Add("POS_TryUseRemoteCode",
               {kRID, {"code", ParamType::String}, {"permissionDefinitionID", ParamType::Integer}},
               [](const CallArgs& args) {
                 return CallCentralServer([&](TZantServerMethodsClient& server) {
                   return server.POS_TryUseRemoteCode(args[0], args.Str(1), args.Int(2));
                 });
               });
}

}  // namespace

void RegisterPosServiceMethods(MethodRegistry& registry) {
  RegisterLocalAnswers(registry);
  RegisterCentralRelays(registry);
}

}  // namespace zant
