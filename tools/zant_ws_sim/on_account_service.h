#pragma once
// The on-account credit service as the simulator plays it, under /onaccount (JSON over HTTP):
//   POST /onaccount/{account}/documents/sale                    OnAccountSale
//        authorises the body's Amount on the account's credit line (Factor "-1": a return,
//        which gives the amount back; a return without CardNumber, as a cancelled sale
//        sends it, is taken for the account's card); answers {"ResultCode":"0",...,"ExternalID":...}
//   GET  /onaccount/{account}/documents?...&CardNumber={card}   OnAccountDocuments
//        the account's open documents, each with the members of the authorisation record
//   GET  /onaccount/{account}/{reference}/documents?CardNumber=  OnAccountBalance
//        {"ResultCode":"0","Balance":n} of the document whose ExternalId is the reference
//   GET  /onaccount/{account}/payment_activity?creditline=      OnAccountActivity
//        the account's sales and returns as a JSON array
// Path segments and query values are percent-decoded.
//
// Refusals carry ResultCode and ResultDescription: "1" unknown account, "2" credit exceeded
// (with OverdraftAmount, the part of the amount beyond the available credit), "3" unknown
// document, "4" a card that is not the account's (GET requests: HTTP 404). A request without
// a "User" header is answered HTTP 401 {"Message":"Usuario no autorizado"}; a body that is
// not a JSON object of string members HTTP 400 {"Message":...}.
//
// Thread-safe.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "http_listener.h"

namespace zant::wssim {

class TOnAccountService {
 public:
  //! The operation a request asks for (the names above); "" for any other path.
  static std::string Operation(const THttpRequest& request);
  //! The answer to a request of `operation` (status and JSON body).
  THttpReply Perform(const THttpRequest& request, const std::string& operation);
  //! The answer a refusal of code `code` would have (faults): HTTP 200 with the code and its
  //! description; for a list, an array whose one element carries them.
  static THttpReply Refusal(const std::string& operation, const std::string& code);

  //! Adds or replaces an account (its documents and activity start empty).
  void SetAccount(const std::string& account, const std::string& card, double creditLimit, double balance);
  //! Adds an open document (an invoice of the ERP) to an account. Throws
  //! std::invalid_argument for an unknown account.
  void AddDocument(const std::string& account, const std::string& externalId, double amount, double balance);
  //! Accounts with their balance and documents, one line each.
  std::string Describe() const;

 private:
  struct TDocument {
    std::string ExternalId;
    double Amount = 0;
    double Balance = 0;
  };
  struct TAccount {
    std::string Card;
    double CreditLimit = 0;
    double Balance = 0;
    std::vector<TDocument> Documents;
    std::vector<std::string> Activity;  //!< JSON objects
  };

  THttpReply Sale(const std::vector<std::string>& path, const std::string& body);
  THttpReply Documents(const TAccount& account);
  THttpReply Balance(const TAccount& account, const std::string& reference);
  //! The account of the path when the card matches; else a refusal in `reply`.
  TAccount* Account(const std::string& number, const std::string& card, THttpReply& reply);

  mutable std::mutex mutex_;
  std::map<std::string, TAccount> accounts_;  // protected by mutex_
  int authorizations_ = 0;                    // protected by mutex_
};

//! Percent-decodes a path segment or query value.
std::string UrlDecode(const std::string& text);
//! `text` as a gzip stream (what a server sends with Content-Encoding: gzip).
std::string Gzip(const std::string& text);

}  // namespace zant::wssim
