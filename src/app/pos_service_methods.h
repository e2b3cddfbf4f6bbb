#pragma once
// The POS_ methods that the local server answers itself or relays to the central server:
// the driver code, the empty CFDi request packet, the next folio, the mailed receipt and
// the remote authorisation code.

namespace zant {

class MethodRegistry;

//! Adds those methods. Throws Exception when a name is already registered.
void RegisterPosServiceMethods(MethodRegistry& registry);

}  // namespace zant
