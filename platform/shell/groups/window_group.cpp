#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_surface.h"
#include "shell/groups/group_answers.h"

namespace tovra::shell {
namespace {

std::int64_t overlap(std::int64_t a, std::int64_t a_len, std::int64_t b, std::int64_t b_len) {
  return std::max<std::int64_t>(0, std::min(a + a_len, b + b_len) - std::max(a, b));
}

// The getters that read one field of the window, and the mobile notions (an Android activity,
// an iOS scene) that a desktop window has none of.
const std::map<std::string, std::optional<WindowField>, std::less<>>& field_getters() {
  static const std::map<std::string, std::optional<WindowField>, std::less<>> kGetters = {
      {"scale_factor", WindowField::ScaleFactor},
      {"inner_position", WindowField::InnerPosition},
      {"outer_position", WindowField::OuterPosition},
      {"inner_size", WindowField::InnerSize},
      {"outer_size", WindowField::OuterSize},
      {"is_fullscreen", WindowField::Fullscreen},
      {"is_minimized", WindowField::Minimized},
      {"is_maximized", WindowField::Maximized},
      {"is_focused", WindowField::Focused},
      {"is_decorated", WindowField::Decorated},
      {"is_resizable", WindowField::Resizable},
      {"is_maximizable", WindowField::Maximizable},
      {"is_minimizable", WindowField::Minimizable},
      {"is_closable", WindowField::Closable},
      {"is_visible", WindowField::Visible},
      {"is_enabled", WindowField::Enabled},
      {"is_always_on_top", WindowField::AlwaysOnTop},
      {"title", WindowField::Title},
      {"theme", WindowField::Theme},
      {"activity_name", std::nullopt},
      {"scene_identifier", std::nullopt},
  };
  return kGetters;
}

}  // namespace

std::optional<Monitor> monitor_of(const std::vector<Monitor>& monitors,
                                  const WindowSnapshot& window) {
  const Monitor* best = nullptr;
  std::int64_t best_area = 0;
  for (const Monitor& m : monitors) {
    const std::int64_t area =
        overlap(window.outer_position.x, window.outer_size.width, m.position.x, m.size.width) *
        overlap(window.outer_position.y, window.outer_size.height, m.position.y, m.size.height);
    if (area > best_area) {
      best = &m;
      best_area = area;
    }
  }
  if (best) return *best;
  auto primary =
      std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  if (primary != monitors.end()) return *primary;
  return std::nullopt;
}

std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, double x, double y) {
  for (const Monitor& m : monitors) {
    if (x >= m.position.x && y >= m.position.y &&
        x < static_cast<double>(m.position.x) + m.size.width &&
        y < static_cast<double>(m.position.y) + m.size.height) {
      return m;
    }
  }
  return std::nullopt;
}

Status add_window_group(CommandBridge& bridge, WindowNatives& windows) {
  std::map<std::string, CommandFn, std::less<>> commands;
  for (const auto& [name, field] : field_getters()) {
    commands.emplace(name, [&windows, field = field](Invoke& call) {
      // The mobile notions still answer "window not found" for a window that is not there.
      auto value = field_of(windows, call, field.value_or(WindowField::Visible));
      if (!value) return call.responder.reject(value.error().message);
      call.responder.resolve(field ? value_json(*value) : Json());
    });
  }
  commands.emplace("get_all_windows",
                   [&windows](Invoke& call) { call.responder.resolve(windows.window_labels()); });
  commands.emplace("current_monitor", [&windows](Invoke& call) {
    auto position = field_of(windows, call, WindowField::OuterPosition);
    if (!position) return call.responder.reject(position.error().message);
    auto size = field_of(windows, call, WindowField::OuterSize);
    if (!size) return call.responder.reject(size.error().message);
    WindowSnapshot frame;
    frame.outer_position = std::get<PhysicalPosition>(*position);
    frame.outer_size = std::get<PhysicalSize>(*size);
    call.responder.resolve(monitor_json(monitor_of(windows.monitors(), frame)));
  });
  commands.emplace("primary_monitor", [&windows](Invoke& call) {
    auto label = target_label(call);  // read for its argument check; monitors are shared
    if (!label) return call.responder.reject(label.error().message);
    const auto monitors = windows.monitors();
    auto primary =
        std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
    call.responder.resolve(
        monitor_json(primary == monitors.end() ? std::nullopt : std::optional(*primary)));
  });
  commands.emplace("available_monitors", [&windows](Invoke& call) {
    Json list = Json::array();
    for (const Monitor& m : windows.monitors()) list.push_back(monitor_json(m));
    call.responder.resolve(std::move(list));
  });
  commands.emplace("monitor_from_point", [&windows](Invoke& call) {
    auto x = number_arg(call, "x");
    if (!x) return call.responder.reject(x.error().message);
    auto y = number_arg(call, "y");
    if (!y) return call.responder.reject(y.error().message);
    call.responder.resolve(monitor_json(monitor_at(windows.monitors(), *x, *y)));
  });
  commands.emplace("cursor_position", [&windows](Invoke& call) {
    auto position = windows.cursor_position();
    if (!position) return call.responder.reject("the desktop does not tell the pointer's position");
    call.responder.resolve(position_json(*position));
  });
  commands.emplace("internal_toggle_maximize", [&windows](Invoke& call) {
    auto label = target_label(call);
    if (!label) return call.responder.reject(label.error().message);
    if (!windows.toggle_maximize(*label))
      return call.responder.reject("window not found: " + *label);
    call.responder.resolve(nullptr);
  });
  return add_served_group(bridge, "window", std::move(commands));
}

}  // namespace tovra::shell
