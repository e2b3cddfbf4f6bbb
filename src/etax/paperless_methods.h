#pragma once
// The method table of the electronic tax documents (Paperless_).

namespace zant {

class MethodRegistry;

//! Adds the gateway check, generate, confirm and cancel methods. Each builds a TPaperless
//! from the RID for one call. Throws Exception when a name is already registered.
void RegisterPaperlessMethods(MethodRegistry& registry);

}  // namespace zant
