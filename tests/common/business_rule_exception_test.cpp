/*
 * Tests EBusinessRuleException. Each constructor and factory sets Code, Data and Msg. what() is
 * the #EBusinessRuleException marker followed by a JSON object holding Code as text, then Data and
 * Msg, each only when non-empty. Catalogue codes take their template from BusinessMessageText and
 * fill its {n} placeholders from the given values. FromTransportText parses what() back into an
 * exception. The catalogue itself is checked for size, order, uniqueness, and whether every
 * template accepts five values.
 */
#include "common/business_rule_exception.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/messages.h"

namespace zant {
namespace {

// Every transport text starts with this prefix, and the JSON object follows immediately.
const std::string kMarker = "#EBusinessRuleException";

// Checks the three fields and that what() is exactly the marker plus json, which also pins key
// order and escaping.
void ExpectError(const EBusinessRuleException& e, int code, const std::string& data, const std::string& msg,
                 const std::string& json) {
  EXPECT_EQ(e.Code(), code);
  EXPECT_EQ(e.Data(), data);
  EXPECT_EQ(e.Msg(), msg);
  EXPECT_EQ(std::string(e.what()), kMarker + json);
}

TEST(EBusinessRuleException, CatalogueCodeWithoutDataHasNoDataMember) {
  // Code 1011 is in the catalogue and needs no values.
  const EBusinessRuleException e(1011);
  ExpectError(e, 1011, "", "La nota ya se encuentra cancelada",
              R"({"Code":"1011","Msg":"La nota ya se encuentra cancelada"})");
  EXPECT_STREQ(e.ClassName(), "EBusinessRuleException");
}

TEST(EBusinessRuleException, EveryFormSetsCodeDataAndMessage) {
  const std::string m1024 = "El número de serie/lote ya se encuentra agregado a la venta actual";
  // A bare message gets Code 0.
  ExpectError(EBusinessRuleException("Sin saldo"), 0, "", "Sin saldo", R"({"Code":"0","Msg":"Sin saldo"})");
  // A message with values is formatted like a catalogue template but keeps Code 0.
  ExpectError(EBusinessRuleException("Tope {0:nfq}", {"10"}), 0, "", "Tope 10", R"({"Code":"0","Msg":"Tope 10"})");
  // WithData adds Data, which is serialized between Code and Msg.
  ExpectError(EBusinessRuleException::WithData(1024, "3"), 1024, "3", m1024,
              R"({"Code":"1024","Data":"3","Msg":")" + m1024 + R"("})");
  // The quotes inside Msg are escaped as \" in the JSON.
  ExpectError(EBusinessRuleException(1031, {"Pan"}), 1031, "", "El producto \"Pan\" fue agregado sin unidad",
              R"({"Code":"1031","Msg":"El producto \"Pan\" fue agregado sin unidad"})");
  ExpectError(EBusinessRuleException::WithData(1031, "7", {"Pan"}), 1031, "7",
              "El producto \"Pan\" fue agregado sin unidad",
              R"({"Code":"1031","Data":"7","Msg":"El producto \"Pan\" fue agregado sin unidad"})");
  // WithMessage takes the text verbatim and accepts negative codes that are not in the catalogue.
  ExpectError(EBusinessRuleException::WithMessage(-102, "Error in communication"), -102, "", "Error in communication",
              R"({"Code":"-102","Msg":"Error in communication"})");
  ExpectError(EBusinessRuleException::WithMessage(-101, "Serie requerida", "4"), -101, "4", "Serie requerida",
              R"({"Code":"-101","Data":"4","Msg":"Serie requerida"})");
  // WithFormattedMessage fills a caller's template, with Data optionally placed before the values.
  ExpectError(EBusinessRuleException::WithFormattedMessage(-105, "Costo {0}", {"0.00"}), -105, "", "Costo 0.00",
              R"({"Code":"-105","Msg":"Costo 0.00"})");
  ExpectError(EBusinessRuleException::WithFormattedMessage(-105, "Costo {0}", "2", {"0.00"}), -105, "2", "Costo 0.00",
              R"({"Code":"-105","Data":"2","Msg":"Costo 0.00"})");
}

TEST(EBusinessRuleException, EmptyMessageLeavesOnlyTheCode) {
  // An empty Msg is left out entirely rather than written as an empty string.
  ExpectError(EBusinessRuleException::WithMessage(77, ""), 77, "", "", R"({"Code":"77"})");
}

TEST(EBusinessRuleException, PlainPlaceholdersDoubleQuotesAndNfqKeepsThem) {
  // A plain placeholder doubles every single quote in its value, so A'1 becomes A''1.
  const EBusinessRuleException folio(1018, {"A'1", "5"});
  EXPECT_EQ(folio.Msg(), "Folio \"A''1\" no encontrado para la tienda \"5\"");
  // Here O'Neil keeps its single quote, the behaviour the test name gives to nfq placeholders.
  const EBusinessRuleException wallet(5002, {"El monedero", "O'Neil"});
  EXPECT_EQ(wallet.Msg(), "El monedero \"O'Neil\" no cubre el monto solicitado");
}

TEST(EBusinessRuleException, CatalogueFormsWithoutValuesKeepPlaceholders) {
  // Building a template code with no values at all leaves {0} in the text instead of failing.
  EXPECT_EQ(EBusinessRuleException(1004).Msg(),
            "El tipo de cambio de la actividad de caja es un valor requerido \"{0}\"");
}

