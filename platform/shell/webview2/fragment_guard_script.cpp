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
constexpr std::string_view kScript = R"JS((function (keys, secret) {
  var announced = [];
  function forged(url) {
    var params = new URLSearchParams(new URL(url).hash.slice(1));
    return keys.some(function (key) { return params.has(key); }) && announced.indexOf(url) < 0;
  }
  Object.defineProperty(window, "__tovraFragmentGuard", { value: function (token, url) {
    if (token !== secret || !secret) return;
    announced.push(url);
    if (announced.length > 8) announced.shift();
  } });
  // The last address the page had that brought nothing forged: where a forged one is turned
  // back to. Another frame can move this page twice before the first event is handled, so
  // every event looks at the address as it is now, not only at the one the event names.
  var clean = forged(location.href) ? location.href.split("#")[0] : location.href;
  function check(event, named) {
    if (!forged(location.href) && !(named && forged(named))) {
      clean = location.href;
      return;
    }
    event.stopImmediatePropagation();
    if (forged(location.href)) history.replaceState(history.state, "", clean);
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
