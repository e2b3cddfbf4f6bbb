/*
 * Registers the simulator's administration methods. Each helper adds one group of handlers to a
 * local registry, and the groups from the transfer, CFDi and sale-effect modules join them there.
 * RegisterAdminMethods then copies every entry into the real registry behind a RequireAdmin check,
 * so no handler runs for a store caller. The handlers act on the shared TSimContext: store tokens,
 * published packets, update files, fault injection, and SQL run directly on the database.
 */
#include "admin_methods.h"

#include <chrono>

#include "call_record.h"
#include "cfdi_methods.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/text.h"
#include "sale_effect_methods.h"
#include "transfer_methods.h"

namespace zant::sim {

namespace {

using P = ParamType;

// CurrentCaller belongs to the call being served. Throwing here happens before the wrapped handler
// runs, so a refused call changes nothing.
void RequireAdmin() {
  if (!CurrentCaller().Admin) throw Exception("Administration methods are for the administrator only");
}

//! The text or byte content of a variant as bytes.
Bytes ContentBytes(const Variant& v) {
  // Bytes pass through unchanged. An empty variant gives zero bytes, and any other kind is taken
  // through its text form.
  if (v.Kind() == VarKind::Bytes) return v.AsBytes();
  const std::string text = v.IsEmpty() ? std::string() : v.AsString();
  return Bytes(text.begin(), text.end());
}

//! UUIDs from an array of texts or one comma-separated text.
std::vector<std::string> UUIDList(const Variant& v) {
  // Each item is trimmed and empty items are dropped, for arrays as well as for text. Example: "
  // a, ,b " gives "a" (before the first comma), then " " (dropped), then "b " after the last
  // comma, so the result is ["a", "b"]. An empty variant gives an empty list.
  std::vector<std::string> uuids;
  auto add = [&](const std::string& text) {
    if (!Trim(text).empty()) uuids.push_back(Trim(text));
  };
  if (v.Kind() == VarKind::Array) {
    for (const Variant& item : v.AsArray()) add(item.AsString());
    return uuids;
  }
  const std::string text = v.IsEmpty() ? std::string() : v.AsString();
  std::size_t start = 0;
  for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    add(text.substr(start, comma - start));
  add(text.substr(start));
  return uuids;
}

// Rows uses the writer connection under the database mutex, not ReadOnlyQuery, so the SELECT-only
// check does not apply here. Only the bound values are formatted into the fixed SQL.
Variant Rows(TSimContext& c, const std::string& sql, const VariantArray& values) {
  return ToPacket(c.Db.Write([&](TDataBaseConnection& cnn) { return cnn.SelectDataSet(FormatSQL(sql, values)); }));
}

void AddPacketAdministration(MethodRegistry& r, TSimContext& c) {
  r.Add("SIM_AddStore", {{"storeID", P::Integer}, {"token", P::String}}, [&c](const CallArgs& a) {
    c.Credentials.SetStoreToken(a.Int(0), a.Str(1));
    return Variant();
  });
  r.Add("SIM_PublishTable", {{"storeID", P::Integer}, {"tableName", P::String}, {"filter", P::String}},
        [&c](const CallArgs& a) { return Variant(c.Packets.PublishTable(a.Int(0), a.Str(1), a.Str(2))); });
  r.Add("SIM_PublishPacket", {{"storeID", P::Integer}, {"packet", P::Packet}}, [&c](const CallArgs& a) {
    // An empty packet is refused before FromPacket is asked to decode it.
    if (a[1].IsEmpty()) throw Exception("A packet is needed");
    return Variant(c.Packets.PublishDataSet(a.Int(0), FromPacket(a[1])));
  });
  r.Add("SIM_PublishDeletion", {{"storeID", P::Integer}, {"tableName", P::String}, {"uuids", P::Variant}},
        [&c](const CallArgs& a) { return Variant(c.Packets.PublishDeletion(a.Int(0), a.Str(1), UUIDList(a[2]))); });
  r.Add("SIM_PublishScript", {{"storeID", P::Integer}, {"script", P::String}},
        [&c](const CallArgs& a) { return Variant(c.Packets.PublishScript(a.Int(0), a.Str(1))); });
  r.Add("SIM_GetPacketList", {{"storeID", P::Integer}},
        [&c](const CallArgs& a) { return ToPacket(c.Packets.List(a.Int(0))); });
  r.Add("SIM_DamagePacket", {{"storeID", P::Integer}, {"packetName", P::String}, {"damaged", P::Boolean}},
        [&c](const CallArgs& a) {
          c.Packets.SetDamaged(a.Int(0), a.Str(1), a.Bool(2));
          return Variant();
        });
}

// These methods read back the bookkeeping rows written by the store-facing methods: SimUpload by
// UpsertRows, SimVersion by RecordVersion and SimMail by POS_SendMailReceipt. ORDER BY ID on the
// autoincrement key gives arrival order.
void AddRecords(MethodRegistry& r, TSimContext& c) {
  r.Add("SIM_GetUploads", {{"storeID", P::Integer}}, [&c](const CallArgs& a) {
    return Rows(c, "SELECT TableName, UUID, ReceivedAt FROM SimUpload WHERE StoreID={0} ORDER BY ID", {a.Int(0)});
  });
  r.Add("SIM_GetVersions", {{"storeID", P::Integer}}, [&c](const CallArgs& a) {
    return Rows(c, "SELECT Machine, Version, Addresses, ReportedAt FROM SimVersion WHERE StoreID={0} ORDER BY ID",
                {a.Int(0)});
  });
  r.Add("SIM_GetMails", {{"storeID", P::Integer}}, [&c](const CallArgs& a) {
    return Rows(c, "SELECT ToAddress, Subject, PdfFileName, PdfSize, SentAt FROM SimMail WHERE StoreID={0} ORDER BY ID",
                {a.Int(0)});
  });
  r.Add("SIM_GetCalls", {{"method", P::String}},
        [&c](const CallArgs& a) { return ToPacket(RecordedCalls(c.Db, a.Str(0))); });
  // Runs the given text as it stands on the writer connection. It answers with the number Execute
  // returns, widened to a 64-bit integer.
  r.Add("SIM_Execute", {{"sql", P::String}}, [&c](const CallArgs& a) {
    return Variant(static_cast<long long>(c.Db.Write([&](TDataBaseConnection& cnn) { return cnn.Execute(a.Str(0)); })));
  });
}

void AddServiceAdministration(MethodRegistry& r, TSimContext& c) {
  r.Add("SIM_PutUpdateFile",
        {{"product", P::String},
         {"file", P::String},
         {"version", P::String},
         {"downloadFile", P::String},
         {"content", P::Variant}},
        [&c](const CallArgs& a) {
          // The content may arrive as bytes or as text; ContentBytes turns both into bytes.
          c.Updates.Put(a.Str(0), a.Str(1), a.Str(2), a.Str(3), ContentBytes(a[4]));
          return Variant();
        });
  r.Add("SIM_SetRescueFile", {{"content", P::Variant}}, [&c](const CallArgs& a) {
    TParams params;
    // The content is bound as a Blob parameter, so binary data is never formatted into the SQL
    // text. Name is the primary key, so INSERT OR REPLACE keeps a single RescueFile row, which
    // POS_GetLogMeInRescueFile reads.
    params.Add({"Content", FieldKind::Blob, 0, Variant(ContentBytes(a[0]))});
    c.Db.Write([&](TDataBaseConnection& cnn) {
      cnn.Execute("INSERT OR REPLACE INTO SimSetting (Name, Content) VALUES ('RescueFile', :Content)", &params);
    });
    return Variant();
  });
  r.Add("SIM_AddRemoteCode", {{"code", P::String}, {"permissionDefinitionID", P::Integer}}, [&c](const CallArgs& a) {
    c.Db.Write([&](TDataBaseConnection& cnn) {
      // Used is written as 0, so adding an already used code again makes it usable once more.
      // POS_TryUseRemoteCode is what sets it to 1.
      cnn.Execute(
          FormatSQL("INSERT OR REPLACE INTO SimRemoteCode (Code, PermissionDefinitionID, Used) "
                    "VALUES ({0:s}, {1}, 0)",
                    {a.Str(0), a.Int(1)}));
    });
    return Variant();
  });
}

void AddFaults(MethodRegistry& r, TSimContext& c) {
  r.Add("SIM_FailNext", {{"method", P::String}, {"count", P::Integer}, {"text", P::String}}, [&c](const CallArgs& a) {
    c.Faults.FailNext(a.Str(0), a.Int(1), a.Str(2));
    return Variant();
  });
  r.Add("SIM_Delay", {{"method", P::String}, {"milliseconds", P::Integer}}, [&c](const CallArgs& a) {
    // The integer parameter is taken as a count of milliseconds.
    c.Faults.Delay(a.Str(0), std::chrono::milliseconds(a.Int(1)));
    return Variant();
  });
  r.Add("SIM_CutNext", {{"method", P::String}, {"count", P::Integer}}, [&c](const CallArgs& a) {
    c.Faults.CutNext(a.Str(0), a.Int(1));
    return Variant();
  });
  r.Add("SIM_ClearFaults", {}, [&c](const CallArgs&) {
    c.Faults.Clear();
    return Variant();
  });
}

}  // namespace

void RegisterAdminMethods(MethodRegistry& registry, TSimContext& context) {
  MethodRegistry plain;
  AddPacketAdministration(plain, context);
  AddRecords(plain, context);
  AddServiceAdministration(plain, context);
  AddFaults(plain, context);
  AddTransferAdministration(plain, context);
  AddCFDiAdministration(plain, context);
  AddSaleEffectAdministration(plain, context);
  // Each entry keeps its name and parameter list, so callers see the same signature with only the
  // admin check added.
  for (const std::string& name : plain.Names()) {
    const MethodEntry& entry = *plain.Find(name);
    // The handler is captured by value because `plain` is a local registry that is destroyed when
    // this function returns. A reference into its entries would dangle.
    registry.Add(name, entry.Params, [handler = entry.Handler](const CallArgs& args) {
      RequireAdmin();
      return handler(args);
    });
  }
}

}  // namespace zant::sim
