#pragma once

// A new window's size and place on the primary monitor's work area (window_fit.h), in GTK's
// logical pixels.

#include <gdk/gdk.h>

#include <optional>

#include "shell/app_context.h"
#include "shell/window_fit.h"

namespace tovra::shell::gtk {

// The frame a window manager adds is not known before the window shows: a window is fitted
// without it first, and again with it (frame) once the manager has framed it.
WindowFit fit_to_monitor(const WindowConfig& config, FrameExtents frame = {});

// The frame the window manager has put around window, in logical pixels rounded up (a
// one-pixel border at 200 % still takes room); nothing until the manager has said
// (_NET_FRAME_EXTENTS), or when it draws none.
std::optional<FrameExtents> frame_extents(GdkWindow* window);

}  // namespace tovra::shell::gtk
