#include "server/dispatcher.h"

#include <bit>
#include <boost/json.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/exception.h"
#include "common/packet_codec.h"

namespace zant {
namespace {

namespace json = boost::json;

//! An envelope or parameter failure, answered with its own code and no class.
struct ProtocolError {
  int Code;
  std::string Message;
};

[[noreturn]] void Refuse(int code, std::string message) {
  throw ProtocolError{code, std::move(message)};
}

json::object Envelope(const json::value& id) {
  json::object o;
  o["jsonrpc"] = "2.0";
  o["id"] = id;
  return o;
}

json::object ErrorObject(int code, std::string_view message, std::string_view class_name) {
  json::object error;
  error["code"] = code;
  error["message"] = message;
  if (!class_name.empty()) error["data"] = json::object{{"class", class_name}};
  return error;
}

std::string ErrorResponse(const json::value& id, int code, std::string_view message, std::string_view class_name = {}) {
  json::object o = Envelope(id);
  o["error"] = ErrorObject(code, message, class_name);
  return SerializeJson(o);
}

const char* ClassNameOf(const std::exception& e) {
  const auto* ours = dynamic_cast<const Exception*>(&e);
  return ours ? ours->ClassName() : "Exception";
}

// ---- decoding budget -----------------------------------------------------------------------

//! A request whose JSON tree would pass the decoding budget.
struct OverBudget {};

//! Memory for one request's JSON tree, refusing to hand out more than a budget in all.
class BudgetResource final : public json::memory_resource {
 public:
  explicit BudgetResource(std::size_t budget) : budget_(budget) {}

 private:
  void* do_allocate(std::size_t n, std::size_t align) override {
    if (n > budget_ - used_) throw OverBudget{};
    void* p = ::operator new(n, std::align_val_t(align));
    used_ += n;
    return p;
  }
  void do_deallocate(void* p, std::size_t n, std::size_t align) override {
    ::operator delete(p, n, std::align_val_t(align));
    used_ -= n;
  }
  bool do_is_equal(const json::memory_resource& other) const noexcept override { return this == &other; }

  const std::size_t budget_;
  std::size_t used_ = 0;
};

// ---- envelope ---------------------------------------------------------------------------

struct Request {
  json::value Id;  // null when absent
  bool IsNotification = false;
  std::string_view Method;
  const json::array* Params = nullptr;
};

const json::object& RequestObject(const json::value& doc) {
  if (doc.is_array()) Refuse(rpc_error::kInvalidRequest, "Invalid Request: batch requests are not supported");
  if (!doc.is_object()) Refuse(rpc_error::kInvalidRequest, "Invalid Request: expected a request object");
  return doc.get_object();
}

//! Reads the id first so that later envelope errors can still be answered to it.
void ReadId(const json::object& o, Request& r) {
  const json::value* id = o.if_contains("id");
  r.IsNotification = id == nullptr;
  if (!id) return;
  if (!id->is_null() && !id->is_string() && !id->is_number())
    Refuse(rpc_error::kInvalidRequest, "Invalid Request: \"id\" must be a string, a number or null");
  r.Id = *id;
}

void ReadEnvelope(const json::object& o, Request& r) {
  const json::value* version = o.if_contains("jsonrpc");
  if (!version || !version->is_string() || version->get_string() != "2.0")
    Refuse(rpc_error::kInvalidRequest, "Invalid Request: \"jsonrpc\" must be \"2.0\"");
  const json::value* method = o.if_contains("method");
  if (!method || !method->is_string())
    Refuse(rpc_error::kInvalidRequest, "Invalid Request: \"method\" must be a string");
  r.Method = method->get_string();
  const json::value* params = o.if_contains("params");
  if (!params) return;
  if (params->is_object())
    Refuse(rpc_error::kInvalidParams, "Invalid params: parameters must be positional (an array)");
  if (!params->is_array()) Refuse(rpc_error::kInvalidRequest, "Invalid Request: \"params\" must be an array");
  r.Params = &params->get_array();
}

// ---- parameters -------------------------------------------------------------------------

//! True when `a` and `b` are written alike: the same kinds, texts and numbers, object members
//! in the same order. Cheaper than the library's equality, which looks every member up; an
//! equal value written otherwise only counts as different.
bool SameText(const json::value& a, const json::value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::kind::object: {
      const json::object& x = a.get_object();
      const json::object& y = b.get_object();
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->key() != j->key() || !SameText(i->value(), j->value())) return false;
      return true;
    }
    case json::kind::array: {
      const json::array& x = a.get_array();
      const json::array& y = b.get_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!SameText(x[i], y[i])) return false;
      return true;
    }
    case json::kind::double_:  // -0 and 0 are written differently
      return std::bit_cast<std::uint64_t>(a.get_double()) == std::bit_cast<std::uint64_t>(b.get_double());
    default:
      return a == b;
  }
}

