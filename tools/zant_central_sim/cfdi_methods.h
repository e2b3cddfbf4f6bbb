#pragma once
// The central side of the CFDi requests:
// - CFDi_CreateDocument (RID, request UUID, request packet): "stamps" the packet: a
//   CFDiDocument row (serial "SIM", the next folio, the packet's total, customer and
//   SourceIdentifier, the register of its RegisterUUID, made by the remote service), a
//   CFDiRelation row per Relations row, a parsed XML header with one detail per Conceptos
//   row, and a SimCFDiRequest row (the request and its StartRequestDate). The request
//   finishes as SIM_SetCFDiAnswer planned: at once, after a delay, never, or with an error.
// - GL_AskForAsynchronousRequest (request UUID) → [error message, finished]; an unknown
//   request: ["Request X not found", false].
// - GL_ConfirmAsynchronousRequest (request UUID) → [CFDi UUID, its row as a packet, null],
//   once; an unknown or unfinished request is refused.
// - CFDi_GetDocument (RID, UUID) → the CFDiDocument row; CFDi_GetXMLParseDocument (RID,
//   UUID) → [header packet, detail packet]; CFDi_SaveCFDiPDF (RID, UUID, PDF) and
//   CFDi_SendMail (RID, zip, name, address, type) are kept in SimCFDiFile;
//   CFDi_CancelDocument (RID, UUID) sets DocumentStatusID 2. An unknown CFDi document is
//   refused with "CFDi document \"UUID\" does not exist".
// Every call is recorded (call_record.h).
//
// Administration: SIM_SetCFDiAnswer (mode "now", "after", "never" or "error";
// milliseconds for "after"; the error text for "error").

#include "rpc/method_registry.h"
#include "sim_context.h"

namespace zant::sim {

void AddCFDiMethods(MethodRegistry& registry, TSimContext& context);
void AddCFDiAdministration(MethodRegistry& registry, TSimContext& context);

}  // namespace zant::sim
