// The command-line client, run as a process against a real server and against a one-shot
// listener that captures the raw request.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <future>

#include "common/business_rule_exception.h"
#include "common/dataset.h"
#include "server/http_server.h"
#include "support/file_text.h"

namespace zant {
namespace {

namespace json = boost::json;
using test::ReadFile;

struct Outcome {
  // Stays -1 when the process did not exit normally, for example when a signal killed it.
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

//! Runs zant-call with `args` (already shell-quoted).
Outcome RunZantCall(const std::string& args, const std::string& env = {}) {
  // Test processes run in parallel: the capture files are named per process.
  const std::string stem = testing::TempDir() + "zant_call_" + std::to_string(::getpid());
  const std::string out = stem + "_out.txt";
  const std::string err = stem + "_err.txt";
  // `env` is put in front of the command as assignments such as NAME=value, so the shell sets them
  // for zant-call only. Output and errors go to files that are read back after the process ends.
  const std::string command = env + " " + std::string(ZANT_BIN_DIR) + "/zant-call " + args + " >" + out + " 2>" + err;
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

class ZantCallTest : public ::testing::Test {
 protected:
  // Echo returns its single argument unchanged. RidEcho reads StoreID, Machine and UserID from the
  // RID data set and appends n. Fail throws code 12 with quotes and non-ASCII text. The server is
  // started here, and url_ ends with a space so that arguments can be appended directly.
  ZantCallTest() {
    registry_.Add("Echo", {{"value", ParamType::Variant}}, [](const CallArgs& a) { return a[0]; });
    registry_.Add("RidEcho", {{"RID", ParamType::RID}, {"n", ParamType::Integer}}, [](const CallArgs& a) {
      const auto rid = a[0].AsDataSet();
      return Variant(VariantArray{rid->Value("StoreID"), rid->Value("Machine"), rid->Value("UserID"), a[1]});
    });
    registry_.Add("Fail", {}, [](const CallArgs&) -> Variant {
      throw EBusinessRuleException::WithMessage(12, "Folio \"X\" inválido");
    });
    HttpServerOptions options;
    options.Address = "127.0.0.1";
    server_.SetOptions(options);
    server_.Start();
    url_ = "--url http://127.0.0.1:" + std::to_string(server_.Port()) + "/rpc ";
  }

  MethodRegistry registry_;
  Dispatcher dispatcher_{registry_};
  // Built with the default options, which the constructor replaces before Start; it is declared
  // after dispatcher_, which it uses.
  HttpServer server_{dispatcher_};
  std::string url_;
};

TEST_F(ZantCallTest, PrintsTheResultAsJson) {
  struct Case {
    std::string args;
    std::string out;
  };
  // For example, "--rid 12,CAJA1,5 RidEcho -3" sends the three RID fields and -3, and RidEcho
  // returns them in order as [12,"CAJA1",5,-3].
  for (const Case& c : std::vector<Case>{{"Echo 12.5", "12.5\n"},
                                         {"Echo '\"text\"'", "\"text\"\n"},
                                         {"Echo null", "null\n"},
                                         {"Echo '[1,{\"bytes\":\"AAE=\"}]'", "[1,{\"bytes\":\"AAE=\"}]\n"},
                                         {"--rid 12,CAJA1,5 RidEcho -3", "[12,\"CAJA1\",5,-3]\n"}}) {
    const Outcome o = RunZantCall(url_ + c.args);
    EXPECT_EQ(o.ExitCode, 0) << c.args << ": " << o.Err;
    EXPECT_EQ(o.Out, c.out) << c.args;
  }
}

TEST_F(ZantCallTest, FailuresExitWithStatusOneAndTheErrorText) {
  const Outcome rule = RunZantCall(url_ + "Fail");
  EXPECT_EQ(rule.ExitCode, 1);
  EXPECT_TRUE(rule.Out.empty());
  // stderr must hold exactly the exception's what() text plus a newline, so the quotes and
  // accented letters have to come through unchanged.
  EXPECT_EQ(rule.Err, EBusinessRuleException::WithMessage(12, "Folio \"X\" inválido").what() + std::string("\n"));

  struct Case {
    std::string args;
    std::string err_part;
  };
  // Each case only needs its text somewhere in stderr. Port 1 has no listener, so the connection
  // error is reported with the URL as its prefix.
  for (const Case& c :
       std::vector<Case>{{url_ + "NoSuch", "Method not found: NoSuch"},
                         {url_ + "Echo 1 2", "Invalid params"},
                         {url_ + "Echo '{bad'", "Parameter 1: Invalid JSON"},
                         {url_ + "--rid 12,CAJA1 Echo", "--rid expects STORE,MACHINE,USER"},
                         {url_ + "--rid x,CAJA1,5 Echo", "must be integers"},
                         {"--url http://127.0.0.1:" + std::to_string(server_.Port()) + "/nope Echo 1", "HTTP 404"},
                         {"--url http://127.0.0.1:1/rpc Echo 1", "http://127.0.0.1:1/rpc: "}}) {
    const Outcome o = RunZantCall(c.args);
    EXPECT_EQ(o.ExitCode, 1) << c.args;
    EXPECT_NE(o.Err.find(c.err_part), std::string::npos) << c.args << " → " << o.Err;
  }
}

//! Accepts one connection, keeps the request it receives and answers `response`.
class OneShotListener {
 public:
  // The zeroed address leaves the port at 0, so the system picks a free one, which getsockname
  // then reads. Serve starts on its own thread at once, and Request blocks until it has finished.
  explicit OneShotListener(std::string response) : response_(std::move(response)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    request_ = std::async(std::launch::async, [this] { return Serve(); });
  }
  // request_ is destroyed after this body, and a std::async future waits for its task when
  // destroyed.
  ~OneShotListener() { ::close(fd_); }
  std::uint16_t Port() const { return port_; }
  std::string Request() { return request_.get(); }

 private:
  // Reads until the full head and the body announced by Content-Length have arrived, or the peer
  // stops sending. It then sends the canned response and closes the connection.
  std::string Serve() {
    const int client = ::accept(fd_, nullptr, nullptr);
    std::string got;
    char chunk[4096];
    std::size_t end;
    while ((end = got.find("\r\n\r\n")) == std::string::npos || got.size() < end + 4 + ContentLength(got)) {
      const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    ::send(client, response_.data(), response_.size(), MSG_NOSIGNAL);
    ::close(client);
    return got;
  }
  // Matches only the exact spelling "Content-Length: "; stoul reads the digits and stops at the
  // following CR.
  static std::size_t ContentLength(const std::string& head) {
    const std::size_t at = head.find("Content-Length: ");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string response_;
  std::future<std::string> request_;
};

// The listener answers 401 with a JSON-RPC error, and zant-call must print only the error message
// and exit with 1. The password comes from the environment. The captured request must carry Basic
// authorization and the JSON content type, but no Expect header, even though the body is large.
TEST(ZantCallRequestTest, SendsBasicAuthWithoutExpectAndReportsA401) {
  const std::string body = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,)"
                           R"("message":"Authentication manager rejected user credentials."}})";
  OneShotListener listener("HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  const std::string padding(2000, 'x');  // big enough for curl to ask "Expect: 100-continue" by default
  const Outcome o = RunZantCall("--url http://127.0.0.1:" + std::to_string(listener.Port()) +
                                    "/rpc --user 12 TZantServerMethods_Ping '\"" + padding + "\"' true",
                                "ZANT_CALL_PASSWORD=s3cret");
  EXPECT_EQ(o.ExitCode, 1);
  EXPECT_EQ(o.Err, "Authentication manager rejected user credentials.\n");

  const std::string request = listener.Request();
  EXPECT_NE(request.find("POST /rpc HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(request.find("Authorization: Basic MTI6czNjcmV0\r\n"), std::string::npos) << request;  // "12:s3cret"
  EXPECT_EQ(request.find("Expect:"), std::string::npos);
  EXPECT_NE(request.find("Content-Type: application/json\r\n"), std::string::npos);
  // The body after the blank line must parse back into the call, with params being the padding
  // string followed by true.
  const json::value call = json::parse(request.substr(request.find("\r\n\r\n") + 4));
  EXPECT_EQ(call.at("jsonrpc"), "2.0");
  EXPECT_EQ(call.at("method"), "TZantServerMethods_Ping");
  EXPECT_EQ(call.at("params"), (json::array{json::string(padding), true}));
}

}  // namespace
}  // namespace zant
