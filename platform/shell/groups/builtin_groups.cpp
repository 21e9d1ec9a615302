#include "shell/groups/builtin_groups.h"

#include <utility>

namespace tovra::shell {

namespace {

// An optional text argument: absent or null gives nothing; any other non-text value, or a
// bytes payload, is an argument error worded like the required ones.
Result<std::optional<std::string>> optional_string_arg(const Invoke& call, std::string_view key) {
  if (const Json* args = std::get_if<Json>(&call.body)) {
    if (!args->is_object()) return std::optional<std::string>();
    auto it = args->find(key);
    if (it == args->end() || it->is_null()) return std::optional<std::string>();
  }
  auto text = string_arg(call, key);
  if (!text) return Failure{text.error()};
  return std::optional<std::string>(std::move(*text));
}

}  // namespace

void add_app_group(CommandBridge& bridge, AppInfo info) {
  bridge.add_group(
      "app", [info = std::move(info)](std::string_view command, Invoke& call, const GrantList&) {
        if (command == "version") {
          call.responder.resolve(info.version);
        } else if (command == "name") {
          call.responder.resolve(info.name);
        } else if (command == "shell_version") {
          call.responder.resolve(info.shell_version);
        } else if (command == "identifier") {
          call.responder.resolve(info.identifier);
        } else {
          return false;
        }
        return true;
      });
}

void add_window_group(CommandBridge& bridge, const WindowQueries& windows) {
  bridge.add_group("window", [&windows](std::string_view command, Invoke& call, const GrantList&) {
    if (command != "title") return false;
    auto label = optional_string_arg(call, "label");
    if (!label) {
      call.responder.reject(label.error().message);
      return true;
    }
    const std::string& which = label->has_value() ? **label : call.caller.window_label;
    if (auto title = windows.window_title(which)) {
      call.responder.resolve(std::move(*title));
    } else {
      call.responder.reject("window not found: " + which);
    }
    return true;
  });
}

}  // namespace tovra::shell
