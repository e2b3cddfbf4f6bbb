/*
 * Checks how Bind turns a C++ callable into a MethodEntry: a name, a list of parameter specs (wire
 * type and name) and a handler that takes CallArgs. For a subject method, the handler builds the
 * subject from the leading RID argument and then calls the method with the remaining inputs in
 * order. The wire types come from the C++ parameter types unless a name row states one. Non-const
 * reference parameters are out values: they are left out of the inputs and returned in an array
 * ahead of the result. Bind throws when the names do not match the inputs or a stated type does
 * not fit.
 */
#include "rpc/method_binder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/exception.h"

namespace zant {
namespace {

using P = ParamType;

//! A subject as the POS subjects are: built from the RID for one call.
class TEchoSubject {
 public:
  // The RID's text is stored, so every answer shows which RID built the subject, e.g.
  // "rid|abc|5|T".
  explicit TEchoSubject(const Variant& rid) : rid_(rid.AsString()) {}

  std::string Describe(const std::string& text, int number, bool flag) {
    return rid_ + "|" + text + "|" + std::to_string(number) + "|" + (flag ? "T" : "F");
  }
  Variant Same(const Variant& value) { return value; }
  // TDateTime binds as a plain double unless its row says DateTime.
  double Days(TDateTime when, double offset) const { return when + offset; }
  std::int64_t Wide(std::int64_t n) { return n * 2; }
  void Nothing() {}
  // `head` and `length` are out values; for "hello" they become "h" and 5, and the result is 42.
  int Split(const std::string& text, std::string& head, int& length) {
    head = text.substr(0, 1);
    length = static_cast<int>(text.size());
    return 42;
  }
  void OnlyOut(Variant& answer) { answer = Variant(rid_); }

