#pragma once

// Some fragment keys hand the web app values that only the program may give it: a sign-in,
// or the state token a sign-in is checked against. A page that could navigate to an address
// carrying them (a plain link in the web app's own content, say) could sign the user into
// another account or plant a wrong state, so only the program's own loads may carry them.

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::shell {

// Whether the fragment of url (the text after its first "#") holds one of keys, read the way
// the web app reads it: application/x-www-form-urlencoded pairs split on "&", a name is the
// text before the pair's first "=" (the whole pair without one), "+" is a space and percent
// escapes are decoded; a leading "?" is dropped, as URLSearchParams does.
bool fragment_has_key(std::string_view url, std::span<const std::string> keys);

// One navigation as the web engine reports it, before it is made.
struct NavigationRequest {
  std::string_view url;
  // The server's redirect of a navigation already under way.
  bool redirect = false;
  // A request for a new window, which leaves the view's own page as it is.
  bool new_window = false;
  // A reload, or a move through the view's session history. It may bring reserved keys only
  // back to the latest address with reserved keys the program itself loaded: a page can
  // leave a forged address in the history (moves within the document) and have it loaded
  // later as a history load, and an older hand-off's keys are spent.
  bool history = false;
};

enum class NavigationVerdict { Allow, Refuse };

// The navigations of one web view. The program announces each load it asks for; a
// navigation whose fragment holds a reserved key is let through only when it is such a
// load, or a server redirect inside one that keeps the same fragment (a redirect inherits
// the fragment of the address it came from).
class HandOffGuard {
 public:
  explicit HandOffGuard(std::vector<std::string> reserved_keys);

  // The program is about to load url in this view.
  void expect(std::string url);
  NavigationVerdict decide(const NavigationRequest& request);
  // Whether url's fragment holds one of the reserved keys.
  bool carries_reserved_key(std::string_view url) const { return fragment_has_key(url, keys_); }
  // The view's navigation under way has committed or failed: its redirects are over.
  void settled() noexcept { under_way_.reset(); }

 private:
  // Loads announced but not yet seen; a load the engine drops without asking stays here
  // until newer ones push it out.
  static constexpr std::size_t kMaxExpected = 8;

  std::vector<std::string> keys_;
  std::deque<std::string> expected_;
  // The latest address with reserved keys the program loaded: the one a reload or a history
  // load may bring them back to.
  std::optional<std::string> latest_hand_off_;
  // The fragment of the program's own navigation (or a reload of one) while it is under way.
  std::optional<std::string> under_way_;
};

}  // namespace tovra::shell
