#include "server/dispatcher.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "common/business_rule_exception.h"
#include "common/dataset.h"
#include "common/dataset_builders.h"
#include "common/exception.h"
#include "common/packet_codec.h"

namespace zant {
namespace {

namespace json = boost::json;

std::string Call(std::string_view method, std::string_view params, std::string_view id = "7") {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":")" + std::string(method) + R"(","params":)" +
         std::string(params) + "}";
}

std::string RidPacket(int store_id) {
  DataSet rid = CreateRIDDataSet();
  rid.AppendRow({"PC-1", store_id, "CAJA1", 5, Variant::Null(), "R1"}, UpdateStatus::Inserted);
  return EncodePacket(rid);
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    registry_.Add("Echo", {{"value", ParamType::Variant}}, [](const CallArgs& a) { return a[0]; });
    registry_.Add("GL_GetStoreID", {{"RID", ParamType::RID}},
                  [](const CallArgs& a) { return Variant(a[0].AsDataSet()->Value("StoreID").AsInt()); });
    registry_.Add("Procedure", {}, [this](const CallArgs&) {
      ++calls_;
      return Variant();
    });
    registry_.Add("Raise", {{"which", ParamType::String}}, [](const CallArgs& a) -> Variant { Throw(a.Str(0)); });
    dispatcher_.OnError = [this](const std::exception& e) { errors_.push_back(e.what()); };
  }

  [[noreturn]] static void Throw(const std::string& which) {
    if (which == "rule") throw EBusinessRuleException::WithMessage(57, "El folio 'A\"1' no existe\\ ñ", "{\"x\":1}");
    if (which == "db") throw EDatabaseError("Table 'Sale' doesn't exist");
    if (which == "std") throw std::out_of_range("vector::at");
    throw 42;
  }

  json::object Handle(const std::string& body) {
    last_ = dispatcher_.Handle(body);
    EXPECT_EQ(last_.HttpStatus, 200u);
    return json::parse(last_.Body).as_object();
  }

  //! The error code of a failed call (0 when it succeeded).
  std::int64_t ErrorCode(const std::string& body) {
    const json::object r = Handle(body);
    return r.contains("error") ? r.at("error").at("code").as_int64() : 0;
  }

