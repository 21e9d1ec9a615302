#include "shell/groups/builtin_groups.h"

#include <utility>

namespace tovra::shell {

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
