#include "common/targets.h"

#include <cstdio>

namespace tovra::bench {

void TargetReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type != Run::RT_Iteration && !median) continue;
    Measurement& m = measurements_[run.run_name.function_name];
    if (m.median && !median) continue;  // the median of the repetitions decides
    m.median = median;
    m.cpu_ns = run.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
               benchmark::GetTimeUnitMultiplier(run.time_unit);
    m.counters.clear();
    for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
  }
}

std::optional<double> TargetReporter::measured(const Target& target) const {
  const auto it = measurements_.find(target.benchmark);
  if (it == measurements_.end()) return std::nullopt;
  if (target.counter.empty()) return it->second.cpu_ns;
  const auto counter = it->second.counters.find(target.counter);
  if (counter == it->second.counters.end()) return std::nullopt;
  return counter->second;
}

int check_targets(const TargetReporter& reporter, const std::vector<Target>& targets) {
  int missed = 0;
  for (const Target& target : targets) {
    const std::optional<double> value = reporter.measured(target);
    if (!value) continue;
    const bool met = *value <= target.limit;
    const std::string what = target.counter.empty() ? "CPU" : target.counter;
    std::printf("%-32s %12.2f %s %-6s target <= %.0f %s  %s\n", target.benchmark.c_str(), *value,
                target.unit.c_str(), what.c_str(), target.limit, target.unit.c_str(),
                met ? "met" : "MISSED");
    missed += met ? 0 : 1;
  }
  return missed;
}

int run_with_targets(int argc, char** argv, std::initializer_list<Target> targets) {
  benchmark::Initialize(&argc, argv);
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return check_targets(reporter, targets) == 0 ? 0 : 1;
}

}  // namespace tovra::bench
