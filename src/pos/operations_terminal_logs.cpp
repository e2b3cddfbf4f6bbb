// The logs of the payment terminals.

#include <boost/json.hpp>
#include <string>
#include <utility>

#include "common/exception.h"
#include "common/util.h"
#include "pos/operations.h"
#include "pos/record_steps.h"

namespace zant {

using records::NewRecord;
using records::RowByUUID;
using records::Stamp;
using records::TextOf;

namespace {

// clang-format off
const char* const kLDIResponseColumns[] = {
    "SaleDocumentPaymentID", "SaleDocumentPaymentUUID", "Sent", "Received",
    "ResponseCode", "ResponseText", "Authorization", "TrxId",
};
// clang-format on

}  // namespace

std::string TPOSOperations::LDICreateLog(int ATrxType, int ATrxSubtype, double AAmount) {
  return WriteInTransaction([&] {
    // The new log starts with all eight response columns null. LDIUpdateLog later fills them by
    // the UUID returned here, which is read from the record NewRecord built.
    DataSet log = NewRecord(Connection(), "LDILog", UserID());
    log.SetValue("StoreID", StoreID());
    log.SetValue("Workstation", Machine());
    log.SetValue("TrxType", ATrxType);
    log.SetValue("TrxSubtype", ATrxSubtype);
    log.SetValue("Amount", AAmount);
    for (const char* column : kLDIResponseColumns) log.SetValue(column, Variant::Null());
    records::InsertAndQueue(Connection(), "LDILog", log);
    return TextOf(log, "UUID");
  });
}

void TPOSOperations::LDIUpdateLog(const std::string& ALDILogUUID, const Variant& ASaleDocumentPaymentUUID,
                                  const Variant& ASent, const Variant& AReceived, const Variant& AResponseCode,
                                  const Variant& AResponseText, const Variant& AAuthorization, const Variant& ATrxId,
                                  const Variant& AVoidUserID, const Variant& AOriginLogUUID) {
  // Each pair maps an argument to its column. An argument whose Variant IsEmpty leaves that column
  // as stored, so a caller may send only the fields that changed.
  const std::pair<const char*, const Variant*> changes[] = {
      {"SaleDocumentPaymentUUID", &ASaleDocumentPaymentUUID},
      {"Sent", &ASent},
      {"Received", &AReceived},
      {"ResponseCode", &AResponseCode},
      {"ResponseText", &AResponseText},
      {"Authorization", &AAuthorization},
      {"TrxId", &ATrxId},
      {"VoidUserID", &AVoidUserID},
      {"OriginLogUUID", &AOriginLogUUID},
  };
  WriteInTransaction([&] {
    DataSet log = RowByUUID(Connection(), "LDILog", ALDILogUUID);
    // An unknown UUID throws before the row is stamped or any column is set.
    if (log.IsEmpty()) throw Exception("LDILog " + ALDILogUUID + " not found");
    Stamp(log, UserID());
    for (const auto& [column, value] : changes)
      if (!value->IsEmpty()) log.SetValue(column, *value);
    records::UpdateAndQueue(Connection(), "LDILog", log);
  });
}

std::string TPOSOperations::MITAddLog(const std::string& AJSONData) {
  // The JSON is parsed before the transaction starts. Malformed text, or a value that is not an
  // object, throws without opening one.
  const boost::json::value parsed = boost::json::parse(AJSONData);
  if (!parsed.is_object()) throw Exception("The MIT log is not a JSON object");
  const boost::json::object& members = parsed.get_object();
  return WriteInTransaction([&] {
    DataSet log;
    // A string UUID member that matches a stored MITLog row turns this call into an edit of that
    // row. A missing, non-string or unknown UUID gives a new record carrying this store and
    // workstation. In both cases the JSON members are then copied over it.
    if (const auto uuid = members.find("UUID"); uuid != members.end() && uuid->value().is_string())
      log = RowByUUID(Connection(), "MITLog", std::string(uuid->value().get_string()));
    if (log.IsEmpty()) {
      log = NewRecord(Connection(), "MITLog", UserID());
      log.SetValue("StoreID", StoreID());
      log.SetValue("Workstation", Machine());
    } else {
      log.Edit();
    }
    TUtil::JSONToDataSet(members, log);
    Stamp(log, UserID());
    log.Post();
    Connection().Save("MITLog", log);
    Connection().AddToSync("MITLog", TextOf(log, "UUID"));
    // The UUID is read after JSONToDataSet has copied the members over the row, so it is the UUID
    // of the row that Save wrote.
    return TextOf(log, "UUID");
  });
}

}  // namespace zant
