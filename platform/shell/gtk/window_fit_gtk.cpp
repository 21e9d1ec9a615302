/*
 * Gathers what GDK knows about the monitor and the window's frame for the fitting calculation,
 * which fit_window does. fit_to_monitor supplies the work area and the configured sizes, while
 * frame_extents reads the frame that can be passed to it on a later call.
 */
#include "shell/gtk/window_fit_gtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

namespace tovra::shell::gtk {

WindowFit fit_to_monitor(const WindowConfig& config, FrameExtents frame) {
  // Stays default-constructed when there is no display or no monitor, and is passed on like that.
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
                               config.min_height.value_or(0), work, frame, config.center});
}

std::optional<FrameExtents> frame_extents(GdkWindow* window) {
  GdkAtom type = nullptr;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(window, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                        gdk_atom_intern_static_string("CARDINAL"), 0, 16, FALSE, &type, &format,
                        &length, &data)) {
    return std::nullopt;
  }
  // Four 32-bit values (16 bytes asked for), which come as C longs: left, right, top, bottom.
  std::optional<FrameExtents> frame;
  // length counts bytes, so where a long has 8 bytes, four values take 32, although 16 were asked
  // for.
  if (format == 32 && length >= static_cast<gint>(4 * sizeof(long))) {
    const int scale = std::max(1, gdk_window_get_scale_factor(window));
    long sides[4] = {};
    std::memcpy(sides, data, sizeof sides);
    auto logical = [scale](long pixels) {
      // Clamping keeps the result within int; adding scale - 1 rounds up, so 37 pixels at scale 2
      // become 19.
      return static_cast<int>((std::clamp(pixels, 0L, 10000L) + scale - 1) / scale);
    };
    frame =
        FrameExtents{logical(sides[0]), logical(sides[1]), logical(sides[2]), logical(sides[3])};
    if (frame->left + frame->right + frame->top + frame->bottom == 0) frame.reset();
  }
  // Also reached when the format or length was unsuitable, as the data still has to be freed then.
  g_free(data);
  return frame;
}

}  // namespace tovra::shell::gtk
