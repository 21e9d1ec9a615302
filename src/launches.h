#pragma once

// The program's one way out to the system's handlers. Every address it hands on (the
// opener's open_url, open_in_browser, a page's mail or telephone address, a window.open of
// the web app) passes one bound and starts on one worker thread, in the order it came, never
// on the UI thread. A page that asks again and again, in a loop or a flood of calls, starts a
// few handlers and is refused the rest, instead of hundreds of processes and threads.

#include <functional>
#include <string>
#include <string_view>

namespace tovra::launches {

// Five launches at once, then two a second.
inline constexpr double kLaunchesPerSecond = 2;
inline constexpr double kLaunchBurst = 5;

// The text a page's call gets when the bound refuses its launch of url.
std::string too_many_text(std::string_view url);

// Runs job, the start of one launch, on the program's launch worker after the launches
// before it, when the bound lets it through; false, with nothing run, when not.
bool launch(std::function<void()> job);

}  // namespace tovra::launches
