/*
 * Builds the parameter array that a workstation sends to POS_SaveSaleDocument from a plain Sale
 * description. The structs hold the sale with test defaults and freshly drawn UUIDs. Each detail
 * helper turns one part of the sale into a DataSet with every row marked Inserted, encodes it with
 * EncodePacket, and parses the text back into a JSON value. SaveSaleParams puts those packets in a
 * fixed order and adds two trailing values. In each helper the field list and the row values are
 * parallel lists, so a column added to one needs its value at the same position in the other.
 */
#pragma once
// Sale documents as a workstation sends them to POS_SaveSaleDocument: the header, the lines,
// the offers, the payments and the store credits used, each a dataset packet in its wire
// form (a JSON packet object), built from a plain description of the sale.

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "common/dataset.h"
#include "common/date_time.h"
#include "common/packet_codec.h"
#include "common/util.h"

namespace zant::test {

struct SaleLine {
  int ItemID = 0;
  std::string ItemCode;
  double Quantity = 1;  //!< negative on a return line
  double Price = 10;
  std::string Serial;
  std::string ParentUUID;  //!< the returned line of an earlier sale; empty on a sale line
  int ParentID = 0;
  // The UUID is drawn when the line is constructed. A copied SaleLine keeps the same UUID, so
  // copies refer to the same stored line.
  std::string UUID = TUtil::NewUUID();
  std::string ParentKitUUID;  //!< a kit component names its kit's line
  double VirtualWalletEarned = 0;
};

struct SaleOffer {
  // Offers() looks this up with Lines.at, so an index past the last line throws std::out_of_range
  // instead of building a packet.
  std::size_t Line = 0;  //!< index of the line it applies to
  int OfferID = 0;
  double QuantityApplied = 1;
  std::string UUID = TUtil::NewUUID();
};

struct SalePayment {
  int TenderTypeID = 0;
  double Amount = 0;
  std::string Reference;
  std::string CardNumber;  //!< not empty: the payment carries a payment reference
  std::string UUID = TUtil::NewUUID();
  std::string Authorization;  //!< a wallet payment: the central redemption operation
};

struct SaleCreditUsed {
  std::string StoreCreditUUID;
  double Amount = 0;
  int TenderTypeID = 0;
  std::string UUID = TUtil::NewUUID();
};

struct Sale {
  std::string UUID = TUtil::NewUUID();
  int DocumentTypeID = 1;
  int StoreID = 1;
  std::string Workstation;
  std::string CustomerUUID;
  std::string RegisterUUID;
  int WarehouseID = 1;
  int UnitID = 1;
  int UserID = 7;
  int VirtualWalletID = 0;  //!< the customer's wallet that earns the lines' points
  TDateTime CreationDate = Now();
  int PaperlessTD = 0;  //!< not 0: an electronic tax document of that type is asked for
  std::vector<SaleLine> Lines;
  std::vector<SaleOffer> Offers;
  std::vector<SalePayment> Payments;
  std::vector<SaleCreditUsed> CreditsUsed;

