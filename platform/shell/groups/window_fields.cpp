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

}  // namespace tovra::shell
