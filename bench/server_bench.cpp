// server-bench: the local server's transport.
//
//  1. Round trips of a small remote method call over keep-alive HTTP, through the full
//     server (transport, JSON-RPC, parameter decoding, packet codec) and through a minimal
//     Beast server that answers a fixed body on a thread per connection, with 1, 8 and 32
//     concurrent clients.
//  2. A new workstation's first call and GET /health on the transport started like the
//     service with the usual limit of 1024 open files: with 2,000 idle connections open, and
//     with none (the baseline).
//  3. Peak memory of the transport process for large inputs: a body of 30 million numbers
//     (60 MB) sent to a method without parameters (once, and three at once), a body of
//     numbers just under the body limit, and a 2-million-row query answer beside the same
//     rows built but not sent (the baseline: what the answer cannot avoid).
//
//   server-bench [SECONDS-PER-RUN]   (default 2)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_http.h"
#include "common/dataset.h"
#include "common/dataset_builders.h"
#include "common/packet_codec.h"
#include "rpc/method_registry.h"
#include "server/dispatcher.h"
#include "server/http_server.h"
#include "server/transport_probe.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kFixedAnswer = R"({"jsonrpc":"2.0","id":1,"result":57})";
constexpr double kMiB = 1024.0 * 1024.0;

std::string CallBody() {
  zant::DataSet rid = zant::CreateRIDDataSet();
  rid.AppendRow({"PC-01", 12, "CAJA01", 7, zant::Variant::Null(), "R01"}, zant::UpdateStatus::Inserted);
  return R"({"jsonrpc":"2.0","id":1,"method":"GL_GetStoreID","params":[)" + zant::EncodePacket(rid) + "]}";
}

void Throughput(std::chrono::milliseconds run) {
  zant::MethodRegistry registry;
  registry.Add("GL_GetStoreID", {{"RID", zant::ParamType::RID}},
               [](const zant::CallArgs&) { return zant::Variant(57); });
  zant::Dispatcher dispatcher(registry);
  zant::HttpServerOptions options;
  options.Address = "127.0.0.1";
  zant::HttpServer server(dispatcher, options);
  server.Start();
  zant::bench::EchoServer echo(kFixedAnswer);

  std::printf("keep-alive round trips of GL_GetStoreID(RID) -> 57, %.1f s per run, %u hardware threads\n",
              std::chrono::duration<double>(run).count(), std::thread::hardware_concurrency());
  zant::bench::PrintHeader("zant server", "fixed-answer Beast server");
  const std::string body = CallBody();
  for (const int clients : {1, 8, 32}) {
    const auto ours = zant::bench::Measure(server.Port(), clients, run, body, "\"result\":57");
    const auto base = zant::bench::Measure(echo.Port(), clients, run, body, "\"result\":57");
    zant::bench::PrintRow(clients, ours, base);
  }
  server.Stop();
}

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

//! Milliseconds until a fresh workstation got its call and /health answered; -1 when not.
double WorkstationMillis(std::uint16_t port) {
  const auto started = Clock::now();
  const bool answered = zant::test::WorkstationGetsAnswers(port, std::chrono::seconds(5));
  return answered ? Millis(Clock::now() - started) : -1;
}

void IdleConnections(const std::string& probe_program) {
  constexpr int kIdle = 2000;
  std::printf("\na new workstation's call + /health, transport started with %llu open files\n",
              static_cast<unsigned long long>(zant::test::kUsualOpenFileLimit));
  if (!zant::test::EnsureOpenFiles(kIdle + 200)) {
    std::printf("  skipped: this process may not open %d sockets\n", kIdle);
    return;
  }
  zant::test::TransportProbe probe(probe_program);
  const double quiet = WorkstationMillis(probe.Port());
  const auto started = Clock::now();
  const auto idle = zant::test::IdleConnections(probe.Port(), kIdle);
  const double opening = Millis(Clock::now() - started);
  const double crowded = WorkstationMillis(probe.Port());
  std::printf("  %-36s %8.1f ms\n", "no idle connections (baseline)", quiet);
  std::printf("  %-36s %8.1f ms   (opening them took %.0f ms)\n", "2000 idle connections open", crowded, opening);
}

