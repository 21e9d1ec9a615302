// The one bound every hand-off to the system's handlers passes.

#include <gtest/gtest.h>

#include <chrono>

#include "launches.h"

namespace tovra::launches {
namespace {

using std::chrono::milliseconds;

TEST(LaunchGate, ABurstThenOneEachIntervalAndNoCreditSavedBeyondTheBurst) {
  LaunchGate gate(LaunchBound{3, milliseconds(500)});
  const LaunchGate::TimePoint t0 = std::chrono::steady_clock::now();
  struct Step {
    milliseconds at;
    bool admitted;
  };
  const Step steps[] = {
      {milliseconds(0), true},
      {milliseconds(0), true},
      {milliseconds(0), true},
      {milliseconds(0), false},
      {milliseconds(499), false},
      {milliseconds(500), true},
      {milliseconds(500), false},
      {milliseconds(999), false},
      {milliseconds(1000), true},
      // A long quiet spell fills the burst again, and no more than the burst.
      {milliseconds(60000), true},
      {milliseconds(60000), true},
      {milliseconds(60000), true},
      {milliseconds(60000), false},
  };
  int row = 0;
  for (const Step& step : steps) {
    EXPECT_EQ(gate.admit(t0 + step.at), step.admitted)
        << "row " << row << " at " << step.at.count();
    ++row;
  }
}

TEST(LaunchGate, TheProgramsBoundIsAFewPerSecond) {
  LaunchGate gate(kLaunchBound);
  const LaunchGate::TimePoint t0 = std::chrono::steady_clock::now();
  int admitted = 0;
  // A page's loop of 1,000 requests over ten seconds.
  for (int i = 0; i < 1000; ++i) admitted += gate.admit(t0 + milliseconds(10 * i)) ? 1 : 0;
  EXPECT_GE(admitted, 10);
  EXPECT_LE(admitted, 30);
}

}  // namespace
}  // namespace tovra::launches
