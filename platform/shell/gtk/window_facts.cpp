/*
 * Answers questions about a GTK window one field at a time, and keeps the record that the position
 * and frame answers draw on. Configure events fill a Placement through note_configure; read_field
 * prefers it once it is known and otherwise asks GDK or the widgets. Positions and sizes are held
 * in logical pixels and multiplied by the scale factor only as they are returned.
 */
#include "shell/gtk/window_facts.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace tovra::shell::gtk {
namespace {

struct GFreeDeleter {
  void operator()(void* p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// The frame as the window manager last placed it; before the first configure event, as the
// server has it now. An unrealized window has no frame: its client area stands for it.
GdkRectangle frame_of(const WindowFacts& facts, GdkWindow* gdk) {
  // The stored frame wins even when a GdkWindow is at hand, which spares a query to the server on
  // each read.
  if (facts.placement && facts.placement->known) return facts.placement->frame;
  GdkRectangle frame{};
  if (gdk) {
    gdk_window_get_frame_extents(gdk, &frame);
  } else {
    frame.width = gtk_widget_get_allocated_width(GTK_WIDGET(facts.view));
    frame.height = gtk_widget_get_allocated_height(GTK_WIDGET(facts.view));
  }
  return frame;
}

PhysicalPosition inner_position(const WindowFacts& facts, GdkWindow* gdk, int scale) {
  int x = 0;
  int y = 0;
  if (facts.placement && facts.placement->known) {
    x = facts.placement->x;
    y = facts.placement->y;
  } else if (gdk) {
    gdk_window_get_origin(gdk, &x, &y);
  }
  // Logical to physical: a corner at (100, 50) with scale 2 is returned as (200, 100). With
  // neither a known placement nor a GdkWindow, the result is (0, 0).
  return {x * scale, y * scale};
}

bool has_state(GdkWindow* gdk, GdkWindowState bits) {
  // A window not yet realized has no GdkWindow, so every state reads as false for it.
  return gdk && (gdk_window_get_state(gdk) & bits) != 0;
}

}  // namespace

void note_configure(Placement& placement, GtkWidget* toplevel, const GdkEventConfigure& event) {
  placement.x = event.x;
  placement.y = event.y;
  // The event's own rectangle serves as the frame if the toplevel has no GdkWindow; otherwise the
  // call below overwrites it with the extents that include the decorations.
  placement.frame = GdkRectangle{event.x, event.y, event.width, event.height};
  if (GdkWindow* gdk = gtk_widget_get_window(toplevel)) {
    gdk_window_get_frame_extents(gdk, &placement.frame);
  }
  // Set last, once position and frame are both filled in, since readers take the two together on
  // the strength of this flag.
  placement.known = true;
}

WindowValue read_field(const WindowFacts& facts, WindowField field) {
  GtkWindow* window = GTK_WINDOW(facts.window);
  GdkWindow* gdk = gtk_widget_get_window(facts.window);
  const int scale = gtk_widget_get_scale_factor(facts.window);
  switch (field) {
    case WindowField::Title: {
      const char* title = gtk_window_get_title(window);
      // GTK returns null for a window without a title, and a std::string must not be built from
      // null.
      return std::string(title ? title : "");
    }
    case WindowField::ScaleFactor:
      return static_cast<double>(scale);
    case WindowField::InnerPosition:
      return inner_position(facts, gdk, scale);
    case WindowField::OuterPosition: {
      const GdkRectangle frame = frame_of(facts, gdk);
      return PhysicalPosition{frame.x * scale, frame.y * scale};
    }
    // The web view fills the client area.
    case WindowField::InnerSize:
      return physical_size(gtk_widget_get_allocated_width(GTK_WIDGET(facts.view)),
                           gtk_widget_get_allocated_height(GTK_WIDGET(facts.view)), scale);
    case WindowField::OuterSize: {
      const GdkRectangle frame = frame_of(facts, gdk);
      return physical_size(frame.width, frame.height, scale);
    }
    case WindowField::Fullscreen:
      return has_state(gdk, GDK_WINDOW_STATE_FULLSCREEN);
    case WindowField::Minimized:
      return has_state(gdk, GDK_WINDOW_STATE_ICONIFIED);
    case WindowField::Maximized:
      return has_state(gdk, GDK_WINDOW_STATE_MAXIMIZED);
    case WindowField::Focused:
      return gtk_window_is_active(window) != FALSE;
    case WindowField::Decorated:
      return gtk_window_get_decorated(window) != FALSE;
    case WindowField::Resizable:
      return gtk_window_get_resizable(window) != FALSE;
    case WindowField::Maximizable:
      return facts.maximizable;
    case WindowField::Minimizable:
      return facts.minimizable;
    case WindowField::Closable:
      return gtk_window_get_deletable(window) != FALSE;
    case WindowField::Visible:
      return gtk_widget_get_visible(facts.window) != FALSE;
    case WindowField::Enabled:
      return gtk_widget_get_sensitive(facts.window) != FALSE;
    case WindowField::AlwaysOnTop:
      // Either source is enough: the setting held in facts, or the state bit, which can be set
      // without that setting.
      return facts.keep_above || has_state(gdk, GDK_WINDOW_STATE_ABOVE);
    case WindowField::Theme:
      return desktop_theme();
  }
  // Reached only by a value that matches no case above.
  return false;
}

PhysicalSize physical_size(int width, int height, int scale) {
  // Negative sizes become 0 before the cast, which would otherwise wrap them to huge unsigned
  // values. For example, 800 by -1 at scale 2 gives 1600 by 0.
  return {static_cast<std::uint32_t>(std::max(width, 0) * scale),
          static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

Theme desktop_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return Theme::Light;
  gboolean prefer_dark = FALSE;
  char* name = nullptr;
  // g_object_get hands back a newly allocated copy of the theme name, so it must be freed here;
  // owned does that.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  GCharPtr owned(name);
  // Lowercased first so that the search below ignores case; a null name skips the search and
  // leaves the preference flag to decide.
  GCharPtr lower(name ? g_ascii_strdown(name, -1) : nullptr);
  const bool dark_name =
      lower && std::string_view(lower.get()).find("dark") != std::string_view::npos;
  return prefer_dark || dark_name ? Theme::Dark : Theme::Light;
}

}  // namespace tovra::shell::gtk
