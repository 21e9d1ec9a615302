/*
 * Puts a WebKitGTK navigation as a question to the shared outbound rule and carries out the
 * answer, keeping no state between calls.
 */
#include "shell/gtk/outbound_gtk.h"

namespace tovra::shell::gtk {
bool settle_outbound(WebKitWebView* view, WebKitNavigationAction* action, Opening opening,
                     const OutboundSettings& settings) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return false;
  const char* page = webkit_web_view_get_uri(view);
  const Activation activation = webkit_navigation_action_is_user_gesture(action)
                                    ? Activation::ByPerson
                                    : Activation::ByScript;
  const Outbound where = route_outbound(OutboundRequest{uri, page ? page : "", opening, activation},
                                        settings.app_origin);
  // Only Window leaves the navigation to the caller; any other answer counts as settled, so a
  // System address returns true even when open_outside is empty.
  if (where == Outbound::Window) return false;
  if (where == Outbound::System && settings.open_outside) settings.open_outside(uri);
  return true;
}

}  // namespace tovra::shell::gtk
