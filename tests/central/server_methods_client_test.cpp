/*
 * Tests TZantServerMethodsClient by plugging in ScriptedChannel as its IRpcChannel, so each proxy
 * method's wire form can be read back. Every call records the method name and the inputs it sent.
 * Answers are queued ahead and handed out one per call. The tests pin the packing rules:
 * out-parameters send nothing, and a method with out-parameters receives an array holding the out
 * values in declaration order, followed by the result if it has one. They also cover result
 * conversion, rejection of wrongly shaped answers, the per-method command cache, and errors of the
 * channel passing through unchanged.
 */
#include "central/server_methods_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "central/rpc_client.h"
#include "common/exception.h"

namespace zant {
namespace {

using ::testing::HasSubstr;

//! Records each call and answers with the next queued value (or throws it).
class ScriptedChannel final : public IRpcChannel {
 public:
  // One call as seen on the wire: the method name and only its input parameters.
  struct Recorded {
    std::string method;
    VariantArray params;
  };

  void Queue(Variant answer) { answers_.push_back(std::move(answer)); }
  // Records before anything else, so a failing call is still counted. With fail set it throws.
  // Otherwise it returns the oldest queued answer, or Null once the queue is empty, so methods
  // with no scripted answer still complete.
  Variant Call(std::string_view method, const VariantArray& params) override {
    calls.push_back({std::string(method), params});
    if (fail) throw EServerMethodError("Access violation at address 00000000", -32000, "EAccessViolation");
    if (answers_.empty()) return Variant::Null();
    Variant answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

  std::vector<Recorded> calls;
  // When true, every Call throws a server-method error after recording it.
  bool fail = false;

 private:
  // First-in first-out: Queue appends, and Call pops from the front.
  std::deque<Variant> answers_;
};

class ServerMethodsClientTest : public ::testing::Test {
 protected:
  const Variant rid = "RID";
  ScriptedChannel channel;
  // channel is declared before proxy, so it is already constructed when proxy is initialized from
  // it.
  TZantServerMethodsClient proxy{channel};
};

TEST_F(ServerMethodsClientTest, OutValuesAndTheResultComeFromConsecutivePositions) {
  // Two values: walletID takes position 0 and the result takes position 1.
  channel.Queue(VariantArray{42, "W-0042"});
  int walletID = 0;
  EXPECT_EQ(proxy.POS_SaveVirtualWallet(rid, "packet", walletID), "W-0042");
  EXPECT_EQ(walletID, 42);
  ASSERT_EQ(channel.calls.size(), 1u);
  EXPECT_EQ(channel.calls[0].method, "POS_SaveVirtualWallet");
  EXPECT_EQ(channel.calls[0].params, (VariantArray{rid, "packet"})) << "an out-parameter sends nothing";

  // Three out-parameters and no result, so the array holds exactly three values. The stale inputs
  // are overwritten, and a Null position yields a null Variant.
  channel.Queue(VariantArray{"T-1", Bytes{1, 2}, Variant::Null()});
  std::string tableUUID = "stale";
  Variant data1 = 1, data2 = 2;
  proxy.GL_ConfirmAsynchronousRequest("R-1", tableUUID, data1, data2);
  EXPECT_EQ(tableUUID, "T-1");
  EXPECT_EQ(data1, Variant(Bytes{1, 2}));
  EXPECT_TRUE(data2.IsNull());
  EXPECT_EQ(channel.calls[1].params, (VariantArray{"R-1"}));

  // Position 0 is the out text, here null, and position 1 is the boolean result.
  channel.Queue(VariantArray{Variant::Null(), true});
  std::string errorMessage = "stale";
  EXPECT_TRUE(proxy.GL_AskForAsynchronousRequest("R-1", errorMessage));
  EXPECT_EQ(errorMessage, "") << "a null text out-value reads as empty";

  channel.Queue(VariantArray{"P", "S"});
  std::string prefix, sufix;
  proxy.GL_GetPrefixSubfix(prefix, sufix);
  EXPECT_EQ(prefix + sufix, "PS");
  // A method with only out-parameters sends an empty parameter array.
  EXPECT_TRUE(channel.calls[3].params.empty());
}

TEST_F(ServerMethodsClientTest, InputsAfterAnOutParameterKeepTheirOrder) {
  channel.Queue(VariantArray{"log"});
  Variant log;
  // The out-parameter sits second in the argument list, yet the inputs after it are sent directly
  // behind rid, leaving no gap.
  proxy.ERP_Intelisis_GetERPErroLog(rid, log, "SaleDocument", 5);
  EXPECT_EQ(channel.calls[0].params, (VariantArray{rid, "SaleDocument", 5}));
  EXPECT_EQ(log, Variant("log"));
}

TEST_F(ServerMethodsClientTest, InputsTravelInDeclarationOrderWithTheirTypes) {
  // Nothing is queued, so each call gets Null back. These calls matter only for the parameters
  // they send.
  proxy.POS_RegisterStore(7, "CAJA01");
  proxy.POS_GetPacket(rid, 7, "ZANT.SCRIPT.1", true);
  proxy.POS_VirtualWalletAdjustment(rid, 9, 12.5, "ref", 45000.25);
  proxy.ERP_Intelisis_UpdateSincroID(rid, 5'000'000'000LL, "items");
  proxy.POS_SendMailReceipt(rid, "to@x", "subject", "ticket.pdf", Bytes{7});

  const std::vector<VariantArray> expected = {
      {7, "CAJA01"},  // the one called method without a RID
      {rid, 7, "ZANT.SCRIPT.1", true},
      {rid, 9, 12.5, "ref", 45000.25},
      {rid, 5'000'000'000LL, "items"},
      {rid, "to@x", "subject", "ticket.pdf", Bytes{7}},
  };
  ASSERT_EQ(channel.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(channel.calls[i].params, expected[i]) << channel.calls[i].method;
  // A value above 2^32 stays Integer and a fractional amount stays Double, so numeric kinds are
  // neither narrowed nor widened.
  EXPECT_EQ(channel.calls[3].params[1].Kind(), VarKind::Integer);
  EXPECT_EQ(channel.calls[2].params[2].Kind(), VarKind::Double);
}

TEST_F(ServerMethodsClientTest, ResultsConvertToTheDeclaredType) {
  channel.Queue(3);
  EXPECT_EQ(proxy.GL_GetDriverConnection(rid), 3);
  channel.Queue(true);
  EXPECT_TRUE(proxy.POS_IsStoreCreditUsed(rid, "U"));
  channel.Queue(45000);  // a whole day number arrives as an integer
  EXPECT_DOUBLE_EQ(proxy.GL_GetDateTime(), 45000.0);
  // A date-time text converts to the same day-number scale with the time as the fraction: its noon
  // part adds .5, giving 45000.5.
  channel.Queue("2023-03-15 12:00:00");
  EXPECT_DOUBLE_EQ(proxy.GL_GetDateTime(), 45000.5);
  channel.Queue("not a number");
  // A result that cannot convert to the declared type throws a plain Exception.
  EXPECT_THROW(proxy.SEC_ValidUser(rid, "u", "p"), Exception);
}

TEST_F(ServerMethodsClientTest, AnAnswerOfTheWrongShapeIsRejected) {
  // Arrays of one and three values, a bare value and Null all fail, because one out-parameter plus
  // a result requires exactly two values.
  const Variant answers[] = {VariantArray{42}, VariantArray{42, "W", "extra"}, "W", Variant::Null()};
  for (const Variant& answer : answers) {
    channel.Queue(answer);
    int walletID = -1;
    try {
      proxy.POS_SaveVirtualWallet(rid, "packet", walletID);
      ADD_FAILURE() << answer.AsString();
    } catch (const EPacketError& e) {
      EXPECT_THAT(e.what(), HasSubstr("POS_SaveVirtualWallet must be an array of 2 values"));
    }
    EXPECT_EQ(walletID, -1) << "nothing is assigned from a rejected answer";
  }
}

TEST_F(ServerMethodsClientTest, EachMethodIsPreparedOnceAndOwnsItsCommand) {
  EXPECT_EQ(proxy.PreparedCommandCount(), 0u);
  // Commands are prepared lazily, so nothing exists before the first call.
  EXPECT_EQ(proxy.PreparedCommand(TServerMethodId::POS_GetPacket), nullptr);
  proxy.POS_GetPacket(rid, 7, "a", false);
  const TServerMethodCommand* command = proxy.PreparedCommand(TServerMethodId::POS_GetPacket);
  ASSERT_NE(command, nullptr);
  proxy.POS_GetPacket(rid, 7, "b", false);
  // The second call reuses the same command object, so the pointer stays stable across calls.
  EXPECT_EQ(proxy.PreparedCommand(TServerMethodId::POS_GetPacket), command);
  EXPECT_EQ(proxy.PreparedCommandCount(), 1u);
  EXPECT_EQ(channel.calls.size(), 2u);

  // text is the class-qualified method name. InputCount 4 matches rid, 7, the script name and the
  // flag.
  EXPECT_EQ(command->text, "TZantServerMethods.POS_GetPacket");
  EXPECT_EQ(command->InputCount(), 4u);
  EXPECT_TRUE(command->hasResult);

  Variant header, detail;
  // No answer is queued, so Null comes back and is rejected as the wrong shape. The command was
  // prepared before the call was made.
  EXPECT_THROW(proxy.CFDi_GetXMLParseDocument(rid, "C-1", header, detail), EPacketError);  // null answer
  const TServerMethodCommand* parse = proxy.PreparedCommand(TServerMethodId::CFDi_GetXMLParseDocument);
  ASSERT_NE(parse, nullptr) << "prepared even when the call fails";
  // Two inputs followed by two outputs. hasResult is false because nothing follows the out values.
  const std::vector<TServerParamKind> kinds = {TServerParamKind::In, TServerParamKind::In, TServerParamKind::Out,
                                               TServerParamKind::Out};
  EXPECT_EQ(parse->params, kinds);
  EXPECT_FALSE(parse->hasResult);
  EXPECT_EQ(proxy.PreparedCommandCount(), 2u);
}

TEST_F(ServerMethodsClientTest, ErrorsOfTheChannelPropagateUnchanged) {
  channel.fail = true;
  try {
    proxy.POS_DropPacket(rid, 7, "p");
    FAIL() << "no exception";
  } catch (const EServerMethodError& e) {
    // what() and RemoteClassName arrive exactly as the channel raised them, with no wrapping.
    EXPECT_STREQ(e.what(), "Access violation at address 00000000");
    EXPECT_EQ(e.RemoteClassName(), "EAccessViolation");
  }
  EXPECT_EQ(channel.calls.size(), 1u) << "no retry";
}

}  // namespace
}  // namespace zant
