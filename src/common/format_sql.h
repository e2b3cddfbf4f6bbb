#pragma once
// The template language: "{n}" / "{n:modifier}" placeholders filled from an array of
// values. Used for every SQL statement, business-rule message and outside-service record.
// Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "common/variant.h"

namespace zant {

//! Fills a template. Throws Exception on a malformed placeholder ("Parameter not valid
//! \"...\".", "Param data type invalid.", "Param data type not supported."), EConvertError
//! on a non-integer index, Exception on an index beyond the values, and EVariantError
//! when a date or number modifier meets an unconvertible value.
std::string FormatSQL(std::string_view fmt, const VariantArray& values);
//! Joins the lines, each followed by CR LF, then fills.
std::string FormatSQL(const std::vector<std::string>& lines, const VariantArray& values);

}  // namespace zant