 private:
  std::string rid_;
};

std::vector<ParamType> Types(const MethodEntry& entry) {
  std::vector<ParamType> types;
  for (const ParamSpec& p : entry.Params) types.push_back(p.Type);
  return types;
}

std::vector<std::string> Names(const MethodEntry& entry) {
  std::vector<std::string> names;
  for (const ParamSpec& p : entry.Params) names.push_back(p.Name);
  return names;
}

// Runs the handler as a dispatched call would run, with the arguments in wire order.
Variant Call(const MethodEntry& entry, VariantArray args) {
  return entry.Handler(CallArgs(std::move(args)));
}

TEST(MethodBinderTest, SubjectMethodsTakeTheRidFirstAndTheirInputsInOrder) {
  const MethodEntry entry = Bind("X_Describe", &TEchoSubject::Describe, {"AText", "ANumber", "AFlag"});
  EXPECT_EQ(entry.Name, "X_Describe");
  // The binder adds "RID" ahead of the given names; string, int and bool map to String, Integer
  // and Boolean.
  EXPECT_EQ(Types(entry), (std::vector<ParamType>{P::RID, P::String, P::Integer, P::Boolean}));
  EXPECT_EQ(Names(entry), (std::vector<std::string>{"RID", "AText", "ANumber", "AFlag"}));
  EXPECT_EQ(Call(entry, {"rid", "abc", 5, true}), Variant("rid|abc|5|T"));
}

TEST(MethodBinderTest, EveryCppTypeHasItsWireType) {
  EXPECT_EQ(Types(Bind("X_Same", &TEchoSubject::Same, {"AValue"})), (std::vector<ParamType>{P::RID, P::Variant}));
  EXPECT_EQ(Types(Bind("X_Wide", &TEchoSubject::Wide, {"N"})), (std::vector<ParamType>{P::RID, P::Int64}));
  EXPECT_EQ(Types(Bind("X_Days", &TEchoSubject::Days, {"AWhen", "AOffset"})),
            (std::vector<ParamType>{P::RID, P::Double, P::Double}));
  const MethodEntry wide = Bind("X_Wide", &TEchoSubject::Wide, {"N"});
  // 2^40 does not fit in 32 bits, so the round trip to 2^41 shows the value travels as Int64.
  EXPECT_EQ(Call(wide, {"r", Variant(static_cast<long long>(1) << 40)}).AsInt64(), std::int64_t{1} << 41);
}

TEST(MethodBinderTest, ARowStatesDateTimeAndPacketWhereTheCppTypeDoesNotDecide) {
  // The row {"AWhen", P::DateTime} overrides Double; 45000.5 plus 1.0 gives 45001.5.
  const MethodEntry days = Bind("X_Days", &TEchoSubject::Days, {{"AWhen", P::DateTime}, "AOffset"});
  EXPECT_EQ(Types(days), (std::vector<ParamType>{P::RID, P::DateTime, P::Double}));
  EXPECT_DOUBLE_EQ(Call(days, {"r", Variant::FromDateTime(45000.5), 1.0}).AsDouble(), 45001.5);
  EXPECT_EQ(Types(Bind("X_Same", &TEchoSubject::Same, {{"AData", P::Packet}})),
            (std::vector<ParamType>{P::RID, P::Packet}));
  // Stating Integer for a std::string input throws at bind time.
  EXPECT_THROW(Bind("X_Describe", &TEchoSubject::Describe, {{"AText", P::Integer}, "ANumber", "AFlag"}), Exception);
}

TEST(MethodBinderTest, NamesMustMatchTheInputs) {
  // Two names for three inputs, or one name for none, both throw.
  EXPECT_THROW(Bind("X_Describe", &TEchoSubject::Describe, {"AText", "ANumber"}), Exception);
  EXPECT_THROW(Bind("X_Nothing", &TEchoSubject::Nothing, {"AExtra"}), Exception);
}

TEST(MethodBinderTest, AProcedureAnswersUnassigned) {
  const MethodEntry entry = Bind("X_Nothing", &TEchoSubject::Nothing, {});
  EXPECT_EQ(Types(entry), std::vector<ParamType>{P::RID});
  EXPECT_TRUE(Call(entry, {"r"}).IsUnassigned());
}

TEST(MethodBinderTest, OutValuesAreNotSentAndComeBackBeforeTheResult) {
  const MethodEntry split = Bind("X_Split", &TEchoSubject::Split, {"AText"});
  EXPECT_EQ(Types(split), (std::vector<ParamType>{P::RID, P::String}));
  // The outs come first in declaration order, then the return value: {"h", 5, 42}. A void method
  // returns only its outs.
  EXPECT_EQ(Call(split, {"r", "hello"}), Variant(VariantArray{"h", 5, 42}));

  const MethodEntry onlyOut = Bind("X_OnlyOut", &TEchoSubject::OnlyOut, {});
  EXPECT_EQ(Call(onlyOut, {"rid"}), Variant(VariantArray{"rid"}));
}

TEST(MethodBinderTest, ASubjectRowMayFixOrReorderArguments) {
  // The lambda's first parameter is the subject, and its remaining parameters set the wire order;
  // the flag is fixed to false, so 3 and "x" give "rid|x|3|F".
  const MethodEntry entry = Bind<TEchoSubject>(
      "X_Fixed", [](TEchoSubject& s, int number, const std::string& text) { return s.Describe(text, number, false); },
      {"ANumber", "AText"});
  EXPECT_EQ(Types(entry), (std::vector<ParamType>{P::RID, P::Integer, P::String}));
  EXPECT_EQ(Call(entry, {"rid", 3, "x"}), Variant("rid|x|3|F"));
}

TEST(MethodBinderTest, FreeFunctionsHaveNoRidUnlessTheyTakeOne) {
  const MethodEntry none = Bind("X_Seven", [] { return 7; }, {});
  EXPECT_TRUE(none.Params.empty());
  EXPECT_EQ(Call(none, {}), Variant(7));

  int captured = 10;
  // A free function gets a RID parameter only by taking a TRidParam, whose Packet holds the RID
  // value that was sent.
  const MethodEntry withRid =
      Bind("X_Rid", [captured](const TRidParam& rid, bool flag) { return flag ? rid.Packet : Variant(captured); },
           {"AFlag"});
  EXPECT_EQ(Types(withRid), (std::vector<ParamType>{P::RID, P::Boolean}));
  EXPECT_EQ(Names(withRid), (std::vector<std::string>{"RID", "AFlag"}));
  EXPECT_EQ(Call(withRid, {"rid", true}), Variant("rid"));
  EXPECT_EQ(Call(withRid, {"rid", false}), Variant(10));
}

TEST(MethodBinderTest, ExceptionsOfTheCallTravelUnchanged) {
  // The handler lets the callable's exception through with its message unchanged.
  const MethodEntry entry = Bind("X_Fail", [](const std::string& text) -> int { throw Exception(text); }, {"AText"});
  try {
    Call(entry, {"exactly this"});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "exactly this");
  }
}

}  // namespace
}  // namespace zant
