#pragma once

// Navigations that leave the window on WebKitGTK (navigation/outbound.h): the engine asks in
// decide-policy for links, location changes and target links (whose new window it is
// refused there), and in "create" for window.open (new_windows.h).

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/navigation/outbound.h"

namespace tovra::shell::gtk {

struct OutboundSettings {
  // The web app's origin.
  std::string app_origin;
  // Hands a URL to the system's handler (the opener's scope applies there).
  std::function<void(const std::string& url)> open_outside;
};

// Decides a navigation of view to uri before the page lifecycle does: true when it is
// settled here (refused in the view, perhaps opened outside), false when it is the window's.
// WebKitGTK names no frame for a navigation or a window request, so the top page stands for
// the document that asks; a frame's own window.open is taken away in the web process
// (web_extension.cpp), and a frame's moves to a mail address need a person's action.
bool settle_outbound(WebKitWebView* view, WebKitNavigationAction* action, Opening opening,
                     const OutboundSettings& settings);

}  // namespace tovra::shell::gtk
