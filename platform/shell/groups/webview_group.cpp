#include <utility>

#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_surface.h"
#include "shell/groups/group_answers.h"

namespace tovra::shell {

Status add_webview_group(CommandBridge& bridge, WindowNatives& windows) {
  return add_served_group(
      bridge, "webview",
      {{"get_all_webviews",
        [&windows](Invoke& call) {
          Json list = Json::array();
          for (const std::string& label : windows.window_labels()) {
            list.push_back({{"label", label}, {"windowLabel", label}});
          }
          call.responder.resolve(std::move(list));
        }},
       // A window's one web view fills its client area.
       {"webview_position",
        [&windows](Invoke& call) {
          auto visible = field_of(windows, call, WindowField::Visible);  // is it there?
          if (!visible) return call.responder.reject(visible.error().message);
          call.responder.resolve(position_json({0, 0}));
        }},
       {"webview_size",
        [&windows](Invoke& call) {
          auto size = field_of(windows, call, WindowField::InnerSize);
          if (!size) return call.responder.reject(size.error().message);
          call.responder.resolve(value_json(*size));
        }},
       {"internal_toggle_devtools", [&windows](Invoke& call) {
          auto label = target_label(call);
          if (!label) return call.responder.reject(label.error().message);
          if (!windows.window_field(*label, WindowField::Visible)) {
            return call.responder.reject("window not found: " + *label);
          }
          if (!windows.toggle_devtools(*label)) {
            return call.responder.reject("the developer tools are off in this build");
          }
          call.responder.resolve(nullptr);
        }}});
}

}  // namespace tovra::shell