  // Sums Quantity times Price over every line, so return lines subtract. For example, lines of 2 x
  // 10 and -1 x 10 give 20 - 10 = 10. Header() sends this value as both SubTotal and Total.
  double Total() const {
    double total = 0;
    for (const SaleLine& line : Lines) total += line.Quantity * line.Price;
    return total;
  }
};

namespace sale_packets_detail {

// The size matters only for text fields. Integer, float and date fields keep the default of 0.
inline FieldDef Field(const char* name, FieldKind kind, int size = 0) {
  FieldDef field;
  field.Name = name;
  field.Kind = kind;
  field.Size = size;
  return field;
}
// The default of 36 fits the textual form of a UUID, which is 36 characters long. Longer texts
// pass their own size.
inline FieldDef Text(const char* name, int size = 36) {
  return Field(name, FieldKind::String, size);
}
inline FieldDef Integer(const char* name) {
  return Field(name, FieldKind::Integer);
}
inline FieldDef Float(const char* name) {
  return Field(name, FieldKind::Float);
}
inline FieldDef Moment(const char* name) {
  return Field(name, FieldKind::DateTime);
}

// Each row must hold one value per field, in field order. The encode-then-parse round trip yields
// a JSON value that can sit directly in the parameter array.
inline boost::json::value Packet(std::vector<FieldDef> fields, const std::vector<std::vector<Variant>>& rows) {
  DataSet packet(std::move(fields));
  for (const auto& row : rows) packet.AppendRow(row, UpdateStatus::Inserted);
  return boost::json::parse(EncodePacket(packet));
}

inline boost::json::value Header(const Sale& sale) {
  std::vector<FieldDef> fields{Text("UUID"),
                               Integer("DocumentTypeID"),
                               Text("Folio", 30),
                               Text("InvoiceKioskFolio", 30),
                               Integer("StoreID"),
                               Text("Workstation", 30),
                               Integer("CurrencyID"),
                               Float("ExchangeRate"),
                               Text("CustomerUUID"),
                               Text("RegisterUUID"),
                               Moment("CreationDate"),
                               Integer("CreationUserID"),
                               Integer("LastUpdateUserID"),
                               Integer("VirtualWalletID"),
                               Integer("DocumentStatusID"),
                               Integer("RecordStatusID"),
                               Integer("ErpSendStatusID"),
                               Float("SubTotal"),
                               Float("Total"),
                               Float("Payment"),
                               Text("Custom01", 100)};
  // Paid is the sum of every payment amount and is sent as Payment, independent of Total. For
  // example, payments of 10 and 20 give 30 whether the lines total 30 or less.
  double paid = 0;
  for (const SalePayment& payment : sale.Payments) paid += payment.Amount;
  // The values follow the field list above. Folio is the fixed text "POS-TEMP", CurrencyID and
  // ExchangeRate are 1, the three status IDs are 1, and UserID fills both the creation and
  // last-update user.
  std::vector<Variant> row{sale.UUID,
                           sale.DocumentTypeID,
                           "POS-TEMP",
                           "",
                           sale.StoreID,
                           sale.Workstation,
                           1,
                           1.0,
                           sale.CustomerUUID,
                           sale.RegisterUUID,
                           Variant::FromDateTime(sale.CreationDate),
                           sale.UserID,
                           sale.UserID,
                           sale.VirtualWalletID,
                           1,
                           1,
                           1,
                           sale.Total(),
                           sale.Total(),
                           paid,
                           ""};
  // The four Paperless columns are added only when a document type is asked for. They are pushed
  // onto the fields and the row in the same order, keeping the two parallel; the origin fields are
  // 0, empty and null.
  if (sale.PaperlessTD != 0) {
    for (FieldDef field : {Integer("Paperless.TD"), Integer("Paperless.Origin.TD"), Text("Paperless.Origin.Folio", 30),
                           Moment("Paperless.Origin.Date")})
      fields.push_back(std::move(field));
    for (Variant value : {Variant(sale.PaperlessTD), Variant(0), Variant(""), Variant::Null()})
      row.push_back(std::move(value));
  }
  return Packet(std::move(fields), {row});
}

inline boost::json::value Lines(const Sale& sale) {
  std::vector<std::vector<Variant>> rows;
  // Pre-incremented for each line, so line numbers run 1, 2, 3 in the order of sale.Lines.
  int number = 0;
  for (const SaleLine& line : sale.Lines) {
    // For example, a return line of quantity -1 at price 10 gives a total of -10.
    const double total = line.Quantity * line.Price;
    // ID and SaleDocumentID are sent as 0, while SaleDocumentUUID ties the line to the header.
    // Quantity fills both Quantity and QuantityItemUnit, Price fills both Price and OriginalPrice,
    // the description is "Articulo " plus the item code, and Discount is 0.
    rows.push_back({0,
                    line.UUID,
                    sale.UUID,
                    0,
                    ++number,
                    line.ItemID,
                    line.ItemCode,
                    "Articulo " + line.ItemCode,
                    0,
                    sale.WarehouseID,
                    sale.UnitID,
                    line.Quantity,
                    line.Quantity,
                    line.Price,
                    line.Price,
                    total,
                    0.0,
                    line.Serial,
                    "",
                    "",
                    "",
                    line.ParentID,
                    line.ParentUUID,
                    "",
                    line.VirtualWalletEarned,
                    line.ParentKitUUID,
                    1,
                    sale.UserID,
                    sale.UserID});
  }
  return Packet({Integer("ID"),
                 Text("UUID"),
                 Text("SaleDocumentUUID"),
                 Integer("SaleDocumentID"),
                 Integer("Line"),
                 Integer("ItemID"),
                 Text("ItemCode", 30),
                 Text("ItemDescription", 100),
                 Integer("ItemCombinationID"),
                 Integer("WarehouseID"),
                 Integer("UnitID"),
                 Float("Quantity"),
                 Float("QuantityItemUnit"),
                 Float("Price"),
                 Float("OriginalPrice"),
                 Float("Total"),
                 Float("Discount"),
                 Text("Serial", 50),
                 Text("Batch", 50),
                 Text("CustomsInfo", 50),
                 Text("InventoryOnHandDetailUUID"),
                 Integer("ParentID"),
                 Text("ParentUUID"),
                 Text("OperationOnHoldDetailUUID"),
                 Float("VirtualWalletEarned"),
                 Text("ParentKitUUID"),
                 Integer("RecordStatusID"),
                 Integer("CreationUserID"),
                 Integer("LastUpdateUserID")},
                rows);
}

// Each offer row names its line by that line's UUID, not by its index. An empty Offers vector
// still yields a packet with the four fields and no rows.
inline boost::json::value Offers(const Sale& sale) {
  std::vector<std::vector<Variant>> rows;
  for (const SaleOffer& offer : sale.Offers)
    rows.push_back({offer.UUID, sale.Lines.at(offer.Line).UUID, offer.OfferID, offer.QuantityApplied});
  return Packet({Text("UUID"), Text("SaleDocumentDetailUUID"), Integer("OfferID"), Float("QuantityApplied")}, rows);
}

// One row per payment. CardNumber goes to PaymentReference.CardNumber and the other reference
// texts are empty. ResultBalance and ReturnedCheck are null, and PaymentReferenceUUID is empty.
inline boost::json::value Payments(const Sale& sale) {
  std::vector<std::vector<Variant>> rows;
  for (const SalePayment& payment : sale.Payments)
    rows.push_back({payment.UUID,
                    sale.UUID,
                    payment.TenderTypeID,
                    payment.Reference,
                    payment.Amount,
                    "",
                    sale.RegisterUUID,
                    1,
                    1.0,
                    sale.UserID,
                    sale.UserID,
                    payment.CardNumber,
                    "",
                    "",
                    "",
                    "",
                    "",
                    Variant::Null(),
                    Variant::Null(),
                    payment.Authorization});
  return Packet({Text("UUID"),
                 Text("SaleDocumentUUID"),
                 Integer("TenderTypeID"),
                 Text("Reference", 50),
                 Float("Amount"),
                 Text("PaymentReferenceUUID"),
                 Text("RegisterUUID"),
                 Integer("CurrencyID"),
                 Float("ExchangeRate"),
                 Integer("CreationUserID"),
                 Integer("LastUpdateUserID"),
                 Text("PaymentReference.CardNumber", 30),
                 Text("PaymentReference.BankName", 50),
                 Text("PaymentReference.CheckNumber", 30),
                 Text("PaymentReference.TransferNumber", 30),
                 Text("PaymentReference.PaymentsNumber", 30),
                 Text("PaymentReference.Folio", 30),
                 Float("PaymentReference.ResultBalance"),
                 Field("PaymentReference.ReturnedCheck", FieldKind::Boolean),
                 Text("Authorization", 100)},
                rows);
}

// Each credit row points at this sale through TargetSaleDocumentUUID and repeats the sale's
// register and user. The credit itself is named only by StoreCreditUUID.
inline boost::json::value CreditsUsed(const Sale& sale) {
  std::vector<std::vector<Variant>> rows;
  for (const SaleCreditUsed& used : sale.CreditsUsed)
    rows.push_back({used.UUID, used.StoreCreditUUID, used.Amount, sale.UUID, sale.RegisterUUID, used.TenderTypeID,
                    sale.UserID, sale.UserID});
  return Packet({Text("UUID"), Text("StoreCreditUUID"), Float("Amount"), Text("TargetSaleDocumentUUID"),
                 Text("RegisterUUID"), Integer("TenderTypeID"), Integer("CreationUserID"), Integer("LastUpdateUserID")},
                rows);
}

}  // namespace sale_packets_detail

//! The parameters of POS_SaveSaleDocument that follow the RID: header, lines, offers,
//! payments and store credits used as packets, no remote validation of the credits, no
//! JSON documents.
inline boost::json::array SaveSaleParams(const Sale& sale) {
  namespace d = sale_packets_detail;
  // Positions are fixed: 0 header, 1 lines, 2 offers, 3 payments, 4 credits used. Callers that
  // replace one packet index into the array, as the returns test does with params[3].
  return {d::Header(sale), d::Lines(sale), d::Offers(sale), d::Payments(sale), d::CreditsUsed(sale), false, ""};
}

}  // namespace zant::test
