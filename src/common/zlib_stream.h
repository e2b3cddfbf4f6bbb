#pragma once
// zlib streams (RFC 1950): the compressed form of packets exchanged with the central
// server. Pure functions; any thread.

#include <functional>
#include <string>
#include <string_view>

#include "common/variant.h"

namespace zant {

//! The content of a complete zlib stream (bytes after the stream's end are ignored).
//! Throws Exception with zlib's own message: "buffer error" when the stream ends early
//! (a truncated packet), "data error" or "incorrect header check" for damaged data.
std::string ZlibInflate(const Bytes& stream);

//! The same content handed to `sink` piece by piece (at most 64 KiB each) as it is
//! inflated, so it is never held whole. Throws as ZlibInflate; `sink` may have seen part of
//! the content by then.
void ZlibInflateChunks(const Bytes& stream, const std::function<void(std::string_view)>& sink);

//! The same, stopping as soon as `sink` returns false (what comes after is not inflated).
//! Returns false when it stopped early, true when the whole content was handed over.
bool ZlibInflateWhile(const Bytes& stream, const std::function<bool(std::string_view)>& sink);

//! A zlib stream of `data` (the central server's side of the exchange; tests use it).
Bytes ZlibDeflate(const std::string& data);

}  // namespace zant
