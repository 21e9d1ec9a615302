#include <utility>

#include "shell/groups/window_natives.h"

namespace tovra::shell {

WindowValue field_of(const WindowSnapshot& window, WindowField field) {
  switch (field) {
    case WindowField::Title:
      return window.title;
    case WindowField::ScaleFactor:
      return window.scale_factor;
    case WindowField::InnerPosition:
      return window.inner_position;
    case WindowField::OuterPosition:
      return window.outer_position;
    case WindowField::InnerSize:
      return window.inner_size;
    case WindowField::OuterSize:
      return window.outer_size;
    case WindowField::Fullscreen:
      return window.fullscreen;
    case WindowField::Minimized:
      return window.minimized;
    case WindowField::Maximized:
      return window.maximized;
    case WindowField::Focused:
      return window.focused;
    case WindowField::Decorated:
      return window.decorated;
    case WindowField::Resizable:
      return window.resizable;
    case WindowField::Maximizable:
      return window.maximizable;
    case WindowField::Minimizable:
      return window.minimizable;
    case WindowField::Closable:
      return window.closable;
    case WindowField::Visible:
      return window.visible;
    case WindowField::Enabled:
      return window.enabled;
    case WindowField::AlwaysOnTop:
      return window.always_on_top;
    case WindowField::Theme:
      return window.theme;
  }
  return false;
}

WindowSnapshot snapshot_of(const std::function<WindowValue(WindowField)>& read) {
  WindowSnapshot snap;
  snap.title = std::get<std::string>(read(WindowField::Title));
  snap.scale_factor = std::get<double>(read(WindowField::ScaleFactor));
  snap.inner_position = std::get<PhysicalPosition>(read(WindowField::InnerPosition));
  snap.outer_position = std::get<PhysicalPosition>(read(WindowField::OuterPosition));
  snap.inner_size = std::get<PhysicalSize>(read(WindowField::InnerSize));
  snap.outer_size = std::get<PhysicalSize>(read(WindowField::OuterSize));
  for (auto [field, flag] : {std::pair{WindowField::Fullscreen, &snap.fullscreen},
                             {WindowField::Minimized, &snap.minimized},
                             {WindowField::Maximized, &snap.maximized},
                             {WindowField::Focused, &snap.focused},
                             {WindowField::Decorated, &snap.decorated},
                             {WindowField::Resizable, &snap.resizable},
                             {WindowField::Maximizable, &snap.maximizable},
                             {WindowField::Minimizable, &snap.minimizable},
                             {WindowField::Closable, &snap.closable},
                             {WindowField::Visible, &snap.visible},
                             {WindowField::Enabled, &snap.enabled},
                             {WindowField::AlwaysOnTop, &snap.always_on_top}}) {
    *flag = std::get<bool>(read(field));
  }
  snap.theme = std::get<Theme>(read(WindowField::Theme));
  return snap;
}

}  // namespace tovra::shell
