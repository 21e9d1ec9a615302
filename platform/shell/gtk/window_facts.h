#pragma once

// The window group's facts of one GTK window, each read alone from what GTK already holds:
// the size GTK allocated, the state the window manager last reported, the place of the last
// configure event. None of them asks the X server.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/groups/window_natives.h"

namespace tovra::shell::gtk {

// Where the window manager last put a toplevel, from its configure events, in logical pixels:
// the client area's top-left corner on the screen and the frame around it.
struct Placement {
  bool known = false;
  int x = 0;
  int y = 0;
  GdkRectangle frame{};
};

// Records a configure event of the toplevel. The frame is read here, once per move or resize
// (an X round trip), so that the getters need none.
void note_configure(Placement& placement, GtkWidget* toplevel, const GdkEventConfigure& event);

// What a window adds to its widgets: the settings GTK does not keep.
struct WindowFacts {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  const Placement* placement = nullptr;
  bool maximizable = true;
  bool minimizable = true;
  bool keep_above = false;
};

WindowValue read_field(const WindowFacts& facts, WindowField field);

PhysicalSize physical_size(int width, int height, int scale);

// Dark when the desktop asks applications for their dark variant, or its theme is a dark one
// by name ("Adwaita-dark").
Theme desktop_theme();

}  // namespace tovra::shell::gtk
