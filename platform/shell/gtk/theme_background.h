#pragma once

// The view's background follows the desktop's theme until its first page commits: before the
// page paints, the window shows the theme's own background (dark on a dark desktop), not the
// engine's white. At the commit, before the page's first paint, the engine's default (white)
// comes back, so that a page that sets no background of its own looks as it does in a browser.
// Switching later, once the page has painted, would repaint the whole view and leave the page's
// process holding about 2 MiB more for good.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovra::shell::gtk {

// window holds view; both outlive nothing of this (the handlers go with the view).
void theme_background_until_first_page(GtkWindow* window, WebKitWebView* view);

}  // namespace tovra::shell::gtk
