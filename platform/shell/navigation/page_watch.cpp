/*
 * Gives each trouble one more load: a crash is judged by the time since the last one, a missing
 * commit by its navigation's number.
 */
#include "shell/navigation/page_watch.h"

#include <utility>

namespace tovra::shell {

bool PageWatch::reload_after_crash(Clock::time_point now) noexcept {
  const bool again = last_crash_ && now - *last_crash_ < kCrashLoopWindow;
  // Stored even when the answer is no: crashes at 0, 8 and 16 seconds reload only after the first.
  last_crash_ = now;
  return !again;
}

std::uint64_t PageWatch::navigation_requested(std::string url) {
  pending_url_ = std::move(url);
  pending_ = true;
  retried_ = false;
  return ++navigations_;
}

void PageWatch::settled() noexcept { pending_ = false; }

std::optional<std::string> PageWatch::commit_overdue(std::uint64_t number) {
  if (number != navigations_ || !pending_ || retried_) return std::nullopt;
  retried_ = true;
  return pending_url_;
}

}  // namespace tovra::shell
