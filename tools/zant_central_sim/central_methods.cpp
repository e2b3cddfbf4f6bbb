/*
 * Registers the methods that stores call, in two groups. The GL, UPD and POS methods are wrapped
 * only to apply armed faults and to log. The sale-effect, wallet, transfer, relay, CFDi and
 * layaway methods are also recorded in SimCall with their outcome. UpsertPacket and UpsertRows
 * store the rows a store sends, replacing them by UUID and logging each in SimUpload.
 * RegisterStore creates or claims a Store row.
 */
#include "central_methods.h"

#include "call_record.h"
#include "cfdi_methods.h"
#include "common/date_time.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/text.h"
#include "common/util.h"
#include "data/prepared_statement.h"
#include "data/transaction_guard.h"
#include "layaway_methods.h"
#include "sale_effect_methods.h"
#include "table_schema.h"
#include "transfer_methods.h"
#include "wallet_methods.h"
#include "wallet_relay_methods.h"

namespace zant::sim {

namespace {

using P = ParamType;

//! The central database's driver kind (TDriverOption ordinal): SQLite.
constexpr int kCentralDriver = 4;

// ---- GL ------------------------------------------------------------------------------------

void AddGeneralMethods(MethodRegistry& r, TSimContext& c) {
  r.Add("GL_GetDateTime", {}, [](const CallArgs&) { return Variant::FromDateTime(Now()); });
  // The current date-time is sent as a plain double instead of a date-time variant.
  r.Add("GL_GetDateTimeAsDouble", {}, [](const CallArgs&) { return Variant(static_cast<double>(Now())); });
  r.Add("GL_OpenQuery", {{"ASqlStatement", P::String}},
        [&c](const CallArgs& a) { return ToPacket(c.Db.ReadOnlyQuery(a.Str(0))); });
  r.Add("GL_OpenQuery2", {{"ASqlStatement", P::String}, {"AJSONDataTypeMaps", P::String}},
        [&c](const CallArgs& a) { return ToPacket(c.Db.ReadOnlyQuery(a.Str(0), a.Str(1))); });
  r.Add("GL_GetSchema", {{"tableName", P::String}},
        [](const CallArgs& a) { return ToPacket(TableSchemaPacket(a.Str(0))); });
  r.Add("GL_GetIndexSchema", {{"tableName", P::String}},
        [](const CallArgs& a) { return ToPacket(IndexSchemaPacket(a.Str(0))); });
  // The answer is the same constant whatever the RID.
  r.Add("GL_GetDriverConnection", {{"RID", P::RID}}, [](const CallArgs&) { return Variant(kCentralDriver); });
}

// ---- UPD -----------------------------------------------------------------------------------

void AddUpdateMethods(MethodRegistry& r, TSimContext& c) {
  r.Add("UPD_GetFileList", {{"RID", P::RID}}, [&c](const CallArgs&) { return ToPacket(c.Updates.List()); });
  r.Add("UPD_GetFile", {{"RID", P::RID}, {"fileName", P::String}},
        [&c](const CallArgs& a) { return Variant(c.Updates.Get(a.Str(1))); });
}

// ---- POS: packets and registration ---------------------------------------------------------

void AddPacketMethods(MethodRegistry& r, TSimContext& c) {
  r.Add("POS_GetPacketList", {{"RID", P::RID}, {"storeID", P::Integer}}, [&c](const CallArgs& a) {
    RequireStore(a.Int(1));
    return ToPacket(c.Packets.List(a.Int(1)));
  });
  r.Add("POS_GetPacket",
        {{"RID", P::RID}, {"storeID", P::Integer}, {"packetName", P::String}, {"compressed", P::Boolean}},
        [&c](const CallArgs& a) {
          RequireStore(a.Int(1));
          return c.Packets.Get(a.Int(1), a.Str(2), a.Bool(3));
        });
  r.Add("POS_DropPacket", {{"RID", P::RID}, {"storeID", P::Integer}, {"packetName", P::String}},
        [&c](const CallArgs& a) {
          RequireStore(a.Int(1));
          c.Packets.Drop(a.Int(1), a.Str(2));
          return Variant();
        });
  r.Add("POS_SendPacket", {{"RID", P::RID}, {"tableName", P::String}, {"dataPacket", P::Packet}},
        [&c](const CallArgs& a) {
          // An empty packet is accepted and ignored. The store comes from the RID, not from a
          // parameter.
          if (!a[2].IsEmpty()) UpsertPacket(c.Db, CallerStore(a[0]), a.Str(1), FromPacket(a[2]));
          return Variant();
        });
  r.Add("POS_RegisterStore", {{"storeID", P::Integer}, {"register", P::String}}, [&c](const CallArgs& a) {
    RequireStore(a.Int(0));
    RegisterStore(c.Db, a.Int(0), a.Str(1));
    return Variant();
  });
}

// ---- POS: reports and services -------------------------------------------------------------

void RecordVersion(TCentralDatabase& db, int storeID, const std::string& machine, const std::string& version,
                   const std::string& addresses) {
  db.Write([&](TDataBaseConnection& cnn) {
    cnn.Execute(
        FormatSQL("INSERT INTO SimVersion (StoreID, Machine, Version, Addresses, ReportedAt) "
                  "VALUES ({0}, {1:s}, {2:s}, {3:s}, {4:s})",
                  {storeID, machine, version, addresses, NowText()}));
  });
}

// Only the size is kept in SimMail, never the PDF itself. Bytes count their length, text counts
// its characters, and an empty value counts 0.
std::size_t ByteSize(const Variant& v) {
  if (v.Kind() == VarKind::Bytes) return v.AsBytes().size();
  return v.IsEmpty() ? 0 : v.AsString().size();
}

void AddServiceMethods(MethodRegistry& r, TSimContext& c) {
  r.Add("POS_SendStoreCurrentVersion", {{"RID", P::RID}, {"AVersion", P::String}, {"AIPAddresses", P::String}},
        [&c](const CallArgs& a) {
          // A store report has no machine; a workstation report below takes its machine from the
          // RID and has no addresses.
          RecordVersion(c.Db, CallerStore(a[0]), "", a.Str(1), a.Str(2));
          return Variant();
        });
  r.Add("POS_SendWorkstationCurrentVersion", {{"RID", P::RID}, {"version", P::String}}, [&c](const CallArgs& a) {
    RecordVersion(c.Db, CallerStore(a[0]), RIDText(a[0], "Machine"), a.Str(1), "");
    return Variant();
  });
  // Mail is recorded, not sent.
  r.Add("POS_SendMailReceipt",
        {{"RID", P::RID},
         {"AToAddress", P::String},
         {"ASubject", P::String},
         {"APdfFileName", P::String},
         {"APdfData", P::Variant}},
        [&c](const CallArgs& a) {
          c.Db.Write([&](TDataBaseConnection& cnn) {
            cnn.Execute(
                FormatSQL("INSERT INTO SimMail (StoreID, ToAddress, Subject, PdfFileName, PdfSize, SentAt) "
                          "VALUES ({0}, {1:s}, {2:s}, {3:s}, {4}, {5:s})",
                          {CallerStore(a[0]), a.Str(1), a.Str(2), a.Str(3), ByteSize(a[4]), NowText()}));
          });
          return Variant();
        });
  // A remote authorization code works once, for the permission it was issued for.
  r.Add("POS_TryUseRemoteCode", {{"RID", P::RID}, {"code", P::String}, {"permissionDefinitionID", P::Integer}},
        [&c](const CallArgs& a) {
          // The single UPDATE both checks and marks the code. The first matching call changes one
          // row and answers true. A repeat, or a different permission ID, changes none and answers
          // false.
          const std::int64_t used = c.Db.Write([&](TDataBaseConnection& cnn) {
            return cnn.Execute(
                FormatSQL("UPDATE SimRemoteCode SET Used=1 "
                          "WHERE Code={0:s} AND PermissionDefinitionID={1} AND Used=0",
                          {a.Str(1), a.Int(2)}));
          });
          return Variant(used > 0);
        });
  r.Add("POS_GetLogMeInRescueFile", {{"RID", P::RID}}, [&c](const CallArgs&) {
    const DataSet row = c.Db.Write([](TDataBaseConnection& cnn) {
      return cnn.SelectDataSet("SELECT Content FROM SimSetting WHERE Name='RescueFile'");
    });
    // With no RescueFile row the answer is Null.
    return row.RowCount() == 1 ? row.Row(0)[0] : Variant::Null();
  });
}

void LogCall(const TSimContext& c, const std::string& name) {
  // Logging needs both the verbose flag and a set log function.
  if (!c.Verbose || !c.Log) return;
  const TCaller& caller = CurrentCaller();
  c.Log((caller.Admin ? std::string("admin") : "store " + std::to_string(caller.StoreID)) + ": " + name);
}

//! Runs one call (faults first) and records it with its outcome; a failure travels on.
Variant RecordedCall(TSimContext& c, const std::string& name, bool takesRID, const MethodHandler& handler,
                     const CallArgs& args) {
  // The notes object lives across the faults, the handler and the recording, so notes left by the
  // handler reach the SimCall row.
  const TCallNotes notes;
  try {
    // Faults are applied inside the try, so an injected failure is also recorded as a failed call.
    c.Faults.Apply(name);
    Variant result = handler(args);
    RecordCall(c.Db, name, args, takesRID, "", notes.Text());
    return result;
  } catch (const std::exception& e) {
    // A failure to record is only logged, so the rethrow below passes on the handler's own
    // exception and not the recording error.
    try {
      RecordCall(c.Db, name, args, takesRID, e.what(), notes.Text());
    } catch (const std::exception& recordError) {
      if (c.Log) c.Log(name + ": the failed call was not recorded: " + recordError.what());
    }
    throw;
  }
}

//! Every handler first suffers the faults armed for its method (and is logged when
//! verbose); with `record` every call is also recorded with its outcome (call_record.h).
void WrapWithFaults(MethodRegistry& source, MethodRegistry& target, TSimContext& c, bool record) {
  for (const std::string& name : source.Names()) {
    const MethodEntry& entry = *source.Find(name);
    // A method takes a RID exactly when its first declared parameter has the RID type. This
    // decides how RecordCall finds the store and machine.
    const bool takesRID = !entry.Params.empty() && entry.Params.front().Type == P::RID;
    // The context is captured by reference, so it must outlive the registry. The name and handler
    // are copied because the source registry may be a local one.
    target.Add(name, entry.Params, [&c, name, record, takesRID, handler = entry.Handler](const CallArgs& args) {
      LogCall(c, name);
      if (record) return RecordedCall(c, name, takesRID, handler, args);
      c.Faults.Apply(name);
      return handler(args);
    });
  }
}

}  // namespace

void UpsertPacket(TCentralDatabase& db, int storeID, const std::string& tableName, const DataSet& packet) {
  // This runs before Write, not inside it, because CanonicalTableName takes the same std::mutex,
  // which cannot be locked twice by one thread.
  const std::string table = db.CanonicalTableName(tableName);
  if (table.empty()) throw Exception("Table \"" + tableName + "\" does not exist");
  db.Write([&](TDataBaseConnection& cnn) { UpsertRows(cnn, storeID, table, packet); });
}

void UpsertRows(TDataBaseConnection& cnn, int storeID, const std::string& table, const DataSet& packet) {
  // A UUID column is required because each row replaces the table row with the same UUID.
  const int uuidIndex = packet.FindField("UUID");
  if (uuidIndex < 0) throw Exception("The packet for table " + table + " has no UUID column");
  // WHERE 1<>1 returns no rows, only the table's columns.
  const std::vector<FieldDef> columns = cnn.SelectDataSet("SELECT * FROM [" + table + "] WHERE 1<>1").Fields();
  // Only columns found in both the table and the packet are written. Example: table (UUID, Name,
  // Price) and packet (UUID, Price, Extra) give common [(UUID,0), (Price,1)], names "[UUID],
  // [Price]" and markers ":P0, :P1". Extra is dropped and Name gets its default.
  std::vector<std::pair<std::string, int>> common;  // table column name, packet field index
  for (const FieldDef& column : columns) {
    const int index = packet.FindField(column.Name);
    if (index >= 0) common.emplace_back(column.Name, index);
  }
  std::string names, markers;
  for (std::size_t i = 0; i < common.size(); ++i) {
    names += (i ? ", [" : "[") + common[i].first + "]";
    markers += (i ? ", :P" : ":P") + std::to_string(i);
  }
  // Every delete, insert and SimUpload row up to Commit belongs to one transaction.
  TTransactionGuard transaction(cnn);
  // Each statement is prepared once for the whole packet.
  TPreparedStatement remove(cnn, "DELETE FROM [" + table + "] WHERE UUID=:UUID");
  TPreparedStatement insert(cnn, "INSERT INTO [" + table + "] (" + names + ") VALUES (" + markers + ")");
  TPreparedStatement record(cnn,
                            "INSERT INTO SimUpload (StoreID, TableName, UUID, ReceivedAt) "
                            "VALUES (:StoreID, :TableName, :UUID, :ReceivedAt)");
  for (std::size_t row = 0; row < packet.RowCount(); ++row) {
    const auto& cells = packet.Row(row);
    const std::string uuid = cells[static_cast<std::size_t>(uuidIndex)].AsString();
    // The delete matches on UUID alone, then the insert puts the new row in its place.
    remove.Params()[0] = {"UUID", FieldKind::String, 36, Variant(uuid)};
    remove.Execute();
    for (std::size_t i = 0; i < common.size(); ++i) {
      const auto index = static_cast<std::size_t>(common[i].second);
      // Each parameter takes its kind and size from the packet's field, not from the table's
      // column.
      insert.Params()[i] = {"P" + std::to_string(i), packet.Fields()[index].Kind, packet.Fields()[index].Size,
                            cells[index]};
    }
    insert.Execute();
    record.Params()[0] = {"StoreID", FieldKind::Integer, 0, Variant(storeID)};
    record.Params()[1] = {"TableName", FieldKind::String, 100, Variant(table)};
    record.Params()[2] = {"UUID", FieldKind::String, 36, Variant(uuid)};
    // NowText is called per row, so rows of one packet may carry slightly different times.
    record.Params()[3] = {"ReceivedAt", FieldKind::String, 30, Variant(NowText())};
    record.Execute();
  }
  transaction.Commit();
}

void RegisterStore(TCentralDatabase& db, int storeID, const std::string& registerID) {
  // A value made only of spaces is refused as well.
  if (Trim(registerID).empty()) throw Exception("The registration value is empty");
  db.Write([&](TDataBaseConnection& cnn) {
    const DataSet store = cnn.SelectDataSet(FormatSQL("SELECT Register FROM Store WHERE ID={0}", {storeID}));
    // An unknown store gets a new Store row with a fresh UUID and its ID as the Number text.
    if (store.RowCount() == 0) {
      cnn.Execute(FormatSQL("INSERT INTO Store (ID, UUID, Number, Register) VALUES ({0}, {1:s}, {2:s}, {3:s})",
                            {storeID, TUtil::NewUUID(), std::to_string(storeID), registerID}));
      return;
    }
    const Variant& current = store.Row(0)[0];
    const std::string currentText = current.IsEmpty() ? std::string() : Trim(current.AsString());
    // Registering the value already stored again is accepted without change. A different value
    // throws, and an empty Register is filled in.
    if (currentText == registerID) return;
    if (!currentText.empty()) throw Exception("La tienda " + std::to_string(storeID) + " ya se encuentra registrada.");
    cnn.Execute(FormatSQL("UPDATE Store SET Register={0:s} WHERE ID={1}", {registerID, storeID}));
  });
}

void RegisterCentralMethods(MethodRegistry& registry, TSimContext& context) {
  MethodRegistry plain;
  AddGeneralMethods(plain, context);
  AddUpdateMethods(plain, context);
  AddPacketMethods(plain, context);
  AddServiceMethods(plain, context);
  // Both groups land in the same target registry; only the second is recorded.
  WrapWithFaults(plain, registry, context, false);
  MethodRegistry recorded;
  AddSaleEffectMethods(recorded, context);
  AddWalletMethods(recorded, context);
  AddTransferMethods(recorded, context);
  AddWalletRelayMethods(recorded, context);
  AddCFDiMethods(recorded, context);
  AddLayawayMethods(recorded, context);
  WrapWithFaults(recorded, registry, context, true);
}

}  // namespace zant::sim
