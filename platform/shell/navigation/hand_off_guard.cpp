#include "shell/navigation/hand_off_guard.h"

#include <algorithm>
#include <utility>

#include "url/percent_encoding.h"

namespace tovra::shell {
namespace {

std::optional<std::string_view> fragment_of(std::string_view url) {
  // In a serialised URL a "#" stands only where the fragment begins: one anywhere else is
  // percent-encoded.
  const std::size_t hash = url.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  return url.substr(hash + 1);
}

std::string form_name(std::string_view pair) {
  std::string name(pair.substr(0, pair.find('=')));
  std::replace(name.begin(), name.end(), '+', ' ');
  return url::percent_decode(name);
}

}  // namespace

bool fragment_has_key(std::string_view url, std::span<const std::string> keys) {
  std::optional<std::string_view> fragment = fragment_of(url);
  if (!fragment) return false;
  std::string_view rest = *fragment;
  if (rest.starts_with('?')) rest.remove_prefix(1);
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    if (!pair.empty()) {
      const std::string name = form_name(pair);
      if (std::find(keys.begin(), keys.end(), name) != keys.end()) return true;
    }
    if (amp == std::string_view::npos) return false;
    rest.remove_prefix(amp + 1);
  }
}

HandOffGuard::HandOffGuard(std::vector<std::string> reserved_keys)
    : keys_(std::move(reserved_keys)) {}

void HandOffGuard::expect(std::string url) {
  if (expected_.size() == kMaxExpected) expected_.pop_front();
  if (fragment_has_key(url, keys_)) latest_hand_off_ = url;
  expected_.push_back(std::move(url));
}

NavigationVerdict HandOffGuard::decide(const NavigationRequest& request) {
  const bool reserved = fragment_has_key(request.url, keys_);
  if (request.new_window) {
    return reserved ? NavigationVerdict::Refuse : NavigationVerdict::Allow;
  }
  if (request.redirect) {
    if (!reserved) return NavigationVerdict::Allow;
    const std::optional<std::string_view> fragment = fragment_of(request.url);
    return under_way_ && fragment == *under_way_ ? NavigationVerdict::Allow
                                                 : NavigationVerdict::Refuse;
  }
  if (request.history && reserved && request.url != latest_hand_off_) {
    return NavigationVerdict::Refuse;
  }
  auto announced = std::find(expected_.begin(), expected_.end(), request.url);
  if (request.history || announced != expected_.end()) {
    // Loads announced before this one were replaced by it.
    if (announced != expected_.end()) expected_.erase(expected_.begin(), announced + 1);
    under_way_.reset();
    if (reserved) under_way_ = std::string(fragment_of(request.url).value_or(""));
    return NavigationVerdict::Allow;
  }
  // A page's navigation leaves the fragment of the program's navigation in place until the
  // view commits: the engine does not say which frame navigates, and a frame's navigation
  // must not cut the program's redirects short. Only a server that knows the fragment, which
  // the program made, could use it.
  return reserved ? NavigationVerdict::Refuse : NavigationVerdict::Allow;
}

}  // namespace tovra::shell