//! A workstation sends the same RID at every call on its connection, and a connection is
//! served by one thread: the thread keeps the last RID it decoded and hands out the same
//! dataset for an equal one (a packet variant holds its dataset const, so no call can change
//! it for the next). Only a RID of the usual size is kept.
class TLastRid {
 public:
  const Variant* Find(const json::value& v) const { return !key_.is_null() && SameText(key_, v) ? &rid_ : nullptr; }

  void Keep(const json::value& v, const Variant& rid) {
    const std::shared_ptr<const DataSet> ds = rid.AsDataSet();
    if (ds->RowCount() > 1 || ds->FieldCount() > kMaxFields) return;
    key_ = v;  // a copy in this object's own storage
    rid_ = rid;
  }

 private:
  static constexpr int kMaxFields = 16;
  json::value key_;
  Variant rid_;
};

thread_local TLastRid t_last_rid;

class ParamDecoder {
 public:
  ParamDecoder(const ParamSpec& spec, std::size_t index) : spec_(spec), index_(index) {}

  Variant Decode(const json::value& v) const {
    switch (spec_.Type) {
      case ParamType::RID:
        return Rid(v);
      case ParamType::Packet:
        return Packet(v, true);
      case ParamType::Variant:
        return Decoded(v);
      case ParamType::Integer:
        return Integral(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                        "an Integer");
      case ParamType::Int64:
        return Integral(v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                        "an Int64");
      case ParamType::Double:
        return Variant(Number(v, "a number"));
      case ParamType::DateTime:
        return Variant::FromDateTime(Number(v, "a date-time number"));
      case ParamType::Boolean:
        if (!v.is_bool()) Fail("must be true or false");
        return Variant(v.get_bool());
      case ParamType::String:
        if (!v.is_string()) Fail("must be a string");
        return Variant(std::string(v.get_string()));
    }
    Fail("has an unknown declared type");
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    std::string name = "parameter " + std::to_string(index_ + 1);
    if (!spec_.Name.empty()) name += " (" + spec_.Name + ")";
    Refuse(rpc_error::kInvalidParams, "Invalid params: " + name + " " + what);
  }

  //! The codec's decoding; a malformed packet or byte array is a parameter error.
  Variant Decoded(const json::value& v) const {
    try {
      return VariantFromJson(v);
    } catch (const std::exception& e) {
      Fail(std::string("is malformed: ") + e.what());
    }
  }

  Variant Packet(const json::value& v, bool null_allowed) const {
    if (null_allowed && v.is_null()) return Variant::Null();
    const json::object* o = v.if_object();
    if (!o || !o->contains("fields") || !o->contains("rows"))
      Fail(null_allowed ? "must be a dataset packet or null" : "must be a dataset packet");
    return Decoded(v);
  }

  Variant Rid(const json::value& v) const {
    if (const Variant* kept = t_last_rid.Find(v)) return *kept;
    Variant rid = Packet(v, false);
    t_last_rid.Keep(v, rid);
    return rid;
  }

  Variant Integral(const json::value& v, std::int64_t min, std::int64_t max, const char* what) const {
    std::optional<std::int64_t> n;
    if (v.is_int64()) n = v.get_int64();
    if (v.is_double()) {  // 5.0 or 1e3 are integral numbers too
      const double d = v.get_double();
      if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) n = static_cast<std::int64_t>(d);
    }
    if (!n || *n < min || *n > max) Fail(std::string("must be ") + what + " (an integral number in range)");
    return Variant(static_cast<long long>(*n));
  }

  double Number(const json::value& v, const char* what) const {
    if (!v.is_number()) Fail(std::string("must be ") + what);
    return v.to_number<double>();
  }

  const ParamSpec& spec_;
  std::size_t index_;
};

