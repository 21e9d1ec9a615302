#pragma once

// A new window's size and place on the primary monitor's work area (window_fit.h), in GTK's
// logical pixels.

#include "shell/app_context.h"
#include "shell/window_fit.h"

namespace tovra::shell::gtk {

// The frame a window manager adds is not known before the window shows; the manager keeps
// it on the screen itself.
WindowFit fit_to_monitor(const WindowConfig& config);

}  // namespace tovra::shell::gtk
