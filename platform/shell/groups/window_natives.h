#pragma once

// What the window, webview and event groups read from and ask of a backend's windows: one
// fact of one window, the monitors, the pointer, two toggles. Sizes and positions are
// physical pixels; the scale factor goes beside them. UI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovra::shell {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

enum class Theme { Light, Dark };

struct WindowSnapshot {
  std::string title;
  double scale_factor = 1.0;
  PhysicalPosition inner_position;  // the client area's top-left corner on the desktop
  PhysicalPosition outer_position;  // the frame's top-left corner
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool enabled = true;
  bool always_on_top = false;
  Theme theme = Theme::Light;
};

// One fact of a window, as a getter asks for it. A backend reads each alone: a page that asks
// for the size does not pay for the title, the frame or the theme.
enum class WindowField {
  Title,
  ScaleFactor,
  InnerPosition,
  OuterPosition,
  InnerSize,
  OuterSize,
  Fullscreen,
  Minimized,
  Maximized,
  Focused,
  Decorated,
  Resizable,
  Maximizable,
  Minimizable,
  Closable,
  Visible,
  Enabled,
  AlwaysOnTop,
  Theme,
};

// A field's value: a string (Title), a double (ScaleFactor), a position, a size, a theme or,
// for the rest, a bool.
using WindowValue = std::variant<std::string, double, PhysicalPosition, PhysicalSize, bool, Theme>;

// The field of a snapshot, for natives that hold snapshots (the test doubles).
WindowValue field_of(const WindowSnapshot& window, WindowField field);

// A snapshot made of every field, each read on its own: the backends' one way to build one.
WindowSnapshot snapshot_of(const std::function<WindowValue(WindowField)>& read);

struct Monitor {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;  // the area left when panels and docks are taken out
  PhysicalSize work_size;
  double scale_factor = 1.0;
  bool primary = false;
};

class WindowNatives {
 public:
  WindowNatives() = default;
  WindowNatives(const WindowNatives&) = delete;
  WindowNatives& operator=(const WindowNatives&) = delete;
  virtual ~WindowNatives() = default;

  // The labels of the open windows, in label order. A window has one web view, of its label.
  virtual std::vector<std::string> window_labels() const = 0;
  // Nothing when there is no such window.
  virtual std::optional<WindowSnapshot> window_snapshot(std::string_view label) const = 0;
  // One fact of a window, read alone; nothing when there is no such window. The backends
  // answer from what their toolkit already knows; natives without a cheaper way read it from
  // the snapshot.
  virtual std::optional<WindowValue> window_field(std::string_view label, WindowField field) const {
    auto snapshot = window_snapshot(label);
    if (!snapshot) return std::nullopt;
    return field_of(*snapshot, field);
  }
  virtual std::vector<Monitor> monitors() const = 0;
  // Nothing where the desktop does not tell (no pointer).
  virtual std::optional<PhysicalPosition> cursor_position() const = 0;
  // False when there is no such window.
  virtual bool toggle_maximize(std::string_view label) = 0;
  // False when there is no such window or its developer tools are off in this build.
  virtual bool toggle_devtools(std::string_view label) = 0;
};

}  // namespace tovra::shell
