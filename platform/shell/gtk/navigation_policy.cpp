/*
 * Ties a web view's navigation signals to a policy kept on that view: a hand-off guard and a list
 * of unserved hosts. Navigations and new-window requests are put to the policy before they go
 * ahead, and the guard is told when a load commits or fails. The two loading functions announce
 * their address to the guard before they start the load, which has an effect if guard_navigations
 * ran on the view earlier; otherwise they just load.
 */
#include "shell/gtk/navigation_policy.h"

#include <memory>
#include <utility>

#include "shell/gtk/boxed.h"
#include "shell/gtk/page_messages.h"
#include "shell/navigation/asset_origin.h"
#include "shell/navigation/hand_off_guard.h"

namespace tovra::shell::gtk {
namespace {

constexpr const char* kKey = "tovra-navigation-policy";

// The view owns this through its object data, and the signal handlers borrow it as a raw pointer.
struct ViewPolicy {
  HandOffGuard guard;
  std::vector<std::string> unserved;
};

// Null for a view that guard_navigations has not set up, so callers check.
ViewPolicy* policy_of(WebKitWebView* view) {
  return static_cast<ViewPolicy*>(g_object_get_data(G_OBJECT(view), kKey));
}

// FALSE passes the decision on to other handlers and then WebKit's default; TRUE, after the
// ignore, ends it here. Response decisions go straight through.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) noexcept {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* policy = static_cast<ViewPolicy*>(data);
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return FALSE;
  bool refuse = false;
  try {
    const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    const NavigationRequest request{uri, webkit_navigation_action_is_redirect(action) != FALSE,
                                    type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                                    kind == WEBKIT_NAVIGATION_TYPE_RELOAD ||
                                        kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD ||
                                        kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED};
    // An unserved host is refused first, and the guard is then not asked about that request.
    refuse = is_unserved_url(uri, policy->unserved) ||
             policy->guard.decide(request) == NavigationVerdict::Refuse;
  } catch (...) {
    refuse = true;  // out of memory: when in doubt, the page does not navigate
  }
  if (!refuse) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<ViewPolicy*>(data)->guard.settled();
}

// A load that fails before it commits gets no settling from on_load_changed, so it is settled
// here. FALSE keeps WebKit's own error handling.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) noexcept {
  static_cast<ViewPolicy*>(data)->guard.settled();
  return FALSE;
}

}  // namespace

// Meant to run once per view: the data slot holds one policy, and replacing it frees the policy
// that the earlier handlers still point to.
void guard_navigations(WebKitWebView* view, std::vector<std::string> reserved_fragment_keys,
                       std::vector<std::string> unserved_hosts) {
  auto policy = std::make_unique<ViewPolicy>(
      ViewPolicy{HandOffGuard(std::move(reserved_fragment_keys)), std::move(unserved_hosts)});
  ViewPolicy* data = policy.get();
  g_object_set_data_full(G_OBJECT(view), kKey, policy.release(), &destroy_boxed<ViewPolicy>);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), data);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), data);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), data);
}

void load_program_uri(WebKitWebView* view, const std::string& url) {
  if (ViewPolicy* policy = policy_of(view)) {
    policy->guard.expect(url);
    // The page process decides navigations within the document itself; it hears of the
    // load before the load reaches it (see fragment_guard.h).
    webkit_web_view_send_message_to_page(
        view, webkit_user_message_new(kProgramLoadMessage, g_variant_new_string(url.c_str())),
        nullptr, nullptr, nullptr);
  }
  webkit_web_view_load_uri(view, url.c_str());
}

void reload_program_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  ViewPolicy* policy = policy_of(view);
  if (uri && policy) {
    try {
      policy->guard.expect(uri);
    } catch (...) {
      // Out of memory: the reload goes unannounced, and a page with a reserved key stays empty.
    }
  }
  webkit_web_view_reload(view);
}

}  // namespace tovra::shell::gtk
