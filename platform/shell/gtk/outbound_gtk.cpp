#include "shell/gtk/outbound_gtk.h"

namespace tovra::shell::gtk {
namespace {

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) noexcept {
  const auto* settings = static_cast<const OutboundSettings*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  try {
    // A link's new window is refused in decide-policy before it gets here.
    const bool link =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (uri) {
      settle_outbound(view, action,
                      link ? Opening::NewWindowFromLink : Opening::NewWindowFromScript, *settings);
    }
  } catch (...) {
    // Out of memory: nothing opens.
  }
  return nullptr;  // no second view, ever
}

}  // namespace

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
  if (where == Outbound::Window) return false;
  if (where == Outbound::System && settings.open_outside) settings.open_outside(uri);
  return true;
}

void refuse_new_views(WebKitWebView* view, const OutboundSettings* settings) {
  g_signal_connect(view, "create", G_CALLBACK(&on_create), const_cast<OutboundSettings*>(settings));
}

}  // namespace tovra::shell::gtk
