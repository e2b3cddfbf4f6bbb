/*
 * Drives the JSON-RPC dispatcher with raw request text and checks the exact answers it writes
 * back. A fixture registers a few methods in a MethodRegistry, binds a Dispatcher to it, and
 * records every handler failure passed to the OnError hook. The cases cover malformed envelopes,
 * unknown methods and argument count errors, each declared parameter type against many JSON
 * values, and handler exceptions and the class reported with them. They also cover how results are
 * serialized, the decoding budget and notifications. Each Handle call is a separate request, with
 * no state carried over between calls.
 */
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

// The params text is spliced in unparsed, so callers can send arrays, objects or broken JSON. With
// the default id of 7, most answers are expected to echo id 7.
std::string Call(std::string_view method, std::string_view params, std::string_view id = "7") {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":")" + std::string(method) + R"(","params":)" +
         std::string(params) + "}";
}

// Builds a one-row RID dataset whose StoreID is store_id and returns its packet text, ready to
// pass as a JSON parameter.
std::string RidPacket(int store_id) {
  DataSet rid = CreateRIDDataSet();
  rid.AppendRow({"PC-1", store_id, "CAJA1", 5, Variant::Null(), "R1"}, UpdateStatus::Inserted);
  return EncodePacket(rid);
}

// Registers Echo (returns its one argument), GL_GetStoreID (reads StoreID from a RID dataset),
// Procedure (counts calls, returns null) and Raise (throws the exception named by its argument).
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
    // Each handler failure appends its what() text here, so tests can check both when the hook ran
    // and with which message.
    dispatcher_.OnError = [this](const std::exception& e) { errors_.push_back(e.what()); };
  }

  // Each branch throws a different family: a business-rule exception, a database error, a standard
  // library error, and a non-std value (42). The tests then check the class name and message each
  // one produces on the wire.
  [[noreturn]] static void Throw(const std::string& which) {
    // The quote, backslash and ñ in the message test that escaping survives the round trip through
    // the wire text.
    if (which == "rule") throw EBusinessRuleException::WithMessage(57, "El folio 'A\"1' no existe\\ ñ", "{\"x\":1}");
    if (which == "db") throw EDatabaseError("Table 'Sale' doesn't exist");
    if (which == "std") throw std::out_of_range("vector::at");
    throw 42;
  }

  // Every answer to a call, error or not, is expected to use HTTP 200. The error, if any, is
  // carried in the JSON body, and last_ keeps the raw result for checks on the exact body.
  json::object Handle(const std::string& body) {
    last_ = dispatcher_.Handle(body);
    EXPECT_EQ(last_.HttpStatus, 200u);
    return json::parse(last_.Body).as_object();
  }

  //! The error code of a failed call (0 when it succeeded).
  std::int64_t ErrorCode(const std::string& body) {
    // Reads the code from the body's error object, so a successful call gives 0.
    const json::object r = Handle(body);
    return r.contains("error") ? r.at("error").at("code").as_int64() : 0;
  }

  MethodRegistry registry_;
  Dispatcher dispatcher_{registry_};
  DispatchResult last_;
  std::vector<std::string> errors_;
  int calls_ = 0;
};

// Envelope-level failures must keep the JSON-RPC shape: "jsonrpc" is "2.0", there is no result and
// no data, and the message is not empty. The id is echoed only when it can be read and is a valid
// id type. For example, an object id or unparseable text gives null.
TEST_F(DispatcherTest, EnvelopeErrorsCarryTheirCodeAndTheIdWhenReadable) {
  struct Case {
    std::string body;
    int code;
    json::value id;
  };
  // Ordered roughly by how far decoding gets: unparseable text, then a wrong top-level shape, then
  // bad envelope fields, then an unknown method, then a wrong argument count. A batch array and a
  // bare string are refused as invalid requests. Named params (an object) are refused as invalid
  // params, and missing params count as zero arguments.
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
  // None of these failures reached a handler, so neither OnError nor Procedure may have run.
  EXPECT_TRUE(errors_.empty()) << "OnError is for handler failures only";
  EXPECT_EQ(calls_, 0);
}

