// On account: the client settings, the authorisation of a sale or return, the open
// documents, the balance of an invoice and the payment activity of a credit line.

#include "pos/on_account.h"

#include <boost/json.hpp>
#include <utility>

#include "central/rpc_client.h"
#include "common/crypto_services.h"
#include "common/dataset_builders.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "common/logging.h"
#include "common/util.h"
#include "pos/on_account_answer.h"

namespace zant {

namespace {

constexpr int kServiceURLOption = 21742;
constexpr int kConnectTimeoutOption = 21743;
constexpr int kReadTimeoutOption = 21744;
constexpr int kRetriesOption = 21745;
constexpr int kOverdraftMarginOption = 21756;
constexpr int kDefaultServiceConnectTimeoutMs = 60000;
constexpr int kDefaultReadTimeoutMs = 120000;
constexpr int kDefaultRetries = 3;
//! The central reads of the document list and the invoice balance wait this long.
constexpr int kDocumentsCentralTimeoutMs = 60000;
//! Width of the folio in an invoice's reference ("A-" + folio padded with blanks).
constexpr int kInvoiceFolioWidth = 10;

// clang-format off
const std::vector<std::string> kUserSQL = {
    "SELECT Login, Password FROM [User] WHERE ID={0}",
};
const std::vector<std::string> kCustomerByUUIDSQL = {
    "SELECT ExternalID, IdCard FROM Customer WHERE UUID={0:s}",
};
const std::vector<std::string> kCustomerByExternalIDSQL = {
    "SELECT UUID, IdCard FROM Customer WHERE ExternalID={0:s}",
};
const std::vector<std::string> kIdCardByExternalIDSQL = {
    "SELECT IdCard FROM Customer WHERE ExternalID={0:s}",
};
const std::vector<std::string> kInvoiceSQL = {
    "SELECT Serial, Folio FROM CFDiDocument WHERE UUID={0:s}",
};
// clang-format on

//! The members of an authorisation, in the order the service reads them; "Amount" and
//! "OriginalCurrencyAmount" carry the pending amount too.
const char* const kAuthorizationMembers[] = {
    "StoreNumber", "Workstation", "CashierUserLogin", "AccountNumber",
    "UUID",        "Amount",      "Currency",         "OriginalCurrencyAmount",
    "Condition",   "Factor",      "DocumentTypeCode", "CardNumber",
};

std::string Text(const DataSet& row, std::string_view field) {
  const Variant& value = row.Value(field);
  return value.IsEmpty() ? std::string() : value.AsString();
}

//! The text of the first row's field; "" when there is no row.
std::string FirstText(const DataSet& rows, std::string_view field) {
  if (rows.RowCount() == 0) return {};
  const Variant& value = rows.Row(0)[static_cast<std::size_t>(rows.FieldIndex(field))];
  return value.IsEmpty() ? std::string() : value.AsString();
}

//! `text` fit for one path segment or query value: every byte but the unreserved
//! characters percent-encoded, so that no value can reach another path or parameter (a
//! blank becomes "%20").
std::string UrlPart(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string Amount2(double amount) {
  return FormatSQL("{0:n2}", {Variant(amount)});
}

//! The authorisation body: the record's values as JSON strings, amounts with the pending
//! amount added and two decimals.
std::string AuthorizationBody(const DataSet& record, double pending) {
  boost::json::object body;
  for (const char* member : kAuthorizationMembers) {
    const std::string_view name(member);
    if (name == "Amount" || name == "OriginalCurrencyAmount")
      body[name] = Amount2(TUtil::VarToExtended(record.Value(name)) + pending);
    else
      body[name] = Text(record, name);
  }
  return boost::json::serialize(body);
}

//! The reference of the document a tender paid: the part of its Reference after the last tab.
std::string PaidDocumentReference(const std::string& reference) {
  const std::size_t tab = reference.rfind('\t');
  return tab == std::string::npos ? reference : reference.substr(tab + 1);
}

//! Moves to the first row whose field has this text; false when none has.
bool LocateText(DataSet& rows, std::string_view field, const std::string& text) {
  for (rows.First(); !rows.Eof(); rows.Next())
    if (Text(rows, field) == text) return true;
  return false;
}

//! The invoice's reference at the service: serial, "-" and the folio padded with blanks.
std::string InvoiceReference(const DataSet& invoice) {
  return FirstText(invoice, "Serial") + "-" + TUtil::LPad(FirstText(invoice, "Folio"), kInvoiceFolioWidth, " ");
}

}  // namespace

TPOSOnAccount::TPOSOnAccount(const Variant& AReqInfoData, TCentralLinkPtr centralLink,
                             TOnAccountClientPtr onAccountClient)
    : TPOS(AReqInfoData, std::move(centralLink)),
      FOnAccountClient(onAccountClient ? std::move(onAccountClient) : OnAccountHttpClient()) {}

// ---- the client ----------------------------------------------------------------------------

TOnAccountRequest TPOSOnAccount::NewOnAccountClient(const std::string& path, bool lock) {
  TOnAccountRequest request;
  DataSet user;
  auto read = [&](TDataBaseConnection& connection) {
    request.URL = GetGlobalOption(kServiceURLOption) + path;
    request.ConnectTimeoutMs = IntOrDefault(GetGlobalOption(kConnectTimeoutOption), kDefaultServiceConnectTimeoutMs);
    request.ReadTimeoutMs = IntOrDefault(GetGlobalOption(kReadTimeoutOption), kDefaultReadTimeoutMs);
    request.Retries = IntOrDefault(GetGlobalOption(kRetriesOption), kDefaultRetries);
    user = connection.SelectDataSet(kUserSQL, {UserID()});
  };
  if (lock)
    ReadLocked(read);
  else
    read(Connection());
  LogText(request.URL, TLogLevel::llNormal);
  request.User = TCryptoServices::Deployment().Encrypt(FirstText(user, "Login"));
  request.Password = FirstText(user, "Password");
  return request;
}

TOnAccountAnswer TPOSOnAccount::Send(const TOnAccountRequest& request, const std::string& logName) {
  const TOnAccountAnswer answer = FOnAccountClient->Send(request);
  LogText(logName + "[response]: " + answer.Body, TLogLevel::llNormal);
  return answer;
}

// ---- authorisation -------------------------------------------------------------------------

std::string TPOSOnAccount::OnAccountAuthorizationRequest(const Variant& AOnAccountAuthorizationData, bool AIsReturn,
                                                         bool ANeedLock) {
  DataSet record = FromPacket(AOnAccountAuthorizationData);
  if (record.IsEmpty()) throw Exception("The on-account authorisation packet has no row");
  record.First();
  const std::string account = Text(record, "AccountNumber");

  TOnAccountRequest request = NewOnAccountClient("/" + UrlPart(account) + "/documents/sale", ANeedLock);
  // The option look-up takes the connection's monitor itself (re-entrant for a caller that
  // holds it).
  const double overdraftMargin = TUtil::VarToExtended(Variant(GetGlobalOption(kOverdraftMarginOption)));
  double amountPending = AIsReturn ? 0 : CentralPendingTotal(account);
  amountPending += LocalPendingTotal(account);

  request.Method = THttpMethod::Post;
  request.Body = AuthorizationBody(record, amountPending);
  LogText("OnAccount[documentJson]: " + request.Body, TLogLevel::llNormal);
  const TOnAccountAnswer answer = Send(request, "OnAccount");
  const boost::json::object result = OnAccountPostAnswer(request, answer);
  CheckOnAccountAuthorization(result, overdraftMargin);
  return OnAccountMember(result, "ExternalID");
}

// ---- documents and balances ----------------------------------------------------------------

Variant TPOSOnAccount::OnAccountDocuments(const std::string& ACustomerUUID) {
  const DataSet customer = ReadLocked(
      [&](TDataBaseConnection& connection) { return connection.SelectDataSet(kCustomerByUUIDSQL, {ACustomerUUID}); });
  TOnAccountRequest request = NewOnAccountClient(
      "/" + UrlPart(FirstText(customer, "ExternalID")) +
          "/documents?Status=Open&StartDate=19000101&CardNumber=" + UrlPart(FirstText(customer, "IdCard")),
      true);
  const TOnAccountAnswer answer = Send(request, "OnAccount");
  const boost::json::value documents = OnAccountGetAnswer(answer);

  DataSet rows = CreateOnAccountDataSet();
  for (const boost::json::value& element : OnAccountArray(documents, "the documents")) {
    if (!element.is_object()) throw Exception("On-account service: a document of the answer is not a JSON object");
    CheckOnAccountElement(element.get_object());
    rows.Append();
    TUtil::JSONToDataSet(element.get_object(), rows);
    rows.Post();
  }
  DataSet payments = PendingPaymentRows(ACustomerUUID, kDocumentsCentralTimeoutMs);
  for (payments.First(); !payments.Eof(); payments.Next()) {
    if (!LocateText(rows, "ExternalId", PaidDocumentReference(Text(payments, "Reference")))) continue;
    rows.SetValue("Balance",
                  TUtil::VarToExtended(rows.Value("Balance")) - TUtil::VarToExtended(payments.Value("Amount")));
    rows.Post();
  }
  return ToPacket(rows);
}

double TPOSOnAccount::OnAccountGetBalance(const std::string& AAccountNumber, const std::string& ACFDiDocumentUUID) {
  const DataSet customer = ReadLocked([&](TDataBaseConnection& connection) {
    return connection.SelectDataSet(kCustomerByExternalIDSQL, {AAccountNumber});
  });
  const DataSet invoice = FromPacket(CallCentralWithTimeout(kDocumentsCentralTimeoutMs, [&](auto& server) {
    return server.GL_OpenQuery(FormatSQL(kInvoiceSQL, {ACFDiDocumentUUID}));
  }));
  const std::string reference = InvoiceReference(invoice);
  double pending = 0;
  DataSet payments = PendingPaymentRows(FirstText(customer, "UUID"), kDocumentsCentralTimeoutMs);
  for (payments.First(); !payments.Eof(); payments.Next())
    if (PaidDocumentReference(Text(payments, "Reference")) == reference)
      pending += TUtil::VarToExtended(payments.Value("Amount"));

  TOnAccountRequest request = NewOnAccountClient("/" + UrlPart(AAccountNumber) + "/" + UrlPart(reference) +
                                                     "/documents?CardNumber=" + UrlPart(FirstText(customer, "IdCard")),
                                                 true);
  LogText("OnAccountGetBalance[URL]: " + request.URL, TLogLevel::llNormal);
  const TOnAccountAnswer answer = Send(request, "OnAccountGetBalance");
  const boost::json::value balance = OnAccountGetAnswer(answer);
  if (!balance.is_object()) throw Exception("On-account service: the balance answer is not a JSON object");
  const std::string text = OnAccountMember(balance.get_object(), "Balance");
  return (text.empty() ? 0.0 : TUtil::VarToExtended(Variant(text))) - pending;
}

std::string TPOSOnAccount::OnAccountGetPaymentActivity(const std::string& AAccountNumber) {
  const std::string idCard = ReadLocked([&](TDataBaseConnection& connection) {
    const Variant value = connection.ExecuteScalar(kIdCardByExternalIDSQL, {AAccountNumber});
    return value.IsEmpty() ? std::string() : value.AsString();
  });
  TOnAccountRequest request =
      NewOnAccountClient("/" + UrlPart(AAccountNumber) + "/payment_activity?creditline=" + UrlPart(idCard), true);
  LogText("OnAccountGetPaymentActivity[URL]: " + request.URL, TLogLevel::llNormal);
  const TOnAccountAnswer answer = Send(request, "OnAccountGetPaymentActivity");
  const boost::json::value activity = OnAccountGetAnswer(answer);
  // An object that passed the result rules (an error answer without a refusal) has no
  // activity to show.
  if (activity.is_object()) return "[]";
  return boost::json::serialize(OnAccountArray(activity, "the payment activity"));
}

}  // namespace zant
