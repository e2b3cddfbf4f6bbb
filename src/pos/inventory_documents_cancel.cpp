// Voiding an inventory document: the checks of the request, then a mirror document of the
// voiding type with the quantities negated, applied to stock, and the origin order put back.

#include <map>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/exception.h"
#include "common/logging.h"
#include "common/util.h"
#include "pos/inventory_documents.h"
#include "pos/inventory_documents_records.h"
#include "pos/inventory_movement.h"
#include "service/write_pattern.h"

namespace zant {

using namespace inventory_documents;

namespace {

constexpr int kDocumentNotFoundCode = 1077;
constexpr int kAlreadyVoidedCode = 1078;
constexpr int kTransferClosedCode = 1079;
constexpr int kOrderCancelledCode = 1080;
constexpr int kDistributionTransferClosedCode = 1081;
constexpr const char* kNotVoidableMessage = "Movimiento de inventario no soportado para cancelación";

//! The voiding type of each type that may be voided, used when the DocumentType row names
//! none.
const std::map<int, int> kVoidDocumentTypes = {
    {kTransferSentType, 63},
    {kStoreTransferReceptionType, 64},
    {kSurplusDocumentType, 65},
    {kAdjustmentEntryType, 66},
    {kTransferReceptionType, 69},
    {kDistributionTransferSentType, 73},
    {kDistributionTransferReceptionType, 74},
};

// Values: document type ID.
constexpr const char* kVoidDocumentTypeSQL = "SELECT VoidDocumentTypeID FROM DocumentType WHERE ID={0}";

// Values: document UUID, voiding type. Counts the voiding documents of the document.
// clang-format off
const std::vector<std::string> kVoidingDocumentCountSQL = {
    "SELECT COUNT(*) FROM InventoryDocument",
    "WHERE OriginInventoryDocumentUUID={0:s} AND DocumentTypeID={1}",
};
// clang-format on

// Values: document UUID.
// clang-format off
const std::vector<std::string> kDocumentLinesSQL = {
    "SELECT * FROM InventoryDocumentDetail WHERE InventoryDocumentUUID={0:s} ORDER BY Line",
};
// clang-format on

// Values: document UUID. The lines as the stock movement reads them, item by item.
// clang-format off
const std::vector<std::string> kVoidingLinesToApplySQL = {
    "SELECT",
    "  IDD.*,",
    "  IT.Code              AS [ItemType.Code],",
    "  I.NoInventory        AS [Item.NoInventory],",
    "  I.SerialInfoOptional AS [Item.SerialInfoOptional]",
    "FROM InventoryDocumentDetail IDD",
    "LEFT JOIN Item I ON I.ID=IDD.ItemID",
    "LEFT JOIN ItemType IT ON IT.ID=I.ItemTypeID",
    "WHERE InventoryDocumentUUID={0:s}",
    "ORDER BY",
    "  IDD.ItemID,",
    "  IDD.ItemCombinationID,",
    "  IDD.CreationDate",
};
// clang-format on

//! The type that voids documents of `documentTypeID`: the DocumentType row's when it names
//! one, else the fixed one; 0 when the type cannot be voided.
int VoidDocumentTypeOf(TDataBaseConnection& connection, int documentTypeID) {
  const int named = TUtil::VarToInt(connection.ExecuteScalar(kVoidDocumentTypeSQL, {documentTypeID}));
  if (named >= 1) return named;
  const auto fixed = kVoidDocumentTypes.find(documentTypeID);
  return fixed == kVoidDocumentTypes.end() ? 0 : fixed->second;
}

//! The refusals of a void request, in their order.
void CheckVoidable(TDataBaseConnection& connection, const DataSet& document, const DataSet& order,
                   int voidDocumentTypeID) {
  const std::string uuid = TextOf(document, "UUID");
  if (connection.ExecuteScalar(kVoidingDocumentCountSQL, {uuid, voidDocumentTypeID}).AsInt64() >= 1)
    throw EBusinessRuleException(kAlreadyVoidedCode);
  const int orderStatusID = order.Eof() ? 0 : IntOf(order, "DocumentStatusID");
  if (orderStatusID == kOrderCancelled) throw EBusinessRuleException(kOrderCancelledCode);
  const int typeID = IntOf(document, "DocumentTypeID");
  if (typeID == kTransferSentType && orderStatusID == kOrderClosed) throw EBusinessRuleException(kTransferClosedCode);
  if (typeID == kDistributionTransferSentType && orderStatusID == kOrderClosed)
    throw EBusinessRuleException(kDistributionTransferClosedCode);
  if (!kVoidDocumentTypes.contains(typeID)) throw Exception(kNotVoidableMessage);
}

//! The status the origin order takes when a document of this voiding type is written: a
//! voided transfer cancels it, a voided reception puts it back to be received; 0 leaves it.
int OrderStatusAfterVoiding(int voidDocumentTypeID) {
  switch (voidDocumentTypeID) {
    case 63:
    case 73:
      return kOrderCancelled;
    case 64:
    case 69:
    case 74:
      return kOrderToSupply;
    default:
      return 0;
  }
}

DataSet OriginOrderOf(TDataBaseConnection& connection, const DataSet& document) {
  return RowByUUID(connection, kInventoryDocumentOrderTable, TextOf(document, "OriginInventoryDocumentOrderUUID"));
}

//! The steps of one voiding, on the request's connection and identity.
class TVoiding {
 public:
  TVoiding(const TRequestInfo& request, TPOSInventoryMovement& movement)
      : request_(request), connection_(request.Connection()), movement_(movement) {}

