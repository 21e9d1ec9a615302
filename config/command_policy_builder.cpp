#include "config/command_policy_builder.h"

#include <span>
#include <string_view>
#include <utility>

#include "config/web_app_config.h"
#include "shell/bridge/command_key.h"

namespace tovra::config {

namespace {

// Every command a page of the web app may call, one group per block.
constexpr std::string_view kApp[] = {"version",         "name",
                                     "shell_version",   "identifier",
                                     "bundle_type",     "register_listener",
                                     "remove_listener", "supports_multiple_windows"};
constexpr std::string_view kEvent[] = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::string_view kImage[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view kMenu[] = {"new",
                                      "append",
                                      "prepend",
                                      "insert",
                                      "remove",
                                      "remove_at",
                                      "items",
                                      "get",
                                      "popup",
                                      "create_default",
                                      "set_as_app_menu",
                                      "set_as_window_menu",
                                      "text",
                                      "set_text",
                                      "is_enabled",
                                      "set_enabled",
                                      "set_accelerator",
                                      "set_as_windows_menu_for_nsapp",
                                      "set_as_help_menu_for_nsapp",
                                      "is_checked",
                                      "set_checked",
                                      "set_icon"};
constexpr std::string_view kPath[] = {"resolve_directory", "resolve", "normalize", "join",
                                      "dirname",           "extname", "basename",  "is_absolute"};
constexpr std::string_view kResources[] = {"close"};
constexpr std::string_view kTray[] = {"new",
                                      "get_by_id",
                                      "remove_by_id",
                                      "set_icon",
                                      "set_menu",
                                      "set_tooltip",
                                      "set_title",
                                      "set_visible",
                                      "set_temp_dir_path",
                                      "set_icon_as_template",
                                      "set_icon_with_as_template",
                                      "set_show_menu_on_left_click"};
constexpr std::string_view kWebview[] = {"get_all_webviews", "webview_position", "webview_size",
                                         "internal_toggle_devtools"};
constexpr std::string_view kWindow[] = {"get_all_windows",    "scale_factor",
                                        "inner_position",     "outer_position",
                                        "inner_size",         "outer_size",
                                        "is_fullscreen",      "is_minimized",
                                        "is_maximized",       "is_focused",
                                        "is_decorated",       "is_resizable",
                                        "is_maximizable",     "is_minimizable",
                                        "is_closable",        "is_visible",
                                        "is_enabled",         "title",
                                        "current_monitor",    "primary_monitor",
                                        "monitor_from_point", "available_monitors",
                                        "cursor_position",    "theme",
                                        "is_always_on_top",   "activity_name",
                                        "scene_identifier",   "internal_toggle_maximize"};
constexpr std::string_view kOpener[] = {"open_url", "reveal_item_in_dir"};

struct GroupGrants {
  std::string_view group;
  std::span<const std::string_view> commands;
};

constexpr GroupGrants kGrantTable[] = {
    {"app", kApp},       {"event", kEvent},         {"image", kImage}, {"menu", kMenu},
    {"path", kPath},     {"resources", kResources}, {"tray", kTray},   {"webview", kWebview},
    {"window", kWindow}, {"opener", kOpener},
};

// The URL scope of the opener's open_url: mail, telephone and web addresses.
constexpr std::string_view kOpenerAllow[] = {"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

Result<shell::CommandPolicy> build_command_policy() {
  auto main_window = shell::LabelPattern::compile("main");
  if (!main_window) return Failure{main_window.error()};
  auto remote = shell::RemotePattern::compile(kRemotePattern);
  if (!remote) return Failure{remote.error()};

  // Each command gets the same two grants, in this order: the application's own pages, then
  // https pages of the web app host; both for the window "main" only.
  std::vector<shell::CommandGrant> grants;
  grants.push_back(shell::CommandGrant{shell::LocalOrigin{}, {*main_window}, {}, std::nullopt});
  grants.push_back(shell::CommandGrant{*remote, {*main_window}, {}, std::nullopt});

  shell::CommandPolicy policy;
  for (const GroupGrants& block : kGrantTable) {
    for (std::string_view command : block.commands) {
      policy.grants.emplace(shell::group_command_key(block.group, command), grants);
    }
  }

  shell::Scope opener;
  for (std::string_view url : kOpenerAllow) opener.allow.push_back({{"url", url}});
  policy.groupScopes.emplace("opener", std::move(opener));
  policy.hasAppManifest = false;
  return policy;
}

}  // namespace tovra::config