VariantArray DecodeParams(const MethodEntry& entry, const json::array* params) {
  const std::size_t given = params ? params->size() : 0;
  if (given != entry.Params.size())
    Refuse(rpc_error::kInvalidParams, "Invalid params: " + entry.Name + " takes " +
                                          std::to_string(entry.Params.size()) + " parameter(s), " +
                                          std::to_string(given) + " given");
  VariantArray values;
  values.reserve(given);
  for (std::size_t i = 0; i < given; ++i) values.push_back(ParamDecoder(entry.Params[i], i).Decode((*params)[i]));
  return values;
}

using ErrorHook = std::function<void(const std::exception&)>;

DispatchResult Failure(const std::exception& e, const json::value& id, const ErrorHook& on_error) {
  if (on_error) {
    try {
      on_error(e);
    } catch (...) {  // a failing hook must not change the answer
    }
  }
  return {ErrorResponse(id, rpc_error::kServerError, e.what(), ClassNameOf(e)), 200, true};
}

//! The success response, written straight from the value (no JSON tree of the result).
std::string ResultResponse(const json::value& id, const Variant& value) {
  std::string body = R"({"jsonrpc":"2.0","id":)" + SerializeJson(id) + R"(,"result":)";
  AppendVariantJson(body, value, 1);
  body += '}';
  return body;
}

DispatchResult Invoke(const MethodEntry& entry, const CallArgs& args, const json::value& id, bool notification,
                      const ErrorHook& on_error) {
  DispatchResult result;
  try {
    result.Body = ResultResponse(id, entry.Handler(args));
  } catch (const std::exception& e) {
    result = Failure(e, id, on_error);
  } catch (...) {
    result = Failure(std::runtime_error("Unknown exception"), id, on_error);
  }
  if (notification) {
    result.Body.clear();
    result.HttpStatus = 204;
  }
  return result;
}

}  // namespace

std::string RpcErrorBody(int code, std::string_view message, std::string_view class_name) {
  return ErrorResponse(nullptr, code, message, class_name);
}

DispatchResult Dispatcher::Handle(std::string_view body) const {
  return Handle(body, nullptr);
}

DispatchResult Dispatcher::HandleAndRelease(std::string body) const {
  return Handle(body, &body);
}

DispatchResult Dispatcher::Handle(std::string_view body, std::string* release) const {
  // The tree lives only in this call: a small request is built in the local buffer with no
  // allocation at all; a large one draws on the budget.
  BudgetResource budget(DecodeBudget);
  alignas(std::max_align_t) unsigned char local[4096];
  json::monotonic_resource memory(local, sizeof local, &budget);
  std::optional<json::value> doc;  // emplaced, so that it keeps the storage it was built in
  try {
    doc.emplace(ParseJson(body, &memory));
  } catch (const OverBudget&) {
    return {ErrorResponse(nullptr, rpc_error::kInvalidRequest,
                          "Invalid Request: the request needs more than " + std::to_string(DecodeBudget >> 20) +
                              " MiB to decode"),
            200, true};
  } catch (const std::exception& e) {
    return {ErrorResponse(nullptr, rpc_error::kParseError, e.what()), 200, true};
  }
  if (release) std::string().swap(*release);
  Request request;
  try {
    const json::object& o = RequestObject(*doc);
    ReadId(o, request);
    ReadEnvelope(o, request);
    const MethodEntry* entry = registry_.Find(request.Method);
    if (!entry) Refuse(rpc_error::kMethodNotFound, "Method not found: " + std::string(request.Method));
    const CallArgs args(DecodeParams(*entry, request.Params));
    return Invoke(*entry, args, request.Id, request.IsNotification, OnError);
  } catch (const ProtocolError& e) {
    return {ErrorResponse(request.Id, e.Code, e.Message), 200, true};
  } catch (const std::exception& e) {  // out of memory while decoding, and the like
    return {ErrorResponse(request.Id, rpc_error::kInternalError, e.what()), 200, true};
  }
}

}  // namespace zant
