#pragma once
// The registration functions of the remote method families served by TPOS: each adds its
// family's methods to the local server's method table. The server's method catalogue calls
// every function listed here once at start-up.

namespace zant {

class MethodRegistry;

//! The catalogue queries, the option definitions and the LogMeIn relay. Every method takes
//! the RID first, builds a TPOS from it, makes one call and returns its result. Throws
//! Exception when a name is already registered.
void RegisterPosQueryMethods(MethodRegistry& registry);

}  // namespace zant
