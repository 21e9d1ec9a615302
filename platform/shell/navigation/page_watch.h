#pragma once

// When a window's page is loaded again without anybody asking. Two things can leave a window
// white for good: its page process ends (a crash, or the system ran out of memory), or the
// engine drops a navigation and nothing ever arrives. In both cases the page is loaded once
// more, but never in a loop. The backend reports what its engine saw and does what this says.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tovra::shell {

class PageWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // A page whose process ends again this soon after the last time stays empty.
  static constexpr std::chrono::seconds kCrashLoopWindow{10};
  // A navigation the shell asked for that has not committed this long after is asked for
  // again, once. Generous: a slow server answering late only costs a second request.
  static constexpr std::chrono::seconds kCommitTimeout{8};

  // The page process ended without being asked to. True: load the page again.
  bool reload_after_crash(Clock::time_point now) noexcept;

  // The shell asked the view to load url. Returns the navigation's number, which the
  // backend's commit timer (kCommitTimeout) hands back to commit_overdue.
  std::uint64_t navigation_requested(std::string url);
  // The view committed a load, or showed a load's failure: either way the page is no
  // longer white, and no navigation is pending.
  void settled() noexcept;
  // The commit timer of navigation `number` has run out. The URL to load again when that
  // navigation is still the latest, has not settled and has not been retried yet.
  std::optional<std::string> commit_overdue(std::uint64_t number);
  // The number of the navigation waiting to commit that has not been retried yet; 0: none.
  std::uint64_t pending() const noexcept { return pending_ && !retried_ ? navigations_ : 0; }

 private:
  std::optional<Clock::time_point> last_crash_;
  std::uint64_t navigations_ = 0;
  std::string pending_url_;
  bool pending_ = false;
  bool retried_ = false;
};

}  // namespace tovra::shell
