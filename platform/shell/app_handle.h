#pragma once

// The narrow, thread-safe face of a running application that code off the UI thread
// (the sign-in listener) uses to reach a window. The window shell implements it; tests
// implement it with a recording fake.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra::shell {

// A window found by its label. It names the window; it does not keep it alive, so a
// window closed in the meantime makes a later navigation fail harmlessly.
struct WindowRef {
  std::string label;
};

class AppHandle {
 public:
  AppHandle() = default;
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;
  virtual ~AppHandle() = default;

  // The web-view window with this label, if one exists now. Callable from any thread.
  virtual std::optional<WindowRef> find_window(std::string_view label) const = 0;

  // Parses url as an absolute URL and asks the window's web view to load it. Callable from
  // any thread: the load itself happens on the UI thread, and this returns once it is
  // queued (or with the error: an unparsable URL, a window that is gone).
  virtual Status navigate(const WindowRef& window, std::string_view url) = 0;
};

}  // namespace tovra::shell
