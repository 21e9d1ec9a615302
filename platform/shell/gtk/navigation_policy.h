#pragma once

// The web view's navigation decisions: the hand-off guard (hand_off_guard.h) and the
// unserved hosts (unserved_hosts.h), wired to WebKitGTK's decide-policy.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace tovra::shell::gtk {

// Decides every navigation of view from now on, in every frame, new-window requests
// included. The view keeps what this needs for as long as it lives.
void guard_navigations(WebKitWebView* view, std::vector<std::string> reserved_fragment_keys,
                       std::vector<std::string> unserved_hosts);

// Loads url in view as the program's own navigation, which may carry the reserved keys.
void load_program_uri(WebKitWebView* view, const std::string& url);

// Loads view's page again, after its page process has gone, as the program's own load: it
// may carry the reserved keys the program gave the page before.
void reload_program_page(WebKitWebView* view);

}  // namespace tovra::shell::gtk
