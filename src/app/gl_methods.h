#pragma once
// The GL_ family of the local server: the store ID, the central server's clock and link
// test, the updater folder's files, table schemas, generic read-only queries and the
// driver code. The option definitions method of the family is in the POS core's table
// (pos/pos_methods.cpp).

#include <string>
#include <string_view>

#include "central/central_link.h"

namespace zant {

class MethodRegistry;

//! Adds the GL_ methods; those that reach the central server go through `central` (not
//! null), one session per call. Throws Exception when a name is already registered.
void RegisterGeneralMethods(MethodRegistry& registry, TCentralLinkPtr central);

//! The refusals of GL_OpenQuery/GL_OpenQuery2: throws Exception "The statement cannot
//! include INSERT clause" (then UPDATE, then DELETE, checked in that order) when `sql`
//! holds that word as a whole word, letter case ignored.
void CheckNoWriteKeywords(std::string_view sql);

}  // namespace zant