TEST(EBusinessRuleException, UnknownCodeOrMissingValueFailsWithAPlainException) {
  // The EBusinessRuleException handler comes first, so a business-rule error for an unknown code
  // fails the test instead of passing as an Exception.
  try {
    EBusinessRuleException e(1001);
    FAIL() << "code 1001 is not in the catalogue";
  } catch (const EBusinessRuleException&) {
    FAIL() << "must not be a business-rule error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("1001"), std::string::npos);
  }
  EXPECT_THROW(EBusinessRuleException::WithData(4242, "x"), Exception);
  // Supplying fewer values than placeholders throws, unlike supplying none, which keeps the
  // placeholders.
  EXPECT_THROW(EBusinessRuleException(1018, {"only one"}), Exception);
}

TEST(EBusinessRuleException, TransportTextEscapesJsonAndReadsBack) {
  // Quotes, a backslash and a newline in Msg, and a quote in Data, must be JSON-escaped and must
  // come back unchanged.
  const auto raised = EBusinessRuleException::WithMessage(0, "dijo \"sí\" C:\\tmp\n", "a\"b");
  const std::string text = raised.what();
  EXPECT_EQ(text, kMarker + R"({"Code":"0","Data":"a\"b","Msg":"dijo \"sí\" C:\\tmp\n"})");

  const auto back = EBusinessRuleException::FromTransportText(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Code(), 0);
  EXPECT_EQ(back->Data(), "a\"b");
  EXPECT_EQ(back->Msg(), "dijo \"sí\" C:\\tmp\n");
  // The parsed exception rebuilds an identical what(), so a trip over the wire loses nothing.
  EXPECT_EQ(std::string(back->what()), text);
}

TEST(EBusinessRuleException, ReadsBackACatalogueError) {
  const auto back =
      EBusinessRuleException::FromTransportText(EBusinessRuleException::WithData(10006, "W1", {"77"}).what());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Code(), 10006);
  EXPECT_EQ(back->Data(), "W1");
  EXPECT_EQ(back->Msg(), "El monedero ID: \"77\" no existe, favor de verificar");
}

TEST(EBusinessRuleException, RejectsTextsThatAreNotTransportTexts) {
  // Each of these gives an empty optional rather than an exception: no marker, the marker alone or
  // with broken JSON, a non-object, a missing or non-numeric Code, Code as a JSON number, Data
  // that is not a string, a Code too large for int, and text before the marker.
  for (const std::string& text :
       {std::string("Error in communication"), kMarker, kMarker + "{", kMarker + "[]", kMarker + R"({"Msg":"x"})",
        kMarker + R"({"Code":"x1"})", kMarker + R"({"Code":1011})", kMarker + R"({"Code":"1","Data":3})",
        kMarker + R"({"Code":"99999999999"})", " " + kMarker + R"({"Code":"1"})"})
    EXPECT_FALSE(EBusinessRuleException::FromTransportText(text).has_value()) << text;
}

TEST(BusinessMessageCatalogue, HoldsEveryCodeOnceInOrder) {
  const auto catalogue = BusinessMessageCatalogue();
  // 192 entries run from 999 to 11005. 1001 is absent, which is why constructing it fails above.
  ASSERT_EQ(catalogue.size(), 192u);
  EXPECT_EQ(catalogue.front().code, 999);
  EXPECT_EQ(catalogue[1].code, 1000);
  EXPECT_EQ(catalogue[2].code, 1002);
  EXPECT_EQ(catalogue.back().code, 11005);
  std::set<int> seen;
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    EXPECT_TRUE(seen.insert(catalogue[i].code).second) << "duplicate " << catalogue[i].code;
    if (i > 0) {
      EXPECT_LT(catalogue[i - 1].code, catalogue[i].code) << "order at " << catalogue[i].code;
    }
    // BusinessMessageText must agree with the catalogue entry for every code.
    EXPECT_EQ(BusinessMessageText(catalogue[i].code), catalogue[i].text);
  }
}

TEST(BusinessMessageCatalogue, ExactTexts) {
  EXPECT_EQ(BusinessMessageText(999), "Esta operación requiere comunicación remota");
  EXPECT_EQ(BusinessMessageText(1009), "Esta nota no se  puede cancelar ya que contiene recargas telefónicas");
  // Two distinct codes share one text.
  EXPECT_EQ(BusinessMessageText(1039), BusinessMessageText(1082));
  EXPECT_EQ(BusinessMessageText(4005), "El código de autorización no es vállido para la operación solicitada: {0}");
  EXPECT_EQ(BusinessMessageText(5006), "{0:nfq} \"{1:nfq}\" está cancelado(a)");
  EXPECT_EQ(BusinessMessageText(10007),
            "El monedero \"{0}\" ya se encuentra asignado al Cliente: \"{1}\"  ID: \"{2}\"  IdCard: \"{3}\"  "
            "ExternalID: \"{4}\"");
  EXPECT_EQ(BusinessMessageText(11005), "No se encontró el registro padre del renglon devuelto, favor de verificar");
  // Code 0 has no catalogue entry, so lookup throws even though bare messages use Code 0.
  EXPECT_THROW(BusinessMessageText(0), Exception);
}

TEST(BusinessMessageCatalogue, EveryTemplateFillsWithFiveValues) {
  // Five values cover the largest placeholder set, {0} to {4} in 10007. Templates with fewer
  // placeholders must accept the extra values.
  const VariantArray values{"a", "b", "c", "d", "e"};
  for (const auto& entry : BusinessMessageCatalogue())
    EXPECT_NO_THROW(EBusinessRuleException(entry.code, values)) << entry.code;
}

}  // namespace
}  // namespace zant
