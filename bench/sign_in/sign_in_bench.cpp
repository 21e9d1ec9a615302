// The sign-in listener's hot paths, with the targets they must meet:
//   parse_callback_query on a typical 300-byte request line   <= 1 us (CPU time)
//   loopback round trip, connect -> whole response, median    <= 150 us (wall time)
// handle_callback and make_state_token are measured for the record. The program exits 1
// when a target is missed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/targets.h"
#include "os/tcp.h"
#include "sign_in/auth_server.h"
#include "sign_in/callback.h"
#include "sign_in/csrf_state.h"

namespace {

using namespace tovra;
using namespace tovra::sign_in;

const std::string Token = "3f9a0c1be27d4856a1c0ffee00ddba11cafe5e1fdeadbeef0123456789abcdef";

// A request as a browser sends it after a sign-in: the line is 300 bytes, headers follow.
std::string typical_request(const std::string& state) {
  std::string line = "GET /callback?token=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1c2VyLTQyIn0.";
  const std::string tail =
      "&state=" + state + "&email=jane.doe%40example.com&name=Jane%20D%C3%B6e HTTP/1.1";
  line.append(300 - line.size() - tail.size(), 'x');
  line += tail;
  return line + "\r\nHost: 127.0.0.1:17291\r\nUser-Agent: Mozilla/5.0\r\nAccept: text/html\r\n\r\n";
}

void BM_ParseCallbackQuery(benchmark::State& state) {
  const std::string request = typical_request(Token);
  for (auto _ : state) {
    CallbackParams params = parse_callback_query(request);
    benchmark::DoNotOptimize(params);
  }
}
BENCHMARK(BM_ParseCallbackQuery);

void BM_HandleCallback_Refused(benchmark::State& state) {
  const std::string request = typical_request(std::string(64, '0'));
  CsrfState csrf(Token);
  for (auto _ : state) {
    CallbackOutcome outcome = handle_callback(request, csrf);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_HandleCallback_Refused);

// Accepted, so it includes renewing the token from the OS generator.
void BM_HandleCallback_Accepted(benchmark::State& state) {
  const std::string request = typical_request(Token);
  for (auto _ : state) {
    CsrfState csrf(Token);
    CallbackOutcome outcome = handle_callback(request, csrf);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_HandleCallback_Accepted);

void BM_MakeStateToken(benchmark::State& state) {
  for (auto _ : state) {
    std::string token = make_state_token();
    benchmark::DoNotOptimize(token);
  }
}
BENCHMARK(BM_MakeStateToken);

class NoWindows final : public shell::AppHandle {
 public:
  std::optional<shell::WindowRef> find_window(std::string_view /*label*/) const override {
    return shell::WindowRef{"main"};
  }
  Status navigate(const shell::WindowRef& /*window*/, std::string_view /*url*/) override {
    return {};
  }
};

// One accepted sign-in callback from connect to the last byte of the 200 response,
// the hand-off included, against the real listener on its own thread.
void BM_LoopbackRoundTrip(benchmark::State& state) {
  auto csrf = std::make_shared<CsrfState>(make_state_token());
  Result<AuthServer> server =
      AuthServer::bind({"https://app.example/app/", 0}, std::make_shared<NoWindows>(), csrf);
  if (!server) {
    state.SkipWithError(server.error().message.c_str());
    return;
  }
  const std::uint16_t port = server->port();
  std::jthread serving(
      [s = std::move(server).value()](std::stop_token stop) mutable { s.serve(stop); });

  std::vector<double> samples_us;
  std::array<std::byte, 4096> buffer{};
  for (auto _ : state) {
    const std::string request = typical_request(csrf->snapshot());
    const auto start = std::chrono::steady_clock::now();
    Result<os::TcpStream> stream = os::connect_loopback(port);
    if (!stream) {
      state.SkipWithError(stream.error().message.c_str());
      break;
    }
    stream->send_all(request);
    std::size_t received = 0;
    while (const std::size_t n = stream->receive_some(buffer)) received += n;
    const auto end = std::chrono::steady_clock::now();
    if (received != SuccessResponse.size()) {
      state.SkipWithError("the listener did not answer 200");
      break;
    }
    samples_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  serving.request_stop();
  (void)os::connect_loopback(port);  // wakes the listener to see the stop request

  if (!samples_us.empty()) {
    std::sort(samples_us.begin(), samples_us.end());
    state.counters["p50_us"] = samples_us[samples_us.size() / 2];
    state.counters["p99_us"] = samples_us[samples_us.size() * 99 / 100];
  }
}
BENCHMARK(BM_LoopbackRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  using tovra::bench::Target;
  return tovra::bench::run_with_targets(
      argc, argv,
      {Target::cpu_ns("BM_ParseCallbackQuery", 1000.0),
       Target::counter_value("BM_LoopbackRoundTrip", "p50_us", 150.0, "us")});
}
