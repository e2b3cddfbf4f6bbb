#pragma once
// The e-POS gateway's message format: a request is its fields joined by TAB and wrapped as
// "@**@" fields "*@@*" in the 8-bit code page, with no length prefix and no line end; an
// answer is TAB-separated fields, usually framed by STX (0x02) and ETX (0x03).
//
// Pure functions on byte strings (std::string holding 8-bit bytes); nothing here touches a
// socket or the database.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/code_page.h"

namespace zant {

inline constexpr char kEPOSStx = '\x02';
inline constexpr char kEPOSEtx = '\x03';
inline constexpr std::string_view kEPOSRequestStart = "@**@";
inline constexpr std::string_view kEPOSRequestEnd = "*@@*";

//! The request bytes: the UTF-8 fields joined by TAB, wrapped, encoded in `codePage`.
//! Throws EConvertError when a field holds a character the code page cannot represent.
std::string WrapEPOSRequest(const std::vector<std::string>& fields, const CodePage& codePage);

//! The inverse of WrapEPOSRequest for a peer that reads requests: the UTF-8 fields of one
//! wrapped request, or nullopt when `bytes` is not one whole wrapped request.
std::optional<std::vector<std::string>> UnwrapEPOSRequest(std::string_view bytes, const CodePage& codePage);

//! The answer's payload: the bytes after the last STX and before the last ETX; without an
//! STX from the first byte, without an ETX (or with the last ETX first) to the end.
std::string ExtractEPOSPayload(std::string_view received);

//! The payload decoded from `codePage` and split at TAB; an empty payload has no field.
std::vector<std::string> SplitEPOSFields(std::string_view payload, const CodePage& codePage);

//! A field the gateway writes in UTF-8 that was decoded as 8-bit text: its bytes read as
//! UTF-8 (left as decoded when they are not valid UTF-8).
std::string DecodeEPOSText(const std::string& field, const CodePage& codePage);

//! True when an answer that has arrived so far is complete: an ETX follows an STX.
bool EPOSAnswerComplete(std::string_view received);

//! The gateway's text for a response code; for a code the gateway does not document, a
//! text that names the code.
std::string EPOSResponseText(int code);

}  // namespace zant
