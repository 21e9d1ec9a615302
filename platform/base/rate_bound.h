#pragma once

// How often something a page asks for may happen: notifications shown, addresses handed to
// the system's handlers.

#include <chrono>

namespace tovra {

// A token bucket: up to burst events at once, then one every 1/per_second seconds.
class RateBound {
 public:
  using Clock = std::chrono::steady_clock;
  RateBound(double per_second, double burst) noexcept
      : per_second_(per_second), burst_(burst), tokens_(burst) {}

  // Whether one more event may happen at now; if so it is counted.
  bool take(Clock::time_point now) noexcept;

 private:
  double per_second_;
  double burst_;
  double tokens_;
  Clock::time_point last_{};
  bool started_ = false;
};

}  // namespace tovra
