// Prepaid top-ups: validation, the repeat window, the invoice counter, the provider call
// with its look-up recovery, and the stored answer.

#include "pos/prepaid.h"

#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_util.h"
#include "common/exception.h"
#include "common/logging.h"
#include "common/text.h"
#include "common/util.h"
#include "integrations/emida_client.h"
#include "integrations/soap_text.h"

namespace zant {

namespace {

constexpr const char* kTransactionTable = "PrepaidTransaction";
constexpr const char* kFolioTable = "PrepaidFolio";
constexpr const char* kBarcodeTable = "PrepaidBarcode";
// This is the only ResponseCode that marks a top-up approved. Any other code is stored as the
// provider's answer without raising.
constexpr const char* kApprovedCode = "00";
// A look-up answer with this code keeps ProcessPrepaid asking again, until another code arrives or
// MaxLookUps is reached.
constexpr const char* kInProcessCode = "32";
constexpr int kDepositReportTimeoutMs = 30000;

// clang-format off
const std::vector<std::string> kRecentApprovedSQL = {
    "SELECT COUNT(*) FROM PrepaidTransaction WHERE CreationDate>={0:dt} AND Phone={1:s} AND Amount_Id={2:s} AND Approved=1",
};
const std::vector<std::string> kPrepaidFolioSQL = {
    "SELECT * FROM PrepaidFolio WHERE StoreID={0} AND Workstation={1:s}",
};
// Matches no row but returns the table's columns. This gives an empty dataset of the right shape
// to append the new top-up to.
const std::vector<std::string> kEmptyTransactionSQL = {
    "SELECT * FROM PrepaidTransaction WHERE 1=0",
};
const std::vector<std::string> kDeleteTransactionSQL = {
    "DELETE FROM PrepaidTransaction WHERE UUID={0:s}",
};
const std::vector<std::string> kBarcodeSQL = {
    "SELECT * FROM PrepaidBarcode WHERE Barcode={0:s}",
};
// clang-format on
const char* const kRepeatMessage =
    "Existe una transacción similar que acaba de ser procesada, para poder procesar esta nueva transacción es "
    "necesario esperar {0} minutos";

//! The required values of a top-up, in the order they are checked, with their messages.
const std::vector<std::pair<const char*, const char*>>& RequiredValues() {
  // Built once on first use. The vector order decides which message is raised when several values
  // are missing; for example, a packet lacking both Phone and URL reports the phone.
  static const std::vector<std::pair<const char*, const char*>> required = {
      {"Phone", "El número de teléfono es un valor requerido"},
      {"URL", "La URL del proveedor del servicio es un valor requerido"},
      {"Version", "La version del servicio es una valor requerido"},
      {"Terminal_Id", "El Terminal_Id es una valor requerido"},
      {"Clerk_Id", "El Clerk_Id es una valor requerido"},
      {"Account_Id", "El Account_Id es una valor requerido"},
      {"Amount_Id", "Importe no valído"},
  };
  return required;
}

std::string Text(const DataSet& row, const char* field) {
  const Variant& value = row.Value(field);
  return value.IsEmpty() ? std::string() : value.AsString();
}

//! The first row of a one-row packet. Throws Exception when it has none.
DataSet OneRow(const Variant& packet, const char* what) {
  DataSet rows = FromPacket(packet);
  if (rows.IsEmpty()) throw Exception(std::string(what) + ": the packet has no row");
  rows.First();
  return rows;
}

// Trims before parsing, so " 15 " gives 15. An empty or non-numeric option gives the fallback,
// which is the struct's default.
int OptionOrDefault(const std::string& value, int fallback) {
  std::int64_t number = 0;
  return TryStrToInt64(Trim(value), number) ? static_cast<int>(number) : fallback;
}

// A start past the end yields 0, which is how a missing time part counts as 0. A part that is
// present but not digits throws instead.
int Digits(const std::string& text, std::size_t from, std::size_t count) {
  if (from >= text.size()) return 0;
  const std::string part = text.substr(from, count);
  std::int64_t value = 0;
  if (!TryStrToInt64(part, value)) throw Exception("Invalid prepaid transaction date-time: " + text);
  return static_cast<int>(value);
}

}  // namespace

// Both layouts keep the date in the first 10 characters, so the time offsets 11, 14, 17 and 20 are
// shared. A text holding only the date therefore reads hour, minute, second and millisecond as 0.
TDateTime ReadPrepaidDateTime(const std::string& text) {
  DateParts p;
  const bool iso = text.find('-') != std::string::npos;
  p.year = iso ? Digits(text, 0, 4) : Digits(text, 6, 4);
  p.month = iso ? Digits(text, 5, 2) : Digits(text, 0, 2);
  p.day = iso ? Digits(text, 8, 2) : Digits(text, 3, 2);
  p.hour = Digits(text, 11, 2);
  p.minute = Digits(text, 14, 2);
  p.second = Digits(text, 17, 2);
  p.millisecond = Digits(text, 20, 3);
  TDateTime value = 0;
  if (!TryEncodeDateTime(p, value)) throw Exception("Invalid prepaid transaction date-time: " + text);
  return value;
}

void TPOSPrepaid::DeleteTransaction(const std::string& uuid) {
  try {
    WriteInTransaction([&] { Connection().Execute(kDeleteTransactionSQL, {uuid}); });
  } catch (const std::exception& error) {
    // The provider's error is the one the caller must see.
    LogText("Cannot delete the prepaid transaction " + uuid + ": " + EscapeControls(error.what()), TLogLevel::llError);
  }
}

TPrepaidOptions TPOSPrepaid::ReadOptions() {
  // All five options are read under one read lock. Each empty or non-numeric value keeps the
  // default set in TPrepaidOptions.
  return ReadLocked([&](TDataBaseConnection&) {
    TPrepaidOptions o;
    o.SaleTimeout = OptionOrDefault(GetGlobalOption(23501), o.SaleTimeout);
    o.LookUpTimeout = OptionOrDefault(GetGlobalOption(23502), o.LookUpTimeout);
    o.MaxLookUps = OptionOrDefault(GetGlobalOption(23503), o.MaxLookUps);
    o.MaxInvoice = OptionOrDefault(GetGlobalOption(23504), o.MaxInvoice);
    o.RepeatWindow = OptionOrDefault(GetGlobalOption(23505), o.RepeatWindow);
    return o;
  });
}

DataSet TPOSPrepaid::GetPrepaidFolio() {
  TDataBaseConnection& connection = Connection();
  // Uses the caller's connection and transaction, so the counter read here and the row written
  // with it commit or roll back together.
  DataSet folio = connection.SelectDataSet(kPrepaidFolioSQL, {StoreID(), Machine()});
  if (!folio.IsEmpty()) {
    folio.First();
    return folio;
  }
  // When there is no counter yet, a row starting at Number 1 is inserted and queued for sync, so a
  // workstation's first top-up gets invoice 1.
  folio.Append();
  folio.SetValue("ID", 0);
  folio.SetValue("UUID", TUtil::NewUUID());
  folio.SetValue("LastUpdate", Variant::FromDateTime(Now()));
  folio.SetValue("StoreID", StoreID());
  folio.SetValue("Workstation", Machine());
  folio.SetValue("Number", 1);
  folio.Post();
  connection.Insert(kFolioTable, folio);
  connection.AddToSync(kFolioTable, folio.Value("UUID").AsString());
  // The row is marked Modified after the insert so the caller can Edit it and pass it to Update
  // like a row read from the table.
  folio.SetRowStatus(folio.CurrentRow(), UpdateStatus::Modified);
  return folio;
}

void TPOSPrepaid::ProcessPrepaid(const Variant& APrepaidTransactionData) {
  DataSet request = OneRow(APrepaidTransactionData, "ProcessPrepaid");
  for (const auto& [field, message] : RequiredValues())
    if (Text(request, field).empty()) throw EBusinessRuleException(message);
  const TPrepaidOptions options = ReadOptions();

  // Checked, numbered and stored under one lock and transaction: two workstations cannot
  // pass the repeat check together, nor take the same number.
  DataSet row;
  DataSet folio;
  WriteInTransaction([&] {
    TDataBaseConnection& connection = Connection();
    // RepeatWindow is in minutes and TDateTime is in days. For example, 5 minutes is 5 / 1440 ≈
    // 0.0035 days before now.
    const TDateTime since = Now() - options.RepeatWindow / (24.0 * 60.0);
    const Variant recent = connection.ExecuteScalar(
        kRecentApprovedSQL, {Variant::FromDateTime(since), Text(request, "Phone"), Text(request, "Amount_Id")});
    // Only approved rows within the window count, so a declined or deleted attempt for the same
    // phone and amount can be retried at once.
    if (TUtil::VarToInt(recent) > 0)
      throw EBusinessRuleException::WithFormattedMessage(-104, kRepeatMessage, {options.RepeatWindow});
    folio = GetPrepaidFolio();
    row = connection.SelectDataSet(kEmptyTransactionSQL, {});
    row.Append();
    // Packet values fill the row first. A UUID or CreationDate the packet brings is kept, and only
    // missing ones are generated.
    CopyFieldValues(row, request);
    if (Text(row, "UUID").empty()) row.SetValue("UUID", TUtil::NewUUID());
    if (row.Value("CreationDate").IsEmpty()) row.SetValue("CreationDate", Variant::FromDateTime(Now()));
    row.SetValue("LastUpdate", Variant::FromDateTime(Now()));
    // Invoice_Id takes the counter's current Number. The counter advances only after the provider
    // has answered, in the second transaction below.
    row.SetValue("Invoice_Id", std::to_string(TUtil::VarToInt64(folio.Value("Number"))));
    row.SetValue("Retries", 0);
    row.Post();
    connection.Insert(kTransactionTable, row);
    // Marked Modified so the answer can later be written with Update on the row already inserted.
    row.SetRowStatus(row.CurrentRow(), UpdateStatus::Modified);
  });

  // Taken before the try so the catch can delete the row whatever fails afterwards.
  const std::string uuid = Text(row, "UUID");
  try {
    TWSEmidaMex client(Text(row, "URL"));
    // Options are in seconds and the client takes milliseconds, so a SaleTimeout of 20 becomes
    // 20000.
    client.SetReceiveTimeout(options.SaleTimeout * 1000);
    std::string answer;
    int lookUps = 0;
    try {
      answer = client.PinDistSale(Text(row, "Version"), Text(row, "Terminal_Id"), Text(row, "Clerk_Id"),
                                  Text(row, "Product_Id"), Text(row, "Phone"), Text(row, "Amount_Id"),
                                  Text(row, "Invoice_Id"), Text(row, "Language_Id"));
    } catch (const std::exception& error) {
      LogText("PinDistSale of invoice " + Text(row, "Invoice_Id") + " failed (" + EscapeControls(error.what()) +
                  "); looking it up",
              TLogLevel::llWarning);
      // An exception from a look-up leaves the loop and reaches the outer catch, which deletes the
      // row.
      client.SetReceiveTimeout(options.LookUpTimeout * 1000);
      for (;;) {
        ++lookUps;
        answer = client.LookUpTransactionByInvocieNo(Text(row, "Version"), Text(row, "Terminal_Id"),
                                                     Text(row, "Clerk_Id"), Text(row, "Invoice_Id"));
        // The check comes after each call, so at least one look-up is made even when MaxLookUps is
        // 0 or less. With the defaults there are at most 3 look-ups with two 10-second pauses, and
        // an answer still in process after the last one is stored as is.
        if (TEmidaAnswer(answer).Required("ResponseCode") != kInProcessCode || lookUps >= options.MaxLookUps) break;
        std::this_thread::sleep_for(std::chrono::seconds(options.LookUpTimeout));
      }
    }

    const TEmidaAnswer parsed(answer);
    row.Edit();
    row.SetValue("LastUpdate", Variant::FromDateTime(Now()));
    row.SetValue("Retries", lookUps);
    const std::string code = parsed.Required("ResponseCode");
    row.SetValue("ResponseCode", code);
    row.SetValue("ResponseMessage", parsed.Required("ResponseMessage"));
    // Only the approved code fills Approved, the provider's control numbers and its time. Other
    // answers keep only the code and the message.
    if (code == kApprovedCode) {
      row.SetValue("Approved", 1);
      row.SetValue("ResponseControlNo", parsed.Required("ControlNo"));
      row.SetValue("ResponseCarrierControlNo", parsed.Required("CarrierControlNo"));
      row.SetValue("ResponseDateTime",
                   Variant::FromDateTime(ReadPrepaidDateTime(parsed.Required("TransactionDateTime"))));
      row.SetValue("ResponseTransaction_Id", parsed.Required("TransactionId"));
    }
    row.Post();

    // In the second transaction the answer is written and the counter advanced together. The
    // counter wraps past MaxInvoice to 1, so with the default 99999 is followed by 1.
    WriteInTransaction([&] {
      TDataBaseConnection& connection = Connection();
      connection.Update(kTransactionTable, row);
      connection.AddToSync(kTransactionTable, uuid);
      // The counter advances for every call that reached the provider, approved or not.
      DataSet current = GetPrepaidFolio();
      std::int64_t next = TUtil::VarToInt64(current.Value("Number")) + 1;
      if (next > options.MaxInvoice) next = 1;
      current.Edit();
      current.SetValue("Number", Variant(next));
      current.SetValue("LastUpdate", Variant::FromDateTime(Now()));
      current.Post();
      connection.Update(kFolioTable, current);
      connection.AddToSync(kFolioTable, current.Value("UUID").AsString());
    });
  } catch (...) {
    // Also reached when the second transaction fails, so a top-up whose answer could not be stored
    // does not stay behind. The original exception is then rethrown.
    DeleteTransaction(uuid);
    throw;
  }
}

Variant TPOSPrepaid::ProcessPrepaidDepositReport(const Variant& APrepaidDepositReportData) {
  DataSet report = OneRow(APrepaidDepositReportData, "ProcessPrepaidDepositReport");
  std::string answer;
  try {
    TWSEmidaMex client(Text(report, "URL"));
    client.SetReceiveTimeout(kDepositReportTimeoutMs);
    answer = client.SubmitPaymentNotification(
        Text(report, "Version"), Text(report, "Terminal_Id"), Text(report, "Amount_Id"), Text(report, "Clerk_Id"),
        Text(report, "DocumentNumber"), Text(report, "DocumentDate"), Text(report, "BankCode"));
    const TEmidaAnswer parsed(answer);
    const std::string code = parsed.Required("ResponseCode");
    report.Edit();
    report.SetValue("ResponseCode", code);
    // An approved report's message carries the provider's requestId; any other code passes on the
    // provider's own message.
    report.SetValue("ResponseMessage", code == kApprovedCode
                                           ? "El reporte de depósito fue envíado exitosamente. No. Identificación: " +
                                                 parsed.Required("requestId")
                                           : parsed.Required("ResponseMessage"));
    report.Post();
    return ToPacket(report);
  } catch (...) {
    // Clerk_Id is sent as the clerk's password: it never reaches the log.
    if (report.State() != DataSetState::Browse) report.Cancel();
    DataSet logged = report;
    logged.Edit();
    if (logged.FindField("Clerk_Id") >= 0) logged.SetValue("Clerk_Id", "****");
    logged.Post();
    LogText("\r\nError en ProcessPrepaidDepositReport:", TLogLevel::llDebug);
    LogDataSet(logged, TLogLevel::llDebug);
    // answer is empty when the failure came before the provider replied.
    LogText(MaskClerkPassword(answer), TLogLevel::llDebug);
    throw;
  }
}

void TPOSPrepaid::SavePrepaidBarcode(const Variant& APrepaidBarcodeData) {
  const DataSet request = OneRow(APrepaidBarcodeData, "SavePrepaidBarcode");
  WriteInTransaction([&] {
    TDataBaseConnection& connection = Connection();
    // Looked up by Barcode, not by UUID, so a packet for a known barcode updates that row whatever
    // UUID it carries.
    DataSet barcode = connection.SelectDataSet(kBarcodeSQL, {Text(request, "Barcode")});
    std::string uuid;
    if (barcode.IsEmpty()) {
      barcode.Append();
      InitDataSetValues(barcode);
      // A new row takes the packet's UUID when it has one, otherwise the value the initialised row
      // holds.
      uuid = Text(request, "UUID").empty() ? Text(barcode, "UUID") : Text(request, "UUID");
    } else {
      barcode.First();
      barcode.Edit();
      uuid = Text(barcode, "UUID");
    }
    CopyFieldValues(barcode, request);
    // The stored row keeps its key; a new one takes the packet's when it brings one.
    barcode.SetValue("UUID", uuid);
    barcode.Post();
    connection.Save(kBarcodeTable, barcode);
    connection.AddToSync(kBarcodeTable, uuid);
  });
}

}  // namespace zant