  void Run(const std::string& documentUUID, int voidDocumentTypeID) {
    DataSet document = RowByUUID(connection_, kInventoryDocumentTable, documentUUID);
    if (document.Eof()) throw EBusinessRuleException(kDocumentNotFoundCode, {documentUUID});
    DataSet order = OriginOrderOf(connection_, document);
    DataSet lines = connection_.SelectDataSet(kDocumentLinesSQL, {documentUUID});

    const DataSet voiding = WriteVoidingDocument(document, voidDocumentTypeID);
    WriteVoidingLines(lines, voiding);
    ApplyVoidingLines(TextOf(voiding, "UUID"));

    Stamp(document, request_.UserID());
    UpdateAndQueue(connection_, kInventoryDocumentTable, document);
    PutOrderBack(order, voidDocumentTypeID);
  }

 private:
  //! The document again, negated, pointing back at it, with its folio; read back stored.
  DataSet WriteVoidingDocument(const DataSet& document, int voidDocumentTypeID) {
    DataSet voiding = CopyRecord(connection_, kInventoryDocumentTable, document, request_.UserID());
    voiding.SetValue("OriginInventoryDocumentOrderID", Variant::Null());
    voiding.SetValue("OriginInventoryDocumentOrderUUID", Variant::Null());
    voiding.SetValue("OriginInventoryDocumentID", document.Value("ID"));
    voiding.SetValue("OriginInventoryDocumentUUID", document.Value("UUID"));
    voiding.SetValue("DocumentTypeID", voidDocumentTypeID);
    voiding.SetValue("Amount", -NumberOf(document, "Amount"));
    voiding.SetValue("Quantity", -NumberOf(document, "Quantity"));
    voiding.SetValue("Comment", "");
    voiding.SetValue("ErpSendStatusID", kErpToBeSent);
    voiding.SetValue("ErpSendDate", Variant::Null());
    voiding.SetValue("ErpDocumentID", Variant::Null());
    voiding.SetValue("RecordStatusID", 1);
    if (IntOf(voiding, "DocumentConceptID") == 0)
      voiding.SetValue("DocumentConceptID", connection_.GetDocumentConceptID(voidDocumentTypeID));
    voiding.SetValue("DocumentStatusID", connection_.GetDocumentStatusID(IntOf(voiding, "DocumentConceptID"), 1));
    InsertAndQueue(connection_, kInventoryDocumentTable, voiding);
    return RowByUUID(connection_, kInventoryDocumentTable, TextOf(voiding, "UUID"));
  }

  void WriteVoidingLines(DataSet& lines, const DataSet& voiding) {
    for (lines.First(); !lines.Eof(); lines.Next()) {
      DataSet line = CopyRecord(connection_, kInventoryDocumentDetailTable, lines, request_.UserID());
      line.SetValue("InventoryDocumentID", voiding.Value("ID"));
      line.SetValue("InventoryDocumentUUID", voiding.Value("UUID"));
      line.SetValue("Quantity", -NumberOf(lines, "Quantity"));
      line.SetValue("QuantityItemUnit", -NumberOf(lines, "QuantityItemUnit"));
      InsertAndQueue(connection_, kInventoryDocumentDetailTable, line);
    }
  }

  //! One line at a time, item by item. Each movement writes its stock rows at once, so
  //! nothing is left to write between items.
  void ApplyVoidingLines(const std::string& voidingUUID) {
    DataSet lines = connection_.SelectDataSet(kVoidingLinesToApplySQL, {voidingUUID});
    for (lines.First(); !lines.Eof(); lines.Next()) movement_.ApplyInventoryMovement(lines, false);
  }

  void PutOrderBack(DataSet& order, int voidDocumentTypeID) {
    if (order.Eof()) return;
    Stamp(order, request_.UserID());
    order.SetValue("ErpSendStatusID", kErpToBeSent);
    if (const int statusID = OrderStatusAfterVoiding(voidDocumentTypeID)) order.SetValue("DocumentStatusID", statusID);
    UpdateAndQueue(connection_, kInventoryDocumentOrderTable, order);
  }

  const TRequestInfo& request_;
  TDataBaseConnection& connection_;
  TPOSInventoryMovement& movement_;
};

}  // namespace

void TPOSInventoryDocuments::InventoryDocumentCancelRequest(const std::string& AInventoryDocumentUUID) {
  TWriteLock lock(Connection());
  const DataSet document = RowByUUID(Connection(), kInventoryDocumentTable, AInventoryDocumentUUID);
  if (document.Eof()) throw EBusinessRuleException(kDocumentNotFoundCode, {AInventoryDocumentUUID});
  const DataSet order = OriginOrderOf(Connection(), document);
  const int voidDocumentTypeID = VoidDocumentTypeOf(Connection(), IntOf(document, "DocumentTypeID"));
  CheckVoidable(Connection(), document, order, voidDocumentTypeID);
  InternalCancelInventoryDocument(AInventoryDocumentUUID, voidDocumentTypeID);
}

void TPOSInventoryDocuments::InternalCancelInventoryDocument(const std::string& AInventoryDocumentUUID,
                                                             int AVoidDocumentTypeID) {
  try {
    WriteInTransaction([&] {
      TPOSInventoryMovement movement(GetRID(), CentralLinkPtr());
      TVoiding(*this, movement).Run(AInventoryDocumentUUID, AVoidDocumentTypeID);
    });
  } catch (const std::exception& e) {
    // Rolled back by now. The workstation must hear of it: the document is still in force.
    LogText(std::string("InternalCancelInventoryDocument: ") + e.what(), TLogLevel::llError);
    throw;
  }
}

}  // namespace zant
