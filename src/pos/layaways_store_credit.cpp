// Store credit of the layaway saves: credits used charged on the central server, the tax
// documents of payments and credits used, their cancellation when a save fails, and the
// coupon redemption sent straight to the central server.

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "common/logging.h"
#include "etax/paperless.h"
#include "pos/layaways.h"
#include "pos/layaways_rows.h"
#include "pos/sales.h"

namespace zant {

using namespace layaway_rows;

namespace {

const std::string kNoStoreCreditUsedSQL = "SELECT * FROM StoreCreditUsed WHERE 1=0";

}  // namespace

void TPOSLayaways::RedemptionCouponPromotionRequest(const std::string& storeCreditUUID, double amount) {
  CallCentral([&](TZantServerMethodsClient& server) {
    DataSet used =
        ReadLocked([](TDataBaseConnection& connection) { return connection.SelectDataSet(kNoStoreCreditUsedSQL); });
    used.Append();
    used.SetValue("ID", 0);
    used.SetValue("UUID", TUtil::NewUUID());
    used.SetValue("StoreCreditUUID", storeCreditUUID);
    used.SetValue("Amount", amount);
    used.SetValue("Rounded", 0.0);
    used.Post();
    server.POS_SaveCreditUsed(GetRID(), ToPacket(used));
  });
}

void TPOSLayaways::SaveStoreCreditsUsed(DataSet& used) {
  if (used.IsEmpty()) return;
  Sales().SaveStoreCreditUsedRemote(used);
  EachRow(used, [&](DataSet& credit) { InsertAndQueue(Connection(), kUsedTable, credit); });
}

void TPOSLayaways::GenerateDTEs(DataSet& payments, DataSet& used) {
  // A row without a document type asks for no document (a type 0 document does not exist).
  std::vector<std::pair<std::string, int>> documents;
  for (DataSet* rows : {&payments, &used})
    EachRow(*rows, [&](DataSet& row) {
      if (const int td = PaperlessTD(row); td != 0) documents.emplace_back(Text(row, "UUID"), td);
    });
  if (documents.empty()) return;
  TPaperless paperless(GetRID(), CentralLinkPtr());
  for (const auto& [uuid, td] : documents) paperless.GenerateDTE(uuid, td, kSourceStoreCreditPayment);
}

void TPOSLayaways::CancellingDTEsOnFailure(const std::function<void()>& save) {
  std::vector<TConfirmDTE>& confirmed = TPaperless::ConfirmedDTEs();
  confirmed.clear();
  try {
    save();
  } catch (...) {
    // The save is rolled back by now: the documents it issued must not stay valid.
    DoCancelDTEsConfirmed();
    confirmed.clear();
    throw;
  }
  confirmed.clear();
}

void TPOSLayaways::DoCancelDTEsConfirmed() noexcept {
  if (TPaperless::ConfirmedDTEs().empty()) return;
  try {
    TPaperless(GetRID(), CentralLinkPtr()).DoCancelDTEsConfirmed();
  } catch (const std::exception& error) {
    LogText(std::string("Error in DoCancelDTEsConfirmed ") + error.what(), TLogLevel::llError);
  }
}

}  // namespace zant
