/*
 * Colours the view once from the window's style, then a load handler that runs until the first
 * commit sets it to white and disconnects itself.
 */
#include "shell/gtk/theme_background.h"

namespace tovra::shell::gtk {
namespace {

// The theme's window background; the theme names it for applications to use.
GdkRGBA theme_background(GtkWindow* window) {
  GdkRGBA color{1, 1, 1, 1};
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window));
  // A theme may not define this name; white is then set afresh, whatever the failed lookup left in
  // color.
  if (!gtk_style_context_lookup_color(style, "theme_bg_color", &color)) color = GdkRGBA{1, 1, 1, 1};
  color.alpha = 1;  // the view is opaque
  return color;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const GdkRGBA white{1, 1, 1, 1};
  webkit_web_view_set_background_color(view, &white);
  // Matches on function and data together, so nullptr here must stay equal to the data given at
  // connect.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&on_load_changed), nullptr);
}

}  // namespace

void theme_background_until_first_page(GtkWindow* window, WebKitWebView* view) {
  // Read once: a theme change before the first commit is not followed.
  const GdkRGBA color = theme_background(window);
  webkit_web_view_set_background_color(view, &color);
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), nullptr);
}

}  // namespace tovra::shell::gtk
