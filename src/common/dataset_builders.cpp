/*
 * Builds the fixed-shape, row-less datasets that operations exchange, each from a literal list of
 * field definitions made by small local helpers. The helpers set only name, kind and size, so
 * every other FieldDef member keeps its default: no field is Required and none has an Origin.
 * Nested dataset fields carry their child definitions in Children, which DataSet uses whenever a
 * nested cell is read or written.
 */
#include "common/dataset_builders.h"

#include <string>
#include <utility>
#include <vector>

namespace zant {

namespace {

// Common maker behind the helpers below. Size defaults to 0, which the numeric and date-time
// helpers rely on, since Size only means something for text and fixed binary kinds.
FieldDef Field(std::string name, FieldKind kind, int size = 0) {
  FieldDef f;
  f.Name = std::move(name);
  f.Kind = kind;
  f.Size = size;
  return f;
}

// String kind; size is a count of characters.
FieldDef Text(std::string name, int size) {
  return Field(std::move(name), FieldKind::String, size);
}
// Wide text; size is again a count of characters, not bytes.
FieldDef WideText(std::string name, int size) {
  return Field(std::move(name), FieldKind::WideString, size);
}
FieldDef Int(std::string name) {
  return Field(std::move(name), FieldKind::Integer);
}
// Values assigned to Float fields are converted by SetValue to Double or Currency.
FieldDef Float(std::string name) {
  return Field(std::move(name), FieldKind::Float);
}
// DateTime kind; values assigned through SetValue are cut to milliseconds.
FieldDef Stamp(std::string name) {
  return Field(std::move(name), FieldKind::DateTime);
}

// A dataset-valued field. Its children become the fields of each row's nested dataset, so Nested()
// on a row whose cell is null yields an empty dataset with exactly these fields.
FieldDef Nested(std::string name, std::vector<FieldDef> children) {
  FieldDef f = Field(std::move(name), FieldKind::DataSet);
  f.Children = std::move(children);
  return f;
}

// Fields of the Conceptos nested rows. The dotted names are plain field names, and the filter
// lexer counts '.' as a word character, so they can be used in a filter without brackets.
std::vector<FieldDef> CFDiConceptosFields() {
  return {Float("cantidad"),
          WideText("unidad", 25),
          WideText("noIdentificacion", 100),
          WideText("descripcion", 255),
          Float("valorUnitario"),
          Float("importe"),
          WideText("InformacionAduanera.numero", 100),
          Stamp("InformacionAduanera.fecha"),
          WideText("InformacionAduanera.aduana", 256)};
}

// Fields of the Impuestos nested rows, all numeric.
std::vector<FieldDef> CFDiImpuestosFields() {
  return {Int("Tipo"), Int("impuesto"), Float("tasa"), Float("importe")};
}

std::vector<FieldDef> CFDiRelationsFields() {
  return {WideText("TableUUID", 36), WideText("TableName", 100)};
}

}  // namespace

// Every builder returns a new dataset by value, with no rows, in Browse state and with its fields
// in the listed order.
DataSet CreateRIDDataSet() {
  return DataSet({Text("ComputerID", 2000), Int("StoreID"), Text("Machine", 30), Int("UserID"), Int("UserAuthID"),
                  Text("Register", 36)});
}

DataSet CreateOnAccountDataSet() {
  return DataSet({Text("StoreNumber", 25), Text("Workstation", 10), Text("CashierUserLogin", 50),
                  Text("AccountNumber", 50), Text("CardNumber", 50), Text("UUID", 36), Float("Amount"),
                  Float("Balance"), Text("Currency", 20), Float("OriginalCurrencyAmount"), Text("Condition", 10),
                  Int("Factor"), Text("DocumentTypeCode", 20), Stamp("DueDate"), Text("ExternalId", 100)});
}

DataSet CreateVirtualWalletEarnedDataSet() {
  return DataSet({Int("VirtualWalletID"), Text("SaleDocumentDetailUUID", 36), Float("Earned")});
}

DataSet CreateVirtualWalletRedemptionDataSet() {
  return DataSet({Text("IdCard", 50), Text("VirtualWalletLogUUID", 36), Float("Amount")});
}

DataSet CreateReturnedLinesDataSet() {
  return DataSet({Int("ID"), Int("ParentID"), Text("ParentUUID", 36), Float("Quantity")});
}

DataSet CreateLoyaltyResultDataSet() {
  return DataSet({WideText("CardHolder", 100), Int("Balance"), WideText("CurrentLevel", 100),
                  WideText("NextLevel", 100), WideText("Message", 100), WideText("PendingConfirmation", 100),
                  WideText("Authorization", 100), Int("PendingRedemption"), WideText("FolioTicket", 100)});
}

// Mostly wide text and Float fields. Comments is built with Field directly because no helper
// covers the Memo kind. The last three fields are nested datasets whose rows take the definition
// lists above.
DataSet CreateCFDiPacketDataSet() {
  return DataSet({Int("OriginSaleDocumentID"),
                  WideText("OriginSaleDocumentUUID", 36),
                  WideText("SourceIdentifier", 36),
                  WideText("RegisterUUID", 36),
                  Int("DocumentTypeID"),
                  Int("CurrencyID"),
                  Float("ExchangeRate"),
                  Float("StoreExchangeRate"),
                  Int("IsOnAccount"),
                  Stamp("StartRequestDate"),
                  Stamp("fecha"),
                  WideText("formaDePago", 50),
                  WideText("condicionesDePago", 50),
                  Float("subTotal"),
                  Float("descuento"),
                  WideText("motivoDescuento", 100),
                  WideText("TipoCambio", 20),
                  WideText("Moneda", 20),
                  Float("total"),
                  WideText("metodoDePago", 50),
                  WideText("LugarExpedicion", 100),
                  WideText("NumCtaPago", 50),
                  Float("CustomerID"),
                  WideText("CustomerUUID", 36),
                  WideText("ReceptorRfc", 13),
                  WideText("ReceptorNombre", 255),
                  WideText("ReceptorDomicilioCalle", 120),
                  WideText("ReceptorDomicilioNoExterior", 20),
                  WideText("ReceptorDomicilioNoInterior", 20),
                  WideText("ReceptorDomicilioColonia", 100),
                  WideText("ReceptorDomicilioLocalidad", 100),
                  WideText("ReceptorDomicilioReferencia", 100),
                  WideText("ReceptorDomicilioMunicipio", 100),
                  WideText("ReceptorDomicilioEstado", 100),
                  WideText("ReceptorDomicilioPais", 100),
                  WideText("ReceptorDomicilioCodigoPostal", 5),
                  Float("totalImpuestosRetenidos"),
                  Float("totalImpuestosTrasladados"),
                  Field("Comments", FieldKind::Memo),
                  Nested("Conceptos", CFDiConceptosFields()),
                  Nested("Impuestos", CFDiImpuestosFields()),
                  Nested("Relations", CFDiRelationsFields())});
}

}  // namespace zant
