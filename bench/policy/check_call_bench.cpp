// Cost of deciding one page call with the shipped policy, as the bridge does it for every
// call: classify the calling page, then check the call. Targets: a page of the web app
// (Local) within 100 ns, a page of another origin (Remote, so the grant's URL pattern is
// tested) within 2 us. The program exits non-zero when a target is missed.

#include <benchmark/benchmark.h>

#include <string>

#include "common/targets.h"
#include "config/command_policy_builder.h"
#include "config/web_app_config.h"
#include "shell/policy/command_policy.h"

namespace {

using namespace tovra;

const shell::CommandPolicy& policy() {
  static const shell::CommandPolicy p = *config::build_command_policy();
  return p;
}

const shell::LocalPages& local_pages() {
  static const shell::LocalPages l =
      *shell::LocalPages::create(config::kWebAppBase, std::string(shell::kPackagedAssetHost), {});
  return l;
}

// check_call alone, for a page already classified.
void BM_CheckCall_LocalPage(benchmark::State& state) {
  const auto page = shell::classify_page(config::kWebAppBase, local_pages());
  for (auto _ : state) {
    auto decision = policy().check_call("plugin:window|title", "main", "main", page);
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_CheckCall_LocalPage);

void BM_CheckCall_RemotePage(benchmark::State& state) {
  const auto page = shell::classify_page("https://127.0.0.2/app/index.html?x=1#y", local_pages());
  for (auto _ : state) {
    auto decision = policy().check_call("plugin:window|title", "main", "main", page);
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_CheckCall_RemotePage);

// The whole decision per call: classify the page's URL, then check.
void BM_ClassifyAndCheck_LocalPage(benchmark::State& state) {
  const std::string url = std::string(config::kWebAppBase) + "chat/42?tab=1#m";
  for (auto _ : state) {
    auto decision = policy().check_call("plugin:window|title", "main", "main",
                                        shell::classify_page(url, local_pages()));
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_ClassifyAndCheck_LocalPage);

void BM_ClassifyAndCheck_RemotePage(benchmark::State& state) {
  const std::string url = "https://127.0.0.2/app/index.html?x=1#y";
  for (auto _ : state) {
    auto decision = policy().check_call("plugin:window|title", "main", "main",
                                        shell::classify_page(url, local_pages()));
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_ClassifyAndCheck_RemotePage);

}  // namespace

int main(int argc, char** argv) {
  using tovra::bench::Target;
  return tovra::bench::run_with_targets(argc, argv,
                                        {Target::cpu_ns("BM_CheckCall_LocalPage", 100.0),
                                         Target::cpu_ns("BM_CheckCall_RemotePage", 2000.0)});
}
