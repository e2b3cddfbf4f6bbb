#pragma once
// A store whose registers are worked over the wire, for the cash register scenarios: the
// selling store of sale_store.h (SQLite or MariaDB, the central server simulator beside it)
// with cash tenders in pesos and dollars, a card tender with a bank account, the cash
// document types with their concepts and folio series, and the cashier; the POS calls of
// workstations CAJA01 and CAJA02, packets shaped like the store's tables, business-rule
// refusals read back from the wire, and a snapshot of every row a cash operation may write.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset.h"
#include "common/date_time.h"
#include "common/packet_codec.h"
#include "common/util.h"
#include "e2e/sale_scenario.h"

namespace zant::test {

inline constexpr int kPesosTender = kCashTender;  //!< "EF", gives change
inline constexpr int kDollarsTender = 4;          //!< "USD", currency 2 at 17.5, gives change
inline constexpr double kDollarRate = 17.5;
inline constexpr int kCashier = 7;  //!< the RID's user
inline constexpr int kFundType = 22;
inline constexpr int kCashOutType = 8;
inline constexpr int kTransferType = 27;
inline constexpr int kCashInType = 44;
inline constexpr int kCloseOutType = 24;
inline constexpr int kHandOverType = 29;  //!< sent with a close-out; shown negated when negative

//! The tables a cash operation writes (besides the sale tables and Sync).
inline const std::vector<std::string>& CashTables() {
  static const std::vector<std::string> tables = {
      "Register",         "RegisterActivity",       "RegisterActivityDenomination",
      "RegisterCloseOut", "RegisterCloseOutDetail", "RegisterCloseOutDetailDenomination",
      "Withdrawal",       "DailyCloseOut",          "Folio",
      "SaleDocument"};
  return tables;
}

//! Driver-neutral rows (backticks quote a reserved word in both SQLite and MariaDB).
inline std::vector<std::string> CashStoreRows() {
  // clang-format off
  return {
      "UPDATE TenderType SET GiveChange=1, CurrencyID=1 WHERE ID=1",
      "UPDATE TenderType SET GiveChange=0, CurrencyID=1 WHERE ID IN (2, 3)",
      "INSERT INTO Currency (ID, UUID, Code, Name, ExchangeRate) VALUES "
      "(2, 'CA000000-0000-4000-8000-000000000002', 'USD', 'Dolar', 17.5)",
      "INSERT INTO TenderType (ID, UUID, Code, Name, GiveChange, CurrencyID) VALUES "
      "(4, 'CA000000-0000-4000-8000-000000000004', 'USD', 'Dolares', 1, 2)",
      "INSERT INTO WorkstationTenderType (UUID, StoreID, Machine, TenderTypeID, Custom01) VALUES "
      "('CA000000-0000-4000-8000-000000000101', 1, 'CAJA01', 1, ''), "
      "('CA000000-0000-4000-8000-000000000102', 1, 'CAJA01', 2, 'BANCO-0042'), "
      "('CA000000-0000-4000-8000-000000000104', 1, 'CAJA01', 4, '')",
      "INSERT INTO DocumentType (ID, UUID, Name) VALUES "
      "(24, 'CA000000-0000-4000-8000-000000000224', 'Corte de caja'), "
      "(43, 'CA000000-0000-4000-8000-000000000243', 'Retiro de valores'), "
      "(47, 'CA000000-0000-4000-8000-000000000247', 'Corte parcial')",
      "INSERT INTO DocumentConcept (ID, UUID, DocumentTypeID, `Default`, TargetDocumentStatusID) VALUES "
      "(24, 'CA000000-0000-4000-8000-000000000324', 24, 1, 1), "
      "(43, 'CA000000-0000-4000-8000-000000000343', 43, 1, 1), "
      "(47, 'CA000000-0000-4000-8000-000000000347', 47, 1, 1)",
      "INSERT INTO Folio (ID, UUID, StoreID, DocumentTypeID, Number, Length, Prefix) VALUES "
      "(24, 'CA000000-0000-4000-8000-000000000424', 1, 24, 1, 5, 'CC'), "
      "(43, 'CA000000-0000-4000-8000-000000000443', 1, 43, 1, 5, 'RV')",
      "INSERT INTO Person (ID, UUID, Name) VALUES (7, 'CA000000-0000-4000-8000-000000000507', 'Luis Perez')",
      "INSERT INTO `User` (ID, UUID, Login, PersonID, Active) VALUES "
      "(7, 'CA000000-0000-4000-8000-000000000607', 'cajero1', 7, 1)",
  };
  // clang-format on
}

//! One row of a packet: field and value pairs, other cells null.
using CashRow = std::vector<std::pair<const char*, Variant>>;

class CashStore {
 public:
  //! Starts the simulator and the service on the store's rows.
  explicit CashStore(StoreDriver driver) : store_(driver, /*folioPerWorkstation=*/false, CashStoreRows()) {
    Db().ParseQueryBeforeRun = true;  // [Bracketed] names in the test's own statements
    store_.Service().Start(false);
  }

