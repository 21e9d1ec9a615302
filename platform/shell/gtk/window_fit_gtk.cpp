#include "shell/gtk/window_fit_gtk.h"

#include <gtk/gtk.h>

namespace tovra::shell::gtk {

WindowFit fit_to_monitor(const WindowConfig& config) {
  FitRect work;
  if (GdkDisplay* display = gdk_display_get_default()) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A bare X server names no primary monitor: the first one stands in for it.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) {
      monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      work = FitRect{area.x, area.y, area.width, area.height};
    }
  }
  return fit_window(FitRequest{config.width, config.height, config.min_width.value_or(0),
                               config.min_height.value_or(0), work, FrameExtents{}, config.center});
}

}  // namespace tovra::shell::gtk
