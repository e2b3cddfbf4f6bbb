#pragma once
// A central server for the on-account and CFDi tests: each method answers from its own
// script (a value, or a function of the call's parameters that may throw), every call is
// recorded with its parameters and the communication time-out of its session, and the
// sessions run on a channel of this object (no network).

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "central/central_link.h"
#include "central/rpc_channel.h"
#include "common/dataset.h"
#include "common/dataset_util.h"
#include "common/exception.h"

namespace zant::test {

class ScriptedCentral final : public ICentralLink {
 public:
  struct Call {
    std::string method;
    VariantArray params;
    int timeoutMs = 0;  //!< the session's communication time-out; 0: the configured one
  };
  using Script = std::function<Variant(const VariantArray&)>;

  TCentralSession Open() const override { return OpenWithTimeout(0); }
  TCentralSession OpenWithTimeout(int communicationTimeoutMs) const override {
    channel_.timeoutMs = communicationTimeoutMs;
    return SessionOver(channel_);
  }
  bool Test() const override { return true; }

  //! This object as a subject's link (not owned: it must outlive the subject).
  TCentralLinkPtr Link() const { return TCentralLinkPtr(TCentralLinkPtr(), this); }

  //! `method` answers `answer` from now on (a method without a script answers null).
  void Answer(const std::string& method, Variant answer) {
    scripts[method] = [answer = std::move(answer)](const VariantArray&) { return answer; };
  }
  void Answer(const std::string& method, Script script) { scripts[method] = std::move(script); }

  //! The recorded calls of one method, in order.
  std::vector<Call> CallsOf(const std::string& method) const {
    std::vector<Call> found;
    for (const Call& call : calls)
      if (call.method == method) found.push_back(call);
    return found;
  }
  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    for (const Call& call : calls) methods.push_back(call.method);
    return methods;
  }

  std::map<std::string, Script> scripts;
  std::vector<Call> calls;

 private:
  class Channel final : public IRpcChannel {
   public:
    explicit Channel(ScriptedCentral& owner) : owner_(owner) {}
    Variant Call(std::string_view method, const VariantArray& params) override {
      owner_.calls.push_back({std::string(method), params, timeoutMs});
      const auto script = owner_.scripts.find(std::string(method));
      return script == owner_.scripts.end() ? Variant() : script->second(params);
    }
    int timeoutMs = 0;

   private:
    ScriptedCentral& owner_;
  };

  mutable Channel channel_{*this};
};

//! A packet of text and number columns: `names` with "#" before a float column's name.
inline Variant RowsPacket(const std::vector<std::string>& names, const std::vector<VariantArray>& rows) {
  DataSet ds;
  for (const std::string& name : names) {
    if (name.starts_with("#"))
      CreateField(ds, FieldKind::Float, name.substr(1));
    else
      CreateField(ds, FieldKind::String, name, 100);
  }
  for (const VariantArray& row : rows) ds.AppendRow(row);
  return ToPacket(ds);
}

}  // namespace zant::test
