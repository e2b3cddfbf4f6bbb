#pragma once
// The POS_ methods that the local server answers without a POS subject: the empty CFDi
// request packet, and the relays of the mailed receipt and the remote authorisation code to
// the central server.

#include "central/central_link.h"

namespace zant {

class MethodRegistry;

//! Adds those methods; the relays go through `central` (not null), one session per call.
//! Throws Exception when a name is already registered.
void RegisterPosServiceMethods(MethodRegistry& registry, TCentralLinkPtr central);

}  // namespace zant
