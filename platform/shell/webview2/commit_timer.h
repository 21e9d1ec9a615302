#pragma once

// The Win32 side of the page watch (see page_watch.h): a timer on the window that runs out
// when a navigation the shell asked for has not committed in PageWatch::kCommitTimeout.

#include <cstdint>

#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

class CommitTimer {
 public:
  // Windows posts WM_TIMER with this id to the window when the timer runs out.
  static constexpr UINT_PTR kId = 1;

  // Starts the timer for the navigation numbered `navigation`, replacing a running one:
  // only the latest navigation is watched.
  void start(HWND window, std::uint64_t navigation) noexcept;
  void stop(HWND window) noexcept;
  // The timer ran out (WM_TIMER with kId). It runs out once; the navigation it watched.
  std::uint64_t expired(HWND window) noexcept;

 private:
  std::uint64_t navigation_ = 0;
};

}  // namespace tovra::shell::webview2
