#pragma once
// SQL literals written into statement text: quoted texts and binary values in the form each
// database dialect reads. Shared by the statements the connection generates, the dump files
// and the packet exchange. Pure functions; any thread.

#include <string>
#include <string_view>

#include "common/variant.h"
#include "data/connection_settings.h"

namespace zant {

//! `text` in single quotes with each ' doubled.
std::string QuotedLiteral(std::string_view text);

//! The bytes of a binary value: a byte value as it is, any other value as the bytes of its
//! text form.
Bytes BinaryValueBytes(const Variant& value);

//! `bytes` as upper-case hexadecimal: 0x... on SQL Server, X'...' on the other drivers.
std::string BinaryLiteral(const Bytes& bytes, TDriverOption driver);

}  // namespace zant
