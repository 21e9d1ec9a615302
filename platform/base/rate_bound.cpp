#include "base/rate_bound.h"

#include <algorithm>

namespace tovra {

bool RateBound::take(Clock::time_point now) noexcept {
  if (started_ && now > last_) {
    const std::chrono::duration<double> elapsed = now - last_;
    tokens_ = std::min(burst_, tokens_ + elapsed.count() * per_second_);
  }
  if (!started_ || now > last_) last_ = now;
  started_ = true;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

}  // namespace tovra
