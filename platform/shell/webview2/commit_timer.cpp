/*
 * Runs one window timer for the latest navigation: start records its number, and expired hands it
 * back when WM_TIMER arrives.
 */
#include "shell/webview2/commit_timer.h"

#include <chrono>

#include "shell/navigation/page_watch.h"

namespace tovra::shell::webview2 {

void CommitTimer::start(HWND window, std::uint64_t navigation) noexcept {
  constexpr auto kDelay =
      std::chrono::duration_cast<std::chrono::milliseconds>(PageWatch::kCommitTimeout);
  navigation_ = navigation;
  ::SetTimer(window, kId, static_cast<UINT>(kDelay.count()), nullptr);
}

void CommitTimer::stop(HWND window) noexcept { ::KillTimer(window, kId); }

std::uint64_t CommitTimer::expired(HWND window) noexcept {
  // A Win32 timer repeats until it is killed; without this WM_TIMER would come again after each
  // delay.
  stop(window);
  return navigation_;
}

}  // namespace tovra::shell::webview2
