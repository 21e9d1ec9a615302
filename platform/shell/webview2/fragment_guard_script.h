#pragma once

// The in-page half of the hand-off guard (see hand_off_guard.h). A move within the document
// (location.hash, history.pushState) raises no NavigationStarting, so the shell cannot refuse
// it before the page sees it; this script, run first in every document, stops the page's own
// hashchange and popstate listeners from hearing an address with a reserved fragment key the
// program did not announce, and puts the previous address back. SourceChanged in the backend
// checks the same after the fact. WebView2 has no script world of the app's own, so the
// program's announcements need a secret only the program knows.

#include <string>
#include <string_view>
#include <vector>

namespace tovra::shell::webview2 {

class FragmentGuardScript {
 public:
  // A fresh secret for one view; empty secret (no random bytes) leaves the script inert for
  // announcements, so the program's own same-document loads with reserved keys rely on the
  // backend's check.
  explicit FragmentGuardScript(std::vector<std::string> reserved_keys);

  // To add with AddScriptToExecuteOnDocumentCreated before any other script.
  const std::string& script() const noexcept { return script_; }
  // To run with ExecuteScript before the program moves the page to url within its document.
  std::string announcement(std::string_view url) const;

 private:
  std::string secret_;
  std::string script_;
};

}  // namespace tovra::shell::webview2