  SaleStore& Sales() { return store_; }
  TDataBaseConnection& Db() { return store_.Db(); }

  //! A POS call of `machine`; a missing answer is a test failure.
  RpcAnswer Call(const std::string& method, boost::json::array params, const std::string& machine = "CAJA01") {
    params.insert(params.begin(), RidJson(kSaleStoreID, machine));
    RpcClient client(store_.Service().Port(), kSaveTimeout);
    std::optional<RpcAnswer> answer = client.Call(method, params);
    if (!answer) {
      ADD_FAILURE() << method << ": no answer";
      return RpcAnswer{0, nullptr, "no answer", ""};
    }
    return *answer;
  }
  //! The result of a call that must succeed.
  boost::json::value Ok(const std::string& method, boost::json::array params, const std::string& machine = "CAJA01") {
    const RpcAnswer answer = Call(method, std::move(params), machine);
    EXPECT_FALSE(answer.Error) << method << ": " << answer.Error.value_or("");
    return answer.Result;
  }
  //! The business-rule error a call must raise, as the workstation reads it (code, message);
  //! nullopt, with a test failure, when the call succeeds or fails otherwise.
  std::optional<EBusinessRuleException> Refused(const std::string& method, boost::json::array params) {
    const RpcAnswer answer = Call(method, std::move(params));
    if (!answer.Error) {
      ADD_FAILURE() << method << " succeeded";
      return std::nullopt;
    }
    auto error = EBusinessRuleException::FromTransportText(*answer.Error);
    if (!error) ADD_FAILURE() << method << " failed without a business rule: " << *answer.Error;
    return error;
  }

  //! A packet with the columns of the store's `table` and these rows, as a workstation sends
  //! it.
  boost::json::value Packet(const std::string& table, const std::vector<CashRow>& rows) {
    DataSet packet = Db().SelectDataSet("SELECT * FROM [" + table + "] WHERE 1=0");
    for (const CashRow& row : rows) {
      packet.Append();
      for (const auto& [field, value] : row) packet.SetValue(field, value);
      packet.Post();
    }
    return boost::json::parse(EncodePacket(packet));
  }

  //! A register opening of `machine`, opened an hour ago by the cashier.
  static CashRow RegisterRow(const std::string& uuid, const std::string& tag) {
    return {{"UUID", uuid},
            {"Tag", tag},
            {"CreationDate", Variant::FromDateTime(Now() - 1.0 / 24)},
            {"CashierUserID", kCashier},
            {"Closed", 0},
            {"StoreID", kSaleStoreID}};
  }
  //! An active activity; Amount in pesos, ActualAmount in the tender's currency.
  static CashRow Activity(const std::string& registerUUID, int type, int tender, double amount, double actualAmount,
                          const std::string& uuid = TUtil::NewUUID()) {
    return {{"UUID", uuid},
            {"RegisterUUID", registerUUID},
            {"DocumentTypeID", type},
            {"DocumentStatusID", 1},
            {"TenderTypeID", tender},
            {"Amount", amount},
            {"ActualAmount", actualAmount},
            {"ExchangeRate", tender == kDollarsTender ? kDollarRate : 1.0},
            {"StoreExchangeRate", 1.0},
            {"Difference", 0.0},
            {"CreationDate", Variant::FromDateTime(Now())},
            {"LastUpdateUserID", kCashier}};
  }
  static CashRow CloseOutRow(const std::string& uuid, const std::string& registerUUID, int type = kCloseOutType) {
    return {{"UUID", uuid},
            {"RegisterUUID", registerUUID},
            {"DocumentTypeID", type},
            {"DocumentStatusID", 1},
            {"CreationDate", Variant::FromDateTime(Now())},
            {"CreationUserID", kCashier},
            {"LastUpdateUserID", kCashier},
            {"Comment", ""},
            {"ErpSendStatusID", 1},
            {"Folio", "POS"}};
  }
  static CashRow DetailRow(const std::string& closeOutUUID, int tender, double amount, double actualAmount,
                           const std::string& uuid = TUtil::NewUUID()) {
    return {{"UUID", uuid},
            {"RegisterCloseOutUUID", closeOutUUID},
            {"TenderTypeID", tender},
            {"TenderTypeName", "T" + std::to_string(tender)},
            {"ExchangeRate", tender == kDollarsTender ? kDollarRate : 1.0},
            {"StoreExchangeRate", 1.0},
            {"Amount", amount},
            {"ActualAmount", actualAmount},
            {"Difference", actualAmount * (tender == kDollarsTender ? kDollarRate : 1.0) - amount},
            {"BankAccount", ""}};
  }

