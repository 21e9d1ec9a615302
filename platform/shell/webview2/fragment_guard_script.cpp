#include "shell/webview2/fragment_guard_script.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "os/random.h"

namespace tovra::shell::webview2 {
namespace {

// The secret lives only in the closure: the function the page can see compares against a
// variable, so its source text does not give the secret away. The property cannot be
// replaced or removed by the page's scripts, which run after this one.
//
// Only the program's latest load may bring reserved keys, and only while the document is at
// it: once the page has moved on, a move back through the history (a frame's history.go, say)
// into that entry or an older hand-off's is turned back like any forged one, so a spent
// sign-in or state token never reaches the page twice. Another frame can move this page twice
// before the first event is handled, so every event looks at the address as it is now, not
// only at the one the event names. A forged address is turned back to the last one the page
// had without reserved keys, or, when the page has since moved to another path (pushState
// makes no event), to where it is now without the fragment.
constexpr std::string_view kScript = R"JS((function (keys, secret) {
  var latest = null;
  var reached = false;
  function reserved(url) {
    var params = new URLSearchParams(new URL(url).hash.slice(1));
    return keys.some(function (key) { return params.has(key); });
  }
  function forged(url) { return reserved(url) && url !== latest; }
  function seen(url) {
    if (latest === null) return;
    if (url === latest) reached = true;
    else if (reached) latest = null;
  }
  function withoutFragment(url) { return url.split("#")[0]; }
  Object.defineProperty(window, "__tovraFragmentGuard", { value: function (token, url) {
    if (token !== secret || !secret) return;
    latest = String(url);
    reached = false;
  } });
  var clean = reserved(location.href) ? withoutFragment(location.href) : location.href;
  function check(event, named) {
    var now = location.href;
    seen(now);
    if (!forged(now) && !(named && forged(named))) {
      if (!reserved(now)) clean = now;
      return;
    }
    event.stopImmediatePropagation();
    if (!forged(now)) return;
    var back = withoutFragment(clean) === withoutFragment(now) ? clean : withoutFragment(now);
    history.replaceState(history.state, "", back);
  }
  window.addEventListener("hashchange", function (event) { check(event, event.newURL); }, true);
  window.addEventListener("popstate", function (event) { check(event, null); }, true);
}))JS";

std::string make_secret() {
  std::array<std::byte, 16> bytes{};
  if (!os::fill_random(bytes)) return {};
  std::string hex;
  for (std::byte b : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(b));
    hex += pair;
  }
  return hex;
}

}  // namespace

FragmentGuardScript::FragmentGuardScript(std::vector<std::string> reserved_keys)
    : secret_(make_secret()) {
  script_ = std::string(kScript) + "(" + nlohmann::json(std::move(reserved_keys)).dump() + ", " +
            nlohmann::json(secret_).dump() + ");";
}

std::string FragmentGuardScript::announcement(std::string_view url) const {
  return "window.__tovraFragmentGuard(" + nlohmann::json(secret_).dump() + ", " +
         nlohmann::json(std::string(url)).dump() + ");";
}

}  // namespace tovra::shell::webview2
