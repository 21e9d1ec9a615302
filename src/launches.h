#pragma once

// The program's one way out to the system's handlers. Every address it hands on (the
// opener's open_url, open_in_browser, a page's mail or telephone address, a window.open of
// the web app) passes one bound and starts on one worker thread, in the order it came, never
// on the UI thread. A page that asks again and again, in a loop or a flood of calls, starts a
// few handlers and is refused the rest, instead of hundreds of processes and threads.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace tovra::launches {

// A burst of launches at once, then one more each interval.
struct LaunchBound {
  int burst;
  std::chrono::steady_clock::duration interval;
};
inline constexpr LaunchBound kLaunchBound{5, std::chrono::milliseconds(500)};

// Counts launches against a bound: each launch takes one interval of credit, and at most
// burst intervals of credit are held. Thread-safe.
class LaunchGate {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit LaunchGate(LaunchBound bound) : bound_(bound) {}

  // Whether one more launch may start at now; takes its share of the bound when it may.
  bool admit(TimePoint now);

 private:
  LaunchBound bound_;
  std::mutex mutex_;
  // When the launches let through so far have used up their share of the bound.
  TimePoint spent_until_{};
};

// The text a page's call gets when the bound refuses its launch of url.
std::string too_many_text(std::string_view url);

// Runs job, the start of one launch, on the program's launch worker after the launches
// before it, when the program's gate lets it through; false, with nothing run, when not.
bool launch(std::function<void()> job);

}  // namespace tovra::launches
