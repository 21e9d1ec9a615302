#pragma once

// Small helpers the group files share: answering from a result, and the JSON shapes of
// positions, sizes and monitors.

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "base/result.h"
#include "shell/bridge/invoke.h"
#include "shell/groups/window_natives.h"

namespace tovra::shell {

inline void answer(Invoke& call, Result<Json> result) {
  if (result) {
    call.responder.resolve(std::move(*result));
  } else {
    call.responder.reject(result.error().message);
  }
}

inline Json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
inline Json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

inline Json monitor_json(const std::optional<Monitor>& monitor) {
  if (!monitor) return nullptr;
  return {{"name", monitor->name ? Json(*monitor->name) : Json()},
          {"position", position_json(monitor->position)},
          {"size", size_json(monitor->size)},
          {"workArea",
           {{"position", position_json(monitor->work_position)},
            {"size", size_json(monitor->work_size)}}},
          {"scaleFactor", monitor->scale_factor}};
}

// The window a command is about: its optional `label` argument, else the caller's window.
inline Result<std::string> target_label(const Invoke& call) {
  auto label = optional_string_arg(call, "label");
  if (!label) return Failure{label.error()};
  return label->has_value() ? **label : call.caller.window_label;
}

// One field of the window a command is about, or "window not found: <label>".
inline Result<WindowValue> field_of(const WindowNatives& windows, const Invoke& call,
                                    WindowField field) {
  auto label = target_label(call);
  if (!label) return Failure{label.error()};
  auto value = windows.window_field(*label, field);
  if (!value) return fail("window not found: " + *label);
  return std::move(*value);
}

// A field's answer to the page: positions and sizes as objects, the theme by name.
inline Json value_json(const WindowValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, PhysicalPosition>) {
          return position_json(v);
        } else if constexpr (std::is_same_v<T, PhysicalSize>) {
          return size_json(v);
        } else if constexpr (std::is_same_v<T, Theme>) {
          return v == Theme::Dark ? "dark" : "light";
        } else {
          return v;
        }
      },
      value);
}

}  // namespace tovra::shell
