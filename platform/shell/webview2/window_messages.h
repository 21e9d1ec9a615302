#pragma once

// The messages and timers a window of the WebView2 backend posts to itself. Work the engine's
// event handlers decide on (a retry, a prompt, a new engine) runs from the window's own loop,
// never inside the handler: a modal prompt or a new controller inside one would re-enter
// the engine while it is raising the event.

#include <windows.h>

namespace tovra::shell::webview2 {

// WM_TIMER ids; CommitTimer::kId is 1.
inline constexpr UINT_PTR kRetryTimerId = 2;
// On the program's message window: try again to make the engine anew.
inline constexpr UINT_PTR kRecoverTimerId = 3;
// While the "not responding" question shows: whether the engine still repeats its report.
inline constexpr UINT_PTR kHangTimerId = 4;

// Load the page the failure screen stands for, now.
inline constexpr UINT kRetryNow = WM_APP + 0x10;
// Ask the user whether to wait for a page that stopped answering or to reload it.
inline constexpr UINT kAskUnresponsive = WM_APP + 0x11;
// The engine's browser process is gone: make the engine anew in this window.
inline constexpr UINT kRecreateEngine = WM_APP + 0x12;
// To the program's message window: the network may be back.
inline constexpr UINT kNetworkBack = WM_APP + 0x13;
// The page's process ended and the engine has shown its error page: reload the page.
inline constexpr UINT kReloadCrashed = WM_APP + 0x14;
// Show the page's dialog that waits for the user.
inline constexpr UINT kShowPageDialog = WM_APP + 0x20;
// The page has agreed to the window's close: the close-requested listeners decide.
inline constexpr UINT kCloseAgreed = WM_APP + 0x21;

}  // namespace tovra::shell::webview2
