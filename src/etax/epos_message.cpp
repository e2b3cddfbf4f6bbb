/*
 * Frames and reads messages exchanged with the e-POS server. A request is its fields joined by TAB
 * between kEPOSRequestStart and kEPOSRequestEnd, converted from UTF-8 to the code page.
 * UnwrapEPOSRequest reverses this and rejects bytes lacking either marker. An answer counts as
 * complete once a kEPOSEtx follows a kEPOSStx. Its payload lies between the last of each, and
 * SplitEPOSFields cuts it into UTF-8 fields. EPOSResponseText maps the server's result code to a
 * message.
 */
#include "etax/epos_message.h"

#include <map>

#include "common/util.h"

namespace zant {

namespace {

// Always returns at least one field. "a\tb\t" gives "a", "b" and "", and empty text gives one
// empty field.
std::vector<std::string> SplitAtTab(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = text.find('\t', start);
    fields.emplace_back(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

std::string WrapEPOSRequest(const std::vector<std::string>& fields, const CodePage& codePage) {
  std::string joined;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) joined += '\t';
    joined += fields[i];
  }
  return codePage.FromUtf8(std::string(kEPOSRequestStart) + joined + std::string(kEPOSRequestEnd));
}

std::optional<std::vector<std::string>> UnwrapEPOSRequest(std::string_view bytes, const CodePage& codePage) {
  // The length check rejects input where the two markers would overlap.
  if (bytes.size() < kEPOSRequestStart.size() + kEPOSRequestEnd.size() || !bytes.starts_with(kEPOSRequestStart) ||
      !bytes.ends_with(kEPOSRequestEnd))
    return std::nullopt;
  bytes.remove_prefix(kEPOSRequestStart.size());
  bytes.remove_suffix(kEPOSRequestEnd.size());
  return SplitAtTab(codePage.ToUtf8(bytes));
}

std::string ExtractEPOSPayload(std::string_view received) {
  // Uses the last kEPOSStx and the last kEPOSEtx. Without a start marker the payload starts at 0,
  // and without an end marker, or with one at position 0, it runs to the end. A reversed pair
  // gives "".
  const std::size_t stx = received.rfind(kEPOSStx);
  const std::size_t begin = stx == std::string_view::npos ? 0 : stx + 1;
  const std::size_t etx = received.rfind(kEPOSEtx);
  const std::size_t end = (etx == std::string_view::npos || etx == 0) ? received.size() : etx;
  if (end <= begin) return {};
  return std::string(received.substr(begin, end - begin));
}

std::vector<std::string> SplitEPOSFields(std::string_view payload, const CodePage& codePage) {
  // Empty payload gives no fields, unlike SplitAtTab, which would return one empty field.
  if (payload.empty()) return {};
  return SplitAtTab(codePage.ToUtf8(payload));
}

std::string DecodeEPOSText(const std::string& field, const CodePage& codePage) {
  return TUtil::DecodeString(field, codePage);
}

bool EPOSAnswerComplete(std::string_view received) {
  const std::size_t stx = received.find(kEPOSStx);
  // The end marker only counts after the first start marker, so an end marker arriving alone does
  // not finish the answer.
  return stx != std::string_view::npos && received.find(kEPOSEtx, stx + 1) != std::string_view::npos;
}

std::string EPOSResponseText(int code) {
  static const std::map<int, std::string> texts = {
      {0, "Operación Exitosa"},
      {1, "El código de mensaje no corresponde"},
      {2, "El mensaje está incompleto"},
      {3, "Error inesperado"},
      {4, "No hay folios disponibles"},
      {5, "No se pudo generar documento (datos no válidos)"},
      {6, "Error al firmar documento (XML generado no válido)"},
      {7, "No hay CAF disponible"},
      {8, "Error al grabar documento"},
      {9, "Error al recuperar Folio"},
      {10, "Error al generar PDF417"},
      {11, "Error al leer/cargar configuración e-POS"},
      {12, "Error al cargar PEM"},
      {13, "Error al generar Timbre XML"},
      {14, "Documento no encontrado (Generación, Confirmación, Impresión)"},
  };
  const auto found = texts.find(code);
  if (found != texts.end()) return found->second;
  // Codes outside the table still produce a message that includes the number.
  return "Error no documentado del servidor e-POS (código " + std::to_string(code) + ")";
}

}  // namespace zant