// Registers one single-parameter method per ParamType. Each one echoes the decoded argument's kind
// name and, for scalars, its text after a colon. This makes the table show both acceptance and the
// exact conversion.
TEST_F(DispatcherTest, ParametersAreCheckedAgainstTheirDeclaredType) {
  const std::vector<ParamType> types{ParamType::RID,      ParamType::String, ParamType::Integer,
                                     ParamType::Int64,    ParamType::Double, ParamType::Boolean,
                                     ParamType::DateTime, ParamType::Packet, ParamType::Variant};
  const std::vector<std::string> names{"RID",     "String",   "Integer", "Int64",  "Double",
                                       "Boolean", "DateTime", "Packet",  "Variant"};
  for (std::size_t i = 0; i < types.size(); ++i)
    registry_.Add("Take" + names[i], {{"p", types[i]}}, [](const CallArgs& a) {
      const VarKind k = a[0].Kind();
      // Arrays, byte strings and datasets have no single-line text form, so only their kind name
      // is returned.
      const bool scalar = k != VarKind::Array && k != VarKind::Bytes && k != VarKind::DataSet;
      return Variant(std::string(VarKindName(k)) + (scalar ? ":" + a.Str(0) : ""));
    });

  const std::string packet = RidPacket(12);
  // A well-formed packet with an unknown field type, used to show that packet decoding failures
  // are refused as bad parameters.
  const std::string bad_packet = R"({"fields":[{"name":"A","type":"nosuchtype"}],"rows":[]})";
  struct Case {
    std::string type;
    std::string param;
    std::string kind;  // the decoded kind, empty when refused with -32602
  };
  // Examples of the rules: Integer accepts 5.0 as 5 but refuses 5.5, "5", true and null. It also
  // refuses 2147483648 while it accepts -2147483648, so it keeps to the 32-bit range. Int64 keeps
  // 9007199254740993 exactly, beyond what a double holds. It refuses 18446744073709551615 and
  // 1e300. A JSON object under Variant must be either a bytes wrapper or a packet. Packet accepts
  // null but RID does not.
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
    // A refusal must name the position (1-based) and the declared name of the offending parameter.
    if (c.kind.empty()) {
      ASSERT_TRUE(r.contains("error"));
      EXPECT_EQ(r.at("error").at("code"), rpc_error::kInvalidParams);
      EXPECT_NE(r.at("error").at("message").as_string().find("parameter 1 (p)"), json::string::npos);
    } else {
      ASSERT_TRUE(r.contains("result")) << last_.Body;
      // Only the prefix is compared, so kinds without a colon part, such as "DataSet", match
      // regardless of what follows.
      EXPECT_EQ(std::string(r.at("result").as_string()).substr(0, c.kind.size()), c.kind);
    }
  }
}

// Repeated and alternating store ids show that no decoded RID leaks from one call into the next.
TEST_F(DispatcherTest, TheRidPacketReachesTheHandlerAsADataSet) {
  // One after another on one thread, as a connection's calls come: each call sees its own.
  for (int store : {314, 314, 315, 314}) {
    const json::object r = Handle(Call("GL_GetStoreID", "[" + RidPacket(store) + "]"));
    EXPECT_EQ(r.at("result"), store);
  }
  // The same values under other definitions.
  registry_.Add("StoreIDKind", {{"RID", ParamType::RID}}, [](const CallArgs& a) {
    return Variant(std::string(FieldKindName(a[0].AsDataSet()->FieldDefByName("StoreID").Kind)));
  });
  // The same StoreID value under a string and a fixedchar definition. Alternating them checks that
  // each call's field definition comes from its own packet.
  const std::string asText = R"({"fields":[{"name":"StoreID","type":"string"}],"rows":[["314"]]})";
  const std::string asFixed = R"({"fields":[{"name":"StoreID","type":"fixedchar"}],"rows":[["314"]]})";
  for (const std::string& rid : {asText, asFixed, asText})
    EXPECT_EQ(Handle(Call("StoreIDKind", "[" + rid + "]")).at("result"), rid == asText ? "string" : "fixedchar");
}

// Handler exceptions all become kServerError. The message is the exception's own text, unchanged,
// and data.class names its class. Standard and non-std exceptions both report the generic
// "Exception", and a non-std throw gets the message "Unknown exception". OnError receives exactly
// the same message once per call.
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
  // The message must stay in the business rule exception's transport form, so that parsing it
  // restores the code, the data and the original message text.
  const auto back = EBusinessRuleException::FromTransportText(r.at("error").at("message").as_string());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Code(), 57);
  EXPECT_EQ(back->Data(), "{\"x\":1}");
  EXPECT_EQ(back->Msg(), "El folio 'A\"1' no existe\\ ñ");
}

