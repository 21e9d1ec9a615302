// Benchmarks of the URL layer's hot paths, with the targets they must meet:
//   parse of a typical app URL           <= 300 ns
//   the shipped remote pattern's test    <= 1 us
//   a 1 MiB URL through the policy test  <= 10 ms (the parse included)
// The program fails (exit status 1) when a median misses its target.

#include <benchmark/benchmark.h>

#include <string>

#include "common/targets.h"
#include "url/glob.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace {

using tovra::url::Url;
using tovra::url::UrlPattern;

const std::string kAppUrl =
    "https://tovra.ai/app/index.html?tab=chat#csrf_state="
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

UrlPattern remote_pattern() {
  auto init = UrlPattern::parse_constructor_string("https://tovra.ai/*");
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  return std::move(UrlPattern::compile(*init)).value();
}

void BM_ParseTypicalAppUrl(benchmark::State& state) {
  for (auto _ : state) {
    auto url = Url::parse(kAppUrl);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseTypicalAppUrl);

void BM_HrefTypicalAppUrl(benchmark::State& state) {
  const Url url = std::move(Url::parse(kAppUrl)).value();
  for (auto _ : state) benchmark::DoNotOptimize(url.href());
}
BENCHMARK(BM_HrefTypicalAppUrl);

void BM_RemotePatternTest(benchmark::State& state) {
  const UrlPattern pattern = remote_pattern();
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(kAppUrl));
}
BENCHMARK(BM_RemotePatternTest);

void BM_RemotePatternTestForeignHost(benchmark::State& state) {
  const UrlPattern pattern = remote_pattern();
  const std::string foreign = "https://tovra.ai.evil.example/app/index.html?x=1#y";
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(foreign));
}
BENCHMARK(BM_RemotePatternTestForeignHost);

void BM_RemotePatternTest1MiB(benchmark::State& state) {
  const UrlPattern pattern = remote_pattern();
  const std::string big = "https://tovra.ai/" + std::string(1 << 20, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(big));
}
BENCHMARK(BM_RemotePatternTest1MiB)->Unit(benchmark::kMillisecond);

void BM_Parse1MiBWithEncoding(benchmark::State& state) {
  std::string big = "https://tovra.ai/";
  while (big.size() < (1u << 20)) big += "a b/\xC3\xA9?";
  for (auto _ : state) benchmark::DoNotOptimize(Url::parse(big));
}
BENCHMARK(BM_Parse1MiBWithEncoding)->Unit(benchmark::kMillisecond);

void BM_GroupPatternExec(benchmark::State& state) {
  const UrlPattern pattern =
      std::move(UrlPattern::compile("https://:sub.example.com/books/:id(\\d+)/*")).value();
  for (auto _ : state)
    benchmark::DoNotOptimize(pattern.exec("https://shop.example.com/books/42/chapter/1"));
}
BENCHMARK(BM_GroupPatternExec);

void BM_GroupPatternHostile64KiB(benchmark::State& state) {
  const UrlPattern pattern =
      std::move(UrlPattern::compile("https://example.com/((?:a|aa)*(?:a*)*)b")).value();
  const std::string hostile = "https://example.com/" + std::string(1 << 16, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(pattern.test(hostile));
}
BENCHMARK(BM_GroupPatternHostile64KiB)->Unit(benchmark::kMillisecond);

void BM_GlobScope(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tovra::url::glob_match("https://*", kAppUrl));
}
BENCHMARK(BM_GlobScope);

}  // namespace

int main(int argc, char** argv) {
  using tovra::bench::Target;
  return tovra::bench::run_with_targets(
      argc, argv,
      {Target::cpu_ns("BM_ParseTypicalAppUrl", 300), Target::cpu_ns("BM_RemotePatternTest", 1000),
       Target::cpu_ns("BM_RemotePatternTest1MiB", 10e6)});
}
