#pragma once

// The one reporter and target check of the benchmark programs: each program lists its
// targets, runs its benchmarks through run_with_targets, and exits 1 when a target is
// missed.

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovra::bench {

// What a benchmark must stay within. Without a counter, the CPU time per iteration in
// nanoseconds: the machines that run this are shared, and waiting for a core is not our
// code's cost. With a counter, that counter's value, in `unit`.
struct Target {
  std::string benchmark;  // the benchmark's function name, e.g. "BM_ParseTypicalAppUrl"
  double limit = 0;
  std::string counter;
  std::string unit;

  static Target cpu_ns(std::string benchmark, double limit) {
    return {std::move(benchmark), limit, "", "ns"};
  }
  static Target counter_value(std::string benchmark, std::string counter, double limit,
                              std::string unit) {
    return {std::move(benchmark), limit, std::move(counter), std::move(unit)};
  }
};

// Prints as the console reporter does and keeps, per benchmark function, the median of
// the repetitions (with --benchmark_repetitions, also when only aggregates are reported)
// or else its single run.
class TargetReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;

  // The measured value of a target, or nothing when its benchmark did not run (filtered
  // out on the command line, or failed).
  std::optional<double> measured(const Target& target) const;

 private:
  struct Measurement {
    double cpu_ns = 0;
    std::map<std::string, double> counters;
    bool median = false;
  };
  std::map<std::string, Measurement> measurements_;
};

// Prints one line per target that was measured; returns the number of targets missed.
int check_targets(const TargetReporter& reporter, const std::vector<Target>& targets);

// Runs the benchmarks selected on the command line and checks the targets: the process's
// exit status, 0 when every measured target is met.
int run_with_targets(int argc, char** argv, std::initializer_list<Target> targets);

}  // namespace tovra::bench
