/*
 * Writes the PaperlessLog row for one gateway exchange. The constructor inserts the row under a
 * new UUID, and SetReceived and SetResponse later update that same row. Every write goes through
 * Write, which runs it in WriteStep together with queueing the row for upload, on either the
 * request connection or a connection of its own, as WritesOnSeparateLinks decides. FRequest is a
 * reference, so the request must outlive the log.
 */
#include "etax/paperless_log.h"

#include <functional>
#include <memory>

#include "common/dataset.h"
#include "common/date_time.h"
#include "common/params.h"
#include "common/util.h"
#include "etax/write_step.h"
#include "service/request_context.h"
#include "service/write_pattern.h"

namespace zant {

namespace {

// This matches the 100-character size given for the response columns.
constexpr std::size_t kTextColumnSize = 100;

// Copies the bytes as they are into a blob, with no code page conversion.
Variant BytesOf(const std::string& bytes) {
  return Variant(Bytes(bytes.begin(), bytes.end()));
}

//! The first `size` characters of UTF-8 text.
std::string CutUtf8(const std::string& text, std::size_t size) {
  // Counts only lead bytes and skips continuation bytes (10xxxxxx). When the character after the
  // limit starts, it cuts before that character. For example "añb" with size 2 reaches 'b' at byte
  // 3 with the count at 2 and returns "añ".
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == size) return text.substr(0, i);
  }
  return text;
}

}  // namespace

TPaperlessLog::TPaperlessLog(const TRequestInfo& request, const Variant& documentUUID, int messageId,
                             const std::string& sent)
    : FRequest(request), FUUID(TUtil::NewUUID()) {
  Write([&](TDataBaseConnection& connection) {
    DataSet row = connection.SelectDataSet("SELECT * FROM [PaperlessLog] WHERE 1=0");
    row.Append();
    TDataBaseConnection::InitValues(row);
    row.SetValue("UUID", FUUID);
    row.SetValue("CreationUserID", request.UserID());
    row.SetValue("LastUpdateUserID", request.UserID());
    row.SetValue("LastUpdate", Variant::FromDateTime(Now()));
    row.SetValue("StoreID", request.StoreID());
    row.SetValue("Workstation", request.Machine());
    row.SetValue("SaleDocumentID", Variant::Null());
    // An empty variant stores NULL.
    row.SetValue("SaleDocumentUUID", documentUUID.IsEmpty() ? Variant::Null() : documentUUID);
    row.SetValue("MessageId", messageId);
    row.SetValue("Sent", BytesOf(sent));
    row.Post();
    connection.Insert("PaperlessLog", row);
  });
}

void TPaperlessLog::SetReceived(const std::string& received) {
  TParams changes;
  // Holds the raw bytes until SetResponse, if it runs, overwrites them with the payload.
  changes.Add({"Received", FieldKind::Blob, 0, BytesOf(received)});
  Update(std::move(changes));
}

void TPaperlessLog::SetResponse(const std::string& code, const std::string& text, const std::string& payload) {
  TParams changes;
  changes.Add({"ResponseCode", FieldKind::String, 100, CutUtf8(code, kTextColumnSize)});
  changes.Add({"ResponseText", FieldKind::String, 100, CutUtf8(text, kTextColumnSize)});
  changes.Add({"Received", FieldKind::Blob, 0, BytesOf(payload)});
  Update(std::move(changes));
}

void TPaperlessLog::Update(TParams changes) {
  // Each update carries the row's UUID along with the changed columns, and stamps LastUpdate.
  changes.Add({"UUID", FieldKind::String, 36, FUUID});
  changes.Add({"LastUpdate", FieldKind::DateTime, 0, Variant::FromDateTime(Now())});
  Write([&](TDataBaseConnection& connection) { connection.Update("PaperlessLog", changes); });
}

void TPaperlessLog::Write(const std::function<void(TDataBaseConnection&)>& write) {
  // Queueing runs in the same WriteStep as the write, so the change and its upload entry go
  // together.
  const auto step = [&](TDataBaseConnection& connection) {
    WriteStep(connection, [&] {
      write(connection);
      connection.AddToSync("PaperlessLog", FUUID);
    });
  };
  // On the shared connection the row joins the caller's transaction when one is running.
  if (!WritesOnSeparateLinks()) return step(FRequest.Connection());
  // Its own link, serialised with the other per-thread writers by the write section.
  const std::unique_ptr<TDataBaseConnection> own = CreateConnectionByName(FRequest.Connection().Name());
  own->CanLock = false;
  step(*own);
}

}  // namespace zant