  //! Opens register `uuid` (tag `tag`) on `machine` with a fund of `fund` pesos.
  void Open(const std::string& uuid, const std::string& tag, double fund, const std::string& machine = "CAJA01") {
    Ok("POS_SaveRegisterActivity",
       {Packet("Register", {RegisterRow(uuid, tag)}),
        Packet("RegisterActivity", {Activity(uuid, kFundType, kPesosTender, fund, fund)})},
       machine);
  }

  //! POS_SaveCloseOut with the close-out, its details (with one counted denomination) and
  //! the activities sent with it.
  RpcAnswer CloseOut(const CashRow& closeOut, const std::vector<CashRow>& details,
                     const std::vector<CashRow>& activities = {}, const std::string& machine = "CAJA01") {
    return Call("POS_SaveCloseOut",
                {Packet("RegisterCloseOut", {closeOut}), Packet("RegisterCloseOutDetail", details),
                 Packet("RegisterCloseOutDetailDenomination", {{{"UUID", TUtil::NewUUID()}}}),
                 Packet("RegisterActivity", activities), nullptr},
                machine);
  }

  std::int64_t Count(const std::string& sql) { return store_.Count(sql); }
  double Number(const std::string& sql) { return TUtil::VarToExtended(Db().ExecuteScalar(sql)); }
  std::vector<std::string> Column(const std::string& sql) { return store_.Column(sql); }

  //! Every row of the cash and sale tables as text, and the size of the change queue: the
  //! same before and after a call that must write nothing.
  std::string State() {
    std::string text;
    for (const std::string& table : CashTables()) {
      const DataSet rows = Db().SelectDataSet("SELECT * FROM [" + table + "] ORDER BY UUID");
      text += table + ":\n";
      for (std::size_t i = 0; i < rows.RowCount(); ++i) {
        for (const Variant& cell : rows.Row(i)) text += (cell.IsEmpty() ? std::string() : cell.AsString()) + "|";
        text += "\n";
      }
    }
    return text + "Sync: " + std::to_string(Count("SELECT COUNT(*) FROM Sync"));
  }

  //! The condition on the rows of `table` that the service wrote, not the fixture: the
  //! folio counters it advanced, the registers but the fixture's. `alias` is "X." or "".
  static std::string Written(const std::string& table, const std::string& alias) {
    if (table == "Folio") return alias + "LastUpdate IS NOT NULL";
    if (table == "Register") return alias + "UUID<>'" + std::string(kSaleRegisterUUID) + "'";
    return "1=1";
  }

  //! Per table, the rows that have no entry in the change queue.
  std::map<std::string, std::int64_t> RowsNotQueued() {
    std::map<std::string, std::int64_t> missing;
    for (const std::string& table : CashTables()) {
      std::string upper = table;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const std::int64_t n =
          Count("SELECT COUNT(*) FROM [" + table + "] X WHERE " + Written(table, "X.") +
                " AND NOT EXISTS (SELECT 1 FROM Sync S WHERE S.TableName='" + upper + "' AND S.UUID=X.UUID)");
      if (n != 0) missing[table] = n;
    }
    return missing;
  }

 private:
  SaleStore store_;
};

//! The rows of a packet answer, first row first; each a JSON array of cells.
inline const boost::json::array& AnswerRows(const boost::json::value& packet) {
  return packet.at("rows").as_array();
}

}  // namespace zant::test