// An exception thrown from OnError is expected to be contained, and the client still gets the
// handler's own error and class.
TEST_F(DispatcherTest, AFailingErrorHookDoesNotChangeTheAnswer) {
  dispatcher_.OnError = [](const std::exception&) { throw std::runtime_error("hook broke"); };
  const json::object r = Handle(Call("Raise", R"(["db"])"));
  EXPECT_EQ(r.at("error").at("message"), "Table 'Sale' doesn't exist");
  EXPECT_EQ(r.at("error").at("data").at("class"), "EDatabaseError");
}

// Arrays are written as JSON arrays with null for Null. Doubles with no fraction drop the ".0"
// (100.0 becomes 100, 1e15 becomes 1000000000000000), and a void result is written as null.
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

  // A dataset passed through Echo must come back as a packet equal to the decoded original.
  const json::object r = Handle(Call("Echo", "[" + RidPacket(9) + "]"));
  EXPECT_EQ(PacketFromJson(r.at("result")), DecodePacket(RidPacket(9)));
}

//! A packet with a column of every kind the answer writer treats apart, a nested dataset,
//! empty cells and row statuses.
Variant EveryKindPacket() {
  // The nested dataset gives the Lines column child rows, including a quote and a null cell.
  const std::vector<FieldDef> nested{{"cantidad", FieldKind::Float}, {"nota", FieldKind::String, 10}};
  auto lines = std::make_shared<DataSet>(nested);
  lines->AppendRow({2.5, "a\"b"});
  lines->AppendRow({Variant::Null(), "ñ"});
  std::vector<FieldDef> fields{{"ID", FieldKind::AutoInc, 0, 0, 0, true, "Item.ID"},
                               {"Code", FieldKind::String, 20},
                               {"Memo", FieldKind::WideMemo},
                               {"Count", FieldKind::LargeInt},
                               {"Active", FieldKind::Boolean},
                               {"Price", FieldKind::Currency},
                               {"Rate", FieldKind::FMTBcd, 0, 18, 4},
                               {"Day", FieldKind::Date},
                               {"At", FieldKind::Time},
                               {"Stamp", FieldKind::DateTime},
                               {"Photo", FieldKind::Blob},
                               {"Anything", FieldKind::Variant},
                               {"Lines", FieldKind::DataSet}};
  // A DataSet field carries its children's definitions, which must match the nested dataset stored
  // in its cells.
  fields.back().Children = nested;
  auto ds = std::make_shared<DataSet>(fields);
  const Bytes photo{0, 1, 2, 250, 255};
  // The cells cover a tab and a control character, a newline, an Int64 beyond double precision,
  // date and time values and raw bytes. The second row is mostly Null, and its two rows carry
  // different update statuses.
  ds->AppendRow({1, "A-1\t\x01", "línea\nnueva", 9007199254740993LL, true, 10.25, 0.1, Variant::FromDateTime(45000),
                 Variant::FromDateTime(0.5), Variant::FromDateTime(45000.75), photo, 12.5,
                 Variant(std::shared_ptr<const DataSet>(lines))},
                UpdateStatus::Inserted);
  ds->AppendRow({2, Variant::Null(), Variant::Null(), Variant::Null(), false, Variant::Null(), Variant::Null(),
                 Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), "x", Variant::Null()},
                UpdateStatus::Modified);
  return Variant(std::shared_ptr<const DataSet>(std::move(ds)));
}

