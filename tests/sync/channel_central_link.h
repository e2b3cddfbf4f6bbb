#pragma once
// A central link whose sessions call a channel in the test's own process: canned answers
// per method, a record of the methods called and of the sessions opened. No network.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "central/central_link.h"
#include "central/rpc_channel.h"
#include "common/exception.h"

namespace zant::test {

class ChannelCentralLink final : public ICentralLink {
 public:
  //! The answer of every later call of `method`; a method without one raises.
  void Answer(const std::string& method, Variant answer) { channel_.answers[method] = std::move(answer); }
  //! What Test() answers.
  void SetReachable(bool reachable) { reachable_ = reachable; }

  const std::vector<std::string>& Methods() const { return channel_.methods; }
  int Sessions() const { return sessions_; }

  TCentralSession Open() const override {
    ++sessions_;
    return SessionOver(channel_);
  }
  bool Test() const override { return reachable_; }

 private:
  struct TRecordingChannel final : IRpcChannel {
    Variant Call(std::string_view method, const VariantArray&) override {
      methods.emplace_back(method);
      const auto answer = answers.find(std::string(method));
      if (answer == answers.end()) throw Exception("no answer for " + std::string(method));
      return answer->second;
    }
    std::map<std::string, Variant> answers;
    std::vector<std::string> methods;
  };

  mutable TRecordingChannel channel_;
  mutable int sessions_ = 0;
  bool reachable_ = true;
};

}  // namespace zant::test
