// The method table of the writes on stored sales and of the sale and dispatch queries.

#include <string>
#include <vector>

#include "pos/pos_methods.h"
#include "pos/sale_documents.h"
#include "rpc/method_binder.h"

namespace zant {

namespace {

// Parameter names of the queries that can also run on the central server. They are given in the
// order the bound methods take their arguments: the filter, then the remote flag.
const std::vector<TParamName> kRemoteQueryParams = {"AFilterStatement", "ARemoteData"};
// Parameter name of the queries that run only on the local database. Their one argument is the
// filter.
const std::vector<TParamName> kLocalQueryParams = {"filterStatement"};

}  // namespace

// Registers sixteen entries: the three writes and the thirteen queries of TPOSSaleDocuments, each
// under its method name with a POS_ prefix. InternalUpdateSaleDocument and the private helpers get
// no entry here.
void RegisterSaleDocumentMethods(MethodRegistry& registry) {
  // Each write declares every argument as a packet. The queries share the two name lists above, so
  // a query moved between local and remote needs its list changed with its signature.
  registry.Add({
      Bind("POS_UpdateSaleDocument", &TPOSSaleDocuments::UpdateSaleDocument,
           {{"saleDocumentData", ParamType::Packet}, {"saleDocumentDetailData", ParamType::Packet}}),
      Bind("POS_ReturnSaleDocumentDetail", &TPOSSaleDocuments::ReturnSaleDocumentDetail,
           {{"saleDocumentDetailData", ParamType::Packet}}),
      Bind("POS_UpdateSaleDispatch", &TPOSSaleDocuments::UpdateSaleDispatch,
           {{"ASaleDispatchData", ParamType::Packet}, {"ASaleDispatchDetailData", ParamType::Packet}}),
      Bind("POS_GetSaleDocuments", &TPOSSaleDocuments::GetSaleDocuments, kRemoteQueryParams),
      Bind("POS_GetSaleDocumentDetails", &TPOSSaleDocuments::GetSaleDocumentDetails, kRemoteQueryParams),
      Bind("POS_GetSaleDocumentPayments", &TPOSSaleDocuments::GetSaleDocumentPayments, kRemoteQueryParams),
      Bind("POS_GetSaleDocumentsEx", &TPOSSaleDocuments::GetSaleDocumentsEx, kRemoteQueryParams),
      Bind("POS_GetSaleDocumentDetailsEx", &TPOSSaleDocuments::GetSaleDocumentDetailsEx, kRemoteQueryParams),
      Bind("POS_GetStoreCreditUseds", &TPOSSaleDocuments::GetStoreCreditUseds, kRemoteQueryParams),
      Bind("POS_GetSaleDispatches", &TPOSSaleDocuments::GetSaleDispatches, kLocalQueryParams),
      Bind("POS_GetSaleDispatchesEx", &TPOSSaleDocuments::GetSaleDispatchesEx, kLocalQueryParams),
      Bind("POS_GetSaleDispatchDetails", &TPOSSaleDocuments::GetSaleDispatchDetails, kLocalQueryParams),
      Bind("POS_GetSaleDispatchDetailsEx", &TPOSSaleDocuments::GetSaleDispatchDetailsEx, kLocalQueryParams),
      Bind("POS_GetDispatcherStatistics", &TPOSSaleDocuments::GetDispatcherStatistics, kLocalQueryParams),
      Bind("POS_GetSaleDocumentsToRinkDispath", &TPOSSaleDocuments::GetSaleDocumentsToRinkDispath, kLocalQueryParams),
      Bind("POS_GetRinkTimesWithSaleDocumentDetail", &TPOSSaleDocuments::GetRinkTimesWithSaleDocumentDetail,
           kLocalQueryParams),
  });
}

}  // namespace zant
