/*
 * Maps the loyalty service's numeric answer codes to the Spanish messages shown to the cashier.
 * PuntosNetMessage looks a code up in one table that is built on first use and lives until the
 * program ends, so the references it returns stay valid. The loyalty operations pass it the code
 * parsed from field 0 of a refused answer. A code missing from the table raises an Exception that
 * names the code instead of giving a message.
 */
#include "pos/loyalty_errors.h"

#include <map>

#include "common/exception.h"

namespace zant {

namespace {

// The table is a function-local static, so it is initialised once, on the first call. The language
// makes that initialisation thread-safe, so concurrent first lookups still build it only once.
const std::map<int, std::string>& Messages() {
  // The codes are not contiguous: 308, 328 and 342 to 399, among others, are absent and would
  // throw on lookup. Because codes 500 and 600 map to empty text, a refusal with either reaches
  // the cashier with no text.
  static const std::map<int, std::string> messages = {
      {-1, "La operación fue declinada"},
      {0, "error de comunicación con Puntos Net"},
      {100, "Los datos del Ticket se han guardado correctamente"},
      {101, "La cadena del Ticket se ha guardado correctamente"},
      {102, "El formato del Ticket es correcto"},
      {200, "Los datos del Ticket no se han podido guardar"},
      {201, "La cadena del Ticket no se ha podido guardar"},
      {202, "Los Productos no se han podido guardar"},
      {203, "Las Formas de Pago no se han podido guardar"},
      {204, "Error en el proceso del prorrateo"},
      {300, "El Número de Elementos en el Ticket es incorrecto"},
      {301, "El Número de Ticket no es valido"},
      {302, "El Número de Sucursal no es valido"},
      {303, "El Número de Sucursal no existe"},
      {304, "La Fecha del Ticket no es valida"},
      {305, "El Monto Total del Ticket sin el descuento no es valido"},
      {306, "El Monto Total del Ticket con el descuento no es valido"},
      {307, "El Numero de Artículos no es valido"},
      {309, "El Número de Tarjeta no es valido"},
      {310, "El Ticket no contiene Productos"},
      {311, "El Número de Elementos en el Producto no es valido"},
      {312, "La Clave del Producto no existe"},
      {313, "La Cantidad del Producto no  es valida"},
      {314, "El Monto con descuento del producto no es valido"},
      {315, "El Monto sin descuento del producto no es valido"},
      {316, "El Ticket no contiene Formas de Pago"},
      {317, "El Número de Elementos en la Forma de Pago no es valido"},
      {318, "La Forma de Pago no existe"},
      {319, "La Cantidad Pagada no es valida"},
      {320, "EL Numero Total de Artículos es diferente a la suma de Productos"},
      {321, "El Monto sin descuento del Ticket y  de los Productos es diferente"},
      {322, "El Monto con descuento del Ticket  y  de los Productos es diferente"},
      {323, "El Monto con descuento del Ticket es diferente al total de las Formas de Pago"},
      {324, "El Ticket  esta duplicado"},
      {325, "Tarjeta No Asignada"},
      {326, "Tarjeta Bloqueada"},
      {327, "Tarjeta Reempezada"},
      {329, "El Socio esta dado de baja"},
      {330, "Error al consultar nivel del socio"},
      {331, "Error en la Redención"},
      {332, "Error al consultar saldo"},
      {333, "Error en la devolución"},
      {334, "Error al actualizar nivel"},
      {335, "Ticket de devolución o cancelación no existe"},
      {336, "Numero de redención no existe o ya fue utilizado"},
      {337, "Puntos/Monedero/certificado sin autorización"},
      {338, "Autorización sin puntos"},
      {339, "Error autorizaciones repetidas"},
      {340, "El monto pagado con puntos/monedero/certificado es diferente al de la redención"},
      {341, "El numero de autorización requiere un numero de ticket de devolución"},
      {400, "Error Desconocido"},
      {500, ""},
      {501, "Certificado o monedero disponible para asignar monto"},
      {502, "Certificado o monedero bloqueado"},
      {503, "Certificado o monedero dado de baja"},
      {504, "Certificado o monedero ya fue canjeado"},
      {505, "Numero de elementos en ticket devuelto incorrectos"},
      {506, "Identificador de devolución no es numero"},
      {507, "Identificador de devolución no valido debe ser 0 ó 1"},
      {508, "El monedero o certificado no puede recibir abonos"},
      {509, "Monedero o certificado no valido como forma de pago o monedero no valido para devolución"},
      {510, "Error al bonificar en monedero"},
      {511, "Error Consulta monedero o certificado"},
      {512, "Monto de monedero o certificado insuficiente para pago"},
      {513, "Error guardar monto canjeado en monedero o certificado"},
      {514, "Monedero o certificado no vigente"},
      {515, "Error al guardar certificado regalo"},
      {516, "Error Certificados repetidos en ticket"},
      {517, "Error mas de un monedero asignado a devolución"},
      {518, "Error no se puede comprar más de 2 del certificado."},
      {600, ""},
      {601, "Error indicador de cancelación no valido debe ser 0 ó 1"},
      {602, "Error se requiere ticket de cancelación."},
      {603, "Error numero ticket de cancelación debe ser = que ticket a enviar."},
      {604, "Error cancelación no puede abonarse a monedero."},
  };
  return messages;
}

}  // namespace

// The result is a reference into the static table, and the caller makes any copy it needs.
const std::string& PuntosNetMessage(int code) {
  // Both calls to Messages() return the same object, so comparing the iterator with its end() is
  // valid.
  const auto found = Messages().find(code);
  // An unknown code becomes a general Exception rather than a business rule refusal, so the caller
  // sees this error in place of the service's refusal.
  if (found == Messages().end()) throw Exception("Código de Puntos Net desconocido: " + std::to_string(code));
  return found->second;
}

}  // namespace zant