  MethodRegistry registry_;
  Dispatcher dispatcher_{registry_};
  DispatchResult last_;
  std::vector<std::string> errors_;
  int calls_ = 0;
};

TEST_F(DispatcherTest, EnvelopeErrorsCarryTheirCodeAndTheIdWhenReadable) {
  struct Case {
    std::string body;
    int code;
    json::value id;
  };
  const std::vector<Case> cases{
      {"not json", rpc_error::kParseError, nullptr},
      {"", rpc_error::kParseError, nullptr},
      {R"({"jsonrpc":"2.0","id":1,"method":"Echo","params":[1])", rpc_error::kParseError, nullptr},
      {"[" + Call("Echo", "[1]") + "]", rpc_error::kInvalidRequest, nullptr},
      {R"("text")", rpc_error::kInvalidRequest, nullptr},
      {R"({"id":3,"method":"Echo","params":[1]})", rpc_error::kInvalidRequest, 3},
      {R"({"jsonrpc":"1.0","id":3,"method":"Echo","params":[1]})", rpc_error::kInvalidRequest, 3},
      {R"({"jsonrpc":"2.0","id":"a","method":5,"params":[1]})", rpc_error::kInvalidRequest, "a"},
      {R"({"jsonrpc":"2.0","id":{},"method":"Echo","params":[1]})", rpc_error::kInvalidRequest, nullptr},
      {R"({"jsonrpc":"2.0","id":3,"method":"Echo","params":"x"})", rpc_error::kInvalidRequest, 3},
      {R"({"jsonrpc":"2.0","id":3,"method":"Echo","params":{"value":1}})", rpc_error::kInvalidParams, 3},
      {Call("NoSuchMethod", "[]"), rpc_error::kMethodNotFound, 7},
      {Call("echo", "[1]"), rpc_error::kMethodNotFound, 7},
      {Call("Echo", "[]"), rpc_error::kInvalidParams, 7},
      {Call("Echo", "[1,2]"), rpc_error::kInvalidParams, 7},
      {R"({"jsonrpc":"2.0","id":7,"method":"Echo"})", rpc_error::kInvalidParams, 7},
      {Call("Procedure", "[null]"), rpc_error::kInvalidParams, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const json::object r = Handle(c.body);
    EXPECT_EQ(r.at("jsonrpc"), "2.0");
    EXPECT_EQ(r.at("id"), c.id);
    EXPECT_FALSE(r.contains("result"));
    EXPECT_EQ(r.at("error").at("code"), c.code);
    EXPECT_FALSE(r.at("error").at("message").as_string().empty());
    EXPECT_FALSE(r.at("error").as_object().contains("data"));
    EXPECT_TRUE(last_.IsError);
  }
  EXPECT_TRUE(errors_.empty()) << "OnError is for handler failures only";
  EXPECT_EQ(calls_, 0);
}

TEST_F(DispatcherTest, ParametersAreCheckedAgainstTheirDeclaredType) {
  const std::vector<ParamType> types{ParamType::RID,      ParamType::String, ParamType::Integer,
                                     ParamType::Int64,    ParamType::Double, ParamType::Boolean,
                                     ParamType::DateTime, ParamType::Packet, ParamType::Variant};
  const std::vector<std::string> names{"RID",     "String",   "Integer", "Int64",  "Double",
                                       "Boolean", "DateTime", "Packet",  "Variant"};
  for (std::size_t i = 0; i < types.size(); ++i)
    registry_.Add("Take" + names[i], {{"p", types[i]}}, [](const CallArgs& a) {
      const VarKind k = a[0].Kind();
      const bool scalar = k != VarKind::Array && k != VarKind::Bytes && k != VarKind::DataSet;
      return Variant(std::string(VarKindName(k)) + (scalar ? ":" + a.Str(0) : ""));
    });

  const std::string packet = RidPacket(12);
  const std::string bad_packet = R"({"fields":[{"name":"A","type":"nosuchtype"}],"rows":[]})";
  struct Case {
    std::string type;
    std::string param;
    std::string kind;  // the decoded kind, empty when refused with -32602
  };
  const std::vector<Case> cases{
      {"RID", packet, "DataSet"},
      {"RID", "null", ""},
      {"RID", R"({"bytes":"AAE="})", ""},
      {"RID", "5", ""},
      {"RID", bad_packet, ""},
      {"Packet", packet, "DataSet"},
      {"Packet", "null", "Null"},
      {"Packet", R"("x")", ""},
      {"Packet", "[]", ""},
      {"Variant", "5", "Int64:5"},
      {"Variant", "2.5", "Double:2.5"},
      {"Variant", R"("x")", "String:x"},
      {"Variant", "null", "Null:"},
      {"Variant", "true", "Boolean:True"},
      {"Variant", R"([1,"a"])", "Array of Variant"},
      {"Variant", R"({"bytes":"AAE="})", "Array of Byte"},
      {"Variant", packet, "DataSet"},
      {"Variant", R"({"other":1})", ""},
      {"Variant", R"({"bytes":"@@@"})", ""},
      {"Variant", bad_packet, ""},
      {"Integer", "5", "Int64:5"},
      {"Integer", "-2147483648", "Int64:-2147483648"},
      {"Integer", "5.0", "Int64:5"},
      {"Integer", "5.5", ""},
      {"Integer", R"("5")", ""},
      {"Integer", "true", ""},
      {"Integer", "null", ""},
      {"Integer", "2147483648", ""},
      {"Int64", "9007199254740993", "Int64:9007199254740993"},
      {"Int64", "18446744073709551615", ""},
      {"Int64", "1e300", ""},
      {"Double", "3", "Double:3"},
      {"Double", "0.1", "Double:0.1"},
      {"Double", R"("2.5")", ""},
      {"Double", "null", ""},
      {"DateTime", "45000.5", "Date:2023-03-15 12:00:00"},
      {"DateTime", R"("2023-03-15")", ""},
      {"Boolean", "false", "Boolean:False"},
      {"Boolean", "0", ""},
      {"String", R"("héllo")", "String:héllo"},
      {"String", "1", ""},
      {"String", "null", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " <- " + c.param);
    const json::object r = Handle(Call("Take" + c.type, "[" + c.param + "]"));
    if (c.kind.empty()) {
      ASSERT_TRUE(r.contains("error"));
      EXPECT_EQ(r.at("error").at("code"), rpc_error::kInvalidParams);
      EXPECT_NE(r.at("error").at("message").as_string().find("parameter 1 (p)"), json::string::npos);
    } else {
      ASSERT_TRUE(r.contains("result")) << last_.Body;
      EXPECT_EQ(std::string(r.at("result").as_string()).substr(0, c.kind.size()), c.kind);
    }
  }
}

TEST_F(DispatcherTest, TheRidPacketReachesTheHandlerAsADataSet) {
  const json::object r = Handle(Call("GL_GetStoreID", "[" + RidPacket(314) + "]"));
  EXPECT_EQ(r.at("result"), 314);
}

TEST_F(DispatcherTest, HandlerErrorsReachTheWireUnchangedWithTheirClass) {
  const auto rule = EBusinessRuleException::WithMessage(57, "El folio 'A\"1' no existe\\ ñ", "{\"x\":1}");
  struct Case {
    std::string which;
    std::string message;
    std::string class_name;
  };
  const std::vector<Case> cases{
      {"rule", rule.what(), "EBusinessRuleException"},
      {"db", "Table 'Sale' doesn't exist", "EDatabaseError"},
      {"std", "vector::at", "Exception"},
      {"int", "Unknown exception", "Exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    errors_.clear();
    const json::object r = Handle(Call("Raise", "[\"" + c.which + "\"]"));
    EXPECT_EQ(r.at("id"), 7);
    EXPECT_FALSE(r.contains("result"));
    const json::value& error = r.at("error");
    EXPECT_EQ(error.at("code"), rpc_error::kServerError);
    EXPECT_EQ(error.at("message").as_string(), c.message);
    EXPECT_EQ(error.at("data").at("class").as_string(), c.class_name);
    EXPECT_EQ(errors_, std::vector<std::string>{c.message});
  }
  // The workstation reads the business-rule error back from the wire text.
  const json::object r = Handle(Call("Raise", R"(["rule"])"));
  const auto back = EBusinessRuleException::FromTransportText(r.at("error").at("message").as_string());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Code(), 57);
  EXPECT_EQ(back->Data(), "{\"x\":1}");
  EXPECT_EQ(back->Msg(), "El folio 'A\"1' no existe\\ ñ");
}

TEST_F(DispatcherTest, AFailingErrorHookDoesNotChangeTheAnswer) {
  dispatcher_.OnError = [](const std::exception&) { throw std::runtime_error("hook broke"); };
  const json::object r = Handle(Call("Raise", R"(["db"])"));
  EXPECT_EQ(r.at("error").at("message"), "Table 'Sale' doesn't exist");
  EXPECT_EQ(r.at("error").at("data").at("class"), "EDatabaseError");
}

TEST_F(DispatcherTest, ResultsAreEncodedByShape) {
  registry_.Add("Outs", {}, [](const CallArgs&) {
    return Variant(VariantArray{"A000057", 3, Variant::Null(), 12.5, false});
  });
  registry_.Add("Numbers", {}, [](const CallArgs&) {
    return Variant(VariantArray{0.1, 45000.25, 100.0, 0.0, -2.5, 1e15, 123456789012.34, 0.000001});
  });
  Handle(Call("Outs", "[]"));
  EXPECT_EQ(last_.Body, R"({"jsonrpc":"2.0","id":7,"result":["A000057",3,null,12.5,false]})");
  Handle(Call("Numbers", "[]", R"("n")"));
  EXPECT_EQ(
      last_.Body,
      R"({"jsonrpc":"2.0","id":"n","result":[0.1,45000.25,100,0,-2.5,1000000000000000,123456789012.34,0.000001]})");
  Handle(Call("Procedure", "[]"));
  EXPECT_EQ(last_.Body, R"({"jsonrpc":"2.0","id":7,"result":null})");
  EXPECT_FALSE(last_.IsError);

  const json::object r = Handle(Call("Echo", "[" + RidPacket(9) + "]"));
  EXPECT_EQ(PacketFromJson(r.at("result")), DecodePacket(RidPacket(9)));
}

TEST_F(DispatcherTest, NotificationsRunButAreNotAnswered) {
  DispatchResult r = dispatcher_.Handle(R"({"jsonrpc":"2.0","method":"Procedure","params":[]})");
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(r.HttpStatus, 204u);
  EXPECT_TRUE(r.Body.empty());
  EXPECT_FALSE(r.IsError);

  r = dispatcher_.Handle(R"({"jsonrpc":"2.0","method":"Raise","params":["db"]})");
  EXPECT_EQ(r.HttpStatus, 204u);
  EXPECT_TRUE(r.IsError);
  EXPECT_EQ(errors_.size(), 1u);

  // An id of null is a call, not a notification.
  EXPECT_EQ(Handle(R"({"jsonrpc":"2.0","id":null,"method":"Procedure","params":[]})").at("result"), nullptr);
}

TEST(RpcErrorBodyTest, BuildsATransportLevelError) {
  const json::value r = json::parse(RpcErrorBody(rpc_error::kInvalidRequest, "Request body too large"));
  EXPECT_EQ(r.at("id"), nullptr);
  EXPECT_EQ(r.at("error").at("code"), rpc_error::kInvalidRequest);
  EXPECT_EQ(r.at("error").at("message"), "Request body too large");
  EXPECT_FALSE(r.at("error").as_object().contains("data"));
  EXPECT_EQ(json::parse(RpcErrorBody(-32000, "x", "EAuth")).at("error").at("data").at("class"), "EAuth");
}

}  // namespace
}  // namespace zant