// The streamed answer writer must produce byte for byte what serializing the JSON tree of the same
// value would. The cases include datasets, empty bytes, a minimum Int64, control characters, and
// text outside the Basic Multilingual Plane.
TEST_F(DispatcherTest, AnswersAreWrittenExactlyAsTheirJsonTreeWouldBe) {
  auto plain = std::make_shared<DataSet>(std::vector<FieldDef>{{"N", FieldKind::Integer}});
  plain->AppendRow({1});
  const Variant cases[] = {
      EveryKindPacket(),
      Variant(std::shared_ptr<const DataSet>(plain)),  // no status written
      Variant(std::shared_ptr<const DataSet>(std::make_shared<DataSet>())),
      Variant(VariantArray{EveryKindPacket(), Bytes{1, 2, 3}, VariantArray{}, Variant::FromDateTime(45000.5),
                           Variant::FromCurrency(3.5), "\"quoted\" \\ \x7f", -9223372036854775807LL - 1}),
      Variant(Bytes{}),
      Variant(std::string("€ and 𝄞")),
  };
  // The handler returns whatever current points at, so one registered method can serve every case.
  // current must point at a live element of cases whenever the handler runs.
  const Variant* current = nullptr;
  registry_.Add("Value", {}, [&current](const CallArgs&) { return *current; });
  for (const Variant& value : cases) {
    current = &value;
    Handle(Call("Value", "[]"));
    EXPECT_EQ(last_.Body, R"({"jsonrpc":"2.0","id":7,"result":)" + SerializeJson(VariantToJson(value)) + "}");
  }
  const Variant packet = EveryKindPacket();
  // Packet encoding is held to the same byte-for-byte equality with its JSON tree.
  EXPECT_EQ(EncodePacket(*packet.AsDataSet()), SerializeJson(PacketToJson(*packet.AsDataSet())));
  // Text that cannot be written fails the call, not the transport.
  registry_.Add("Broken", {}, [](const CallArgs&) { return Variant(std::string("bad \xff byte")); });
  EXPECT_EQ(ErrorCode(Call("Broken", "[]")), rpc_error::kServerError);
  EXPECT_EQ(Handle(Call("Broken", "[]")).at("error").at("data").at("class"), "EPacketError");
}

// DecodeBudget bounds the memory that decoding a request may use, estimated before values are
// built, so text that is small on the wire can still be refused.
TEST_F(DispatcherTest, ADecodingBudgetStopsRequestsOfManySmallValuesBeforeTheyAreBuilt) {
  // 1 << 20 is 1 MiB, the figure quoted in the refusal message below.
  dispatcher_.DecodeBudget = 1 << 20;
  auto numbers = [](int n) {
    std::string list = "[";
    for (int i = 0; i < n; ++i) list += i ? ",1" : "1";
    return list + "]";
  };
  auto rows = [](int n) {
    std::string packet = R"({"fields":[{"name":"N","type":"integer"}],"rows":[)";
    for (int i = 0; i < n; ++i) packet += i ? ",[1]" : "[1]";
    return packet + "]}";
  };
  struct Case {
    std::string body;
    std::int64_t code;
  };
  // Over-budget requests are refused as kInvalidRequest before any method is looked at: 200,000
  // numbers as params or inside one argument, a packet of 100,000 rows, or a 2 MiB string. The
  // last two show that within the budget, decoding proceeds and normal checks apply. Procedure
  // then refuses 1,000 arguments, and Echo returns 1,000 rows.
  const Case cases[] = {
      {Call("Procedure", numbers(200'000)), rpc_error::kInvalidRequest},  // 400 KB of text, 3 MB as a tree
      {Call("Procedure", "[" + numbers(200'000) + "]"), rpc_error::kInvalidRequest},
      {Call("Echo", "[" + rows(100'000) + "]"), rpc_error::kInvalidRequest},
      {Call("Echo", R"([")" + std::string(2 << 20, 'x') + R"("])"), rpc_error::kInvalidRequest},
      {Call("Procedure", numbers(1'000)), rpc_error::kInvalidParams},  // within the budget: decoded
      {Call("Echo", "[" + rows(1'000) + "]"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorCode(c.body), c.code) << c.body.substr(0, 80);
  // No over-budget request ran the handler.
  EXPECT_EQ(calls_, 0);
  // The budget is hit before the id is read, so the answer carries a null id.
  const json::object r = Handle(Call("Procedure", numbers(200'000)));
  EXPECT_EQ(r.at("error").at("message"), "Invalid Request: the request needs more than 1 MiB to decode");
  EXPECT_TRUE(r.at("id").is_null());
}

// A request without an id still runs its method, but gets HTTP 204 and an empty body. IsError and
// OnError still report a failed handler.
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

// RpcErrorBody builds an answer with a null id. It adds data.class only when a class name is given
// as the third argument.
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