//! A kilobyte figure of /proc/PID/status ("VmHWM", "VmRSS").
double StatusKiB(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1);
  return 0;
}

std::string NumbersCall(std::size_t count) {
  std::string body = R"({"jsonrpc":"2.0","id":1,"method":"GL_GetStoreID","params":[)";
  body.reserve(body.size() + 2 * count + 2);
  for (std::size_t i = 0; i < count; ++i) body += i ? ",1" : "1";
  return body + "]}";
}

struct Peak {
  double GrowthMiB = 0;  //!< peak resident size above the resident size before the inputs
  std::string Outcome;
  double AnswerMiB = 0;
};

//! Sends `bodies` at once to a fresh probe and reports its peak memory.
Peak PeakFor(const std::string& probe_program, const std::vector<std::string>& bodies) {
  zant::test::TransportProbe probe(probe_program);
  const pid_t pid = probe.Pid();
  const double before = StatusKiB(pid, "VmRSS");
  std::vector<std::string> outcomes(bodies.size());
  std::vector<double> answers(bodies.size());
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < bodies.size(); ++i)
    senders.emplace_back([&, i] {
      zant::test::RawHttpClient client(probe.Port(), std::chrono::seconds(120));
      const auto reply = client.Exchange("POST", "/rpc", bodies[i]);
      answers[i] = reply ? reply->Body.size() / kMiB : 0;
      outcomes[i] = !reply ? "no answer" : std::to_string(reply->Status) + " " + reply->Body.substr(0, 60);
    });
  for (auto& t : senders) t.join();
  return {(StatusKiB(pid, "VmHWM") - before) / 1024, outcomes.front(), answers.front()};
}

void Memory(const std::string& probe_program) {
  std::printf("\npeak resident memory of the transport process above its idle size\n");
  std::printf("  %-44s %10s %10s %8s  %s\n", "input", "input MiB", "peak MiB", "ratio", "answer");
  const std::string numbers60 = NumbersCall(30'000'000);
  const std::string under_limit = NumbersCall((zant::HttpServerOptions{}.BodyLimit - 200) / 2);
  auto row = [](const char* what, double input_mib, const Peak& p) {
    std::printf("  %-44s %10.1f %10.1f %8.2f  %s\n", what, input_mib, p.GrowthMiB, p.GrowthMiB / input_mib,
                p.Outcome.c_str());
  };
  row("60 MB body of 30M numbers, no-param method", numbers60.size() / kMiB, PeakFor(probe_program, {numbers60}));
  row("the same, three at once", 3 * numbers60.size() / kMiB,
      PeakFor(probe_program, {numbers60, numbers60, numbers60}));
  row("numbers just under the body limit", under_limit.size() / kMiB, PeakFor(probe_program, {under_limit}));

  constexpr int kRows = 2'000'000;
  const std::string rows_call = R"({"jsonrpc":"2.0","id":1,"method":"Rows","params":[)" + std::to_string(kRows) + "]}";
  const std::string count_call =
      R"({"jsonrpc":"2.0","id":1,"method":"RowCount","params":[)" + std::to_string(kRows) + "]}";
  const Peak built = PeakFor(probe_program, {count_call});
  const Peak answered = PeakFor(probe_program, {rows_call});
  std::printf("  %-44s %10s %10.1f %8s  (baseline: the rows alone)\n", "2M query rows built, not sent", "",
              built.GrowthMiB, "");
  std::printf("  %-44s %10.1f %10.1f %8.2f  (answer size; %.1f MiB above the rows alone)\n", "2M query rows answered",
              answered.AnswerMiB, answered.GrowthMiB, answered.GrowthMiB / answered.AnswerMiB,
              answered.GrowthMiB - built.GrowthMiB);
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::milliseconds run(static_cast<long>(1000 * (argc > 1 ? std::atof(argv[1]) : 2.0)));
  const std::string probe_program =
      (std::filesystem::absolute(argv[0]).parent_path() / "zant-transport-probe").string();
  Throughput(run);
  IdleConnections(probe_program);
  Memory(probe_program);
  return 0;
}
