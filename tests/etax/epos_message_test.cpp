// The gateway's framing: request bytes, answer payload extraction and field splitting.

#include "etax/epos_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/code_page.h"

namespace zant {
namespace {

const CodePage kAnsi;

TEST(EPOSMessage, RequestIsTheAnsiFieldsJoinedByTabInsideTheMarkers) {
  // A Peruvian cancellation: six fields, no line end, no length prefix; ñ is one byte.
  const std::string bytes = WrapEPOSRequest({"4", "7", "20123456789", "3", "07", "Año-15"}, kAnsi);
  EXPECT_EQ(bytes, std::string("@**@4\t7\t20123456789\t3\t07\tA\xF1o-15*@@*"));
  EXPECT_EQ(WrapEPOSRequest({"1"}, kAnsi), "@**@1*@@*");
  EXPECT_EQ(UnwrapEPOSRequest(bytes, kAnsi), (std::vector<std::string>{"4", "7", "20123456789", "3", "07", "Año-15"}));
  EXPECT_FALSE(UnwrapEPOSRequest("@**@4\t7", kAnsi).has_value());
}

TEST(EPOSMessage, PayloadLiesBetweenTheLastStxAndTheLastEtx) {
  const struct {
    std::string received, payload;
  } cases[] = {
      {"\x02"
       "0\tOK\t123\x03",
       "0\tOK\t123"},
      {"0\tOK", "0\tOK"},  // no framing: used whole
      {"\x02"
       "0\tOK",
       "0\tOK"},               // no ETX: to the end
      {"0\tOK\x03", "0\tOK"},  // no STX: from the first byte
      {"\x03"
       "0\tOK",
       "\x03"
       "0\tOK"},  // the only ETX is the first byte
      {"\x02old\x03\x02"
       "0\tnew\x03",
       "0\tnew"},  // the last frame wins
      {"\x02\x03", ""},
      {"\x03\x02", ""},  // ETX before STX: nothing between
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractEPOSPayload(c.received), c.payload) << c.received;
}

TEST(EPOSMessage, FieldsAreSplitAtTabAndDecodedFromAnsi) {
  EXPECT_EQ(SplitEPOSFields("0\tOK\t123", kAnsi), (std::vector<std::string>{"0", "OK", "123"}));
  EXPECT_EQ(SplitEPOSFields("4\t\t", kAnsi), (std::vector<std::string>{"4", "", ""}));
  EXPECT_TRUE(SplitEPOSFields("", kAnsi).empty());
  EXPECT_EQ(SplitEPOSFields("\xD1", kAnsi), (std::vector<std::string>{"Ñ"}));
  // The gateway writes its message text in UTF-8: read back as such; other bytes stay.
  EXPECT_EQ(DecodeEPOSText(kAnsi.ToUtf8("Operaci\xC3\xB3n"), kAnsi), "Operación");
  EXPECT_EQ(DecodeEPOSText(kAnsi.ToUtf8("Operaci\xF3n"), kAnsi), "Operación");
}

TEST(EPOSMessage, AnAnswerIsCompleteOnceAnEtxFollowsAnStx) {
  EXPECT_TRUE(
      EPOSAnswerComplete("\x02"
                         "0\tOK\x03"));
  EXPECT_FALSE(
      EPOSAnswerComplete("\x02"
                         "0\tOK"));
  EXPECT_FALSE(EPOSAnswerComplete("\x03\x02"));
  EXPECT_FALSE(EPOSAnswerComplete("0\tOK"));
}

TEST(EPOSMessage, ResponseCodesHaveTheGatewaysTexts) {
  EXPECT_EQ(EPOSResponseText(0), "Operación Exitosa");
  EXPECT_EQ(EPOSResponseText(4), "No hay folios disponibles");
  EXPECT_EQ(EPOSResponseText(14), "Documento no encontrado (Generación, Confirmación, Impresión)");
  EXPECT_EQ(EPOSResponseText(99), "Error no documentado del servidor e-POS (código 99)");
}

}  // namespace
}  // namespace zant
