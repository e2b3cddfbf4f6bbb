#pragma once
// The loyalty service's answer codes and the cashier messages they stand for.

#include <string>

namespace zant {

//! The message of a code of the loyalty service (codes 500 and 600 have an empty one).
//! Throws Exception "Código de Puntos Net desconocido: <code>" for a code not in the table.
const std::string& PuntosNetMessage(int code);

}  // namespace zant
