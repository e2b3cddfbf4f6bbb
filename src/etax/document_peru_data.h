#pragma once
// What the Peruvian document is built from, as loaded from the store database (and, for an
// origin document not found locally, from the central server).

#include <string>
#include <vector>

#include "common/variant.h"

namespace zant {

struct TPeruHeader {
  Variant CreationDate;
  double Total = 0;
  double Tax1 = 0;
  std::string OriginSaleDocumentUUID;
  std::string ReasonDescription;
  std::string CurrencyCode;
  std::string CustomerName;
  std::string CustomerTaxCode;
  std::string CustomerTaxCodeType;
  std::string CustomerStreet;
  std::string SalesPersonLogin;
};

struct TPeruLine {
  double Quantity = 0;
  double Price = 0;
  double Tax1 = 0;
  double Tax2 = 0;
  double Tax3 = 0;
  std::string ItemCode;
  std::string ItemDescription;
  std::string ParentKitUUID;
  std::string ItemTypeCode;
  std::string UnitName;
};

struct TPeruPayment {
  double Amount = 0;
  double Change = 0;
  std::string SourceUUID;
  int StoreCreditDocumentTypeID = 0;
  std::string TenderTypeCode;
  std::string TenderTypeExternalID2;
};

struct TPeruOrigin {
  Variant CreationDate;
  std::string ReasonDescription;
  std::string Folio;
  int TD = 0;
  std::string CreditNoteType;
};

struct TPeruStore {
  std::string Name;
  std::string Street;
  std::string CityName;
};

struct TPeruDocument {
  bool Found = false;
  TPeruHeader Header;
  std::vector<TPeruLine> Lines;
  std::vector<TPeruPayment> Payments;
  std::vector<TPeruOrigin> Origins;
  TPeruStore Store;
};

}  // namespace zant
