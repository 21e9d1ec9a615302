// The shipped grant table, key by key, against the list written out here.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/command_policy_builder.h"
#include "config/web_app_config.h"

namespace tovra::config {
namespace {

const std::set<std::string>& expected_keys() {
  static const std::set<std::string> keys = {
      "plugin:app|version",
      "plugin:app|name",
      "plugin:app|shell_version",
      "plugin:app|identifier",
      "plugin:app|bundle_type",
      "plugin:app|register_listener",
      "plugin:app|remove_listener",
      "plugin:app|supports_multiple_windows",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:event|emit",
      "plugin:event|emit_to",
      "plugin:image|new",
      "plugin:image|from_bytes",
      "plugin:image|from_path",
      "plugin:image|rgba",
      "plugin:image|size",
      "plugin:menu|new",
      "plugin:menu|append",
      "plugin:menu|prepend",
      "plugin:menu|insert",
      "plugin:menu|remove",
      "plugin:menu|remove_at",
      "plugin:menu|items",
      "plugin:menu|get",
      "plugin:menu|popup",
      "plugin:menu|create_default",
      "plugin:menu|set_as_app_menu",
      "plugin:menu|set_as_window_menu",
      "plugin:menu|text",
      "plugin:menu|set_text",
      "plugin:menu|is_enabled",
      "plugin:menu|set_enabled",
      "plugin:menu|set_accelerator",
      "plugin:menu|set_as_windows_menu_for_nsapp",
      "plugin:menu|set_as_help_menu_for_nsapp",
      "plugin:menu|is_checked",
      "plugin:menu|set_checked",
      "plugin:menu|set_icon",
      "plugin:path|resolve_directory",
      "plugin:path|resolve",
      "plugin:path|normalize",
      "plugin:path|join",
      "plugin:path|dirname",
      "plugin:path|extname",
      "plugin:path|basename",
      "plugin:path|is_absolute",
      "plugin:resources|close",
      "plugin:tray|new",
      "plugin:tray|get_by_id",
      "plugin:tray|remove_by_id",
      "plugin:tray|set_icon",
      "plugin:tray|set_menu",
      "plugin:tray|set_tooltip",
      "plugin:tray|set_title",
      "plugin:tray|set_visible",
      "plugin:tray|set_temp_dir_path",
      "plugin:tray|set_icon_as_template",
      "plugin:tray|set_icon_with_as_template",
      "plugin:tray|set_show_menu_on_left_click",
      "plugin:webview|get_all_webviews",
      "plugin:webview|webview_position",
      "plugin:webview|webview_size",
      "plugin:webview|internal_toggle_devtools",
      "plugin:window|get_all_windows",
      "plugin:window|scale_factor",
      "plugin:window|inner_position",
      "plugin:window|outer_position",
      "plugin:window|inner_size",
      "plugin:window|outer_size",
      "plugin:window|is_fullscreen",
      "plugin:window|is_minimized",
      "plugin:window|is_maximized",
      "plugin:window|is_focused",
      "plugin:window|is_decorated",
      "plugin:window|is_resizable",
      "plugin:window|is_maximizable",
      "plugin:window|is_minimizable",
      "plugin:window|is_closable",
      "plugin:window|is_visible",
      "plugin:window|is_enabled",
      "plugin:window|title",
      "plugin:window|current_monitor",
      "plugin:window|primary_monitor",
      "plugin:window|monitor_from_point",
      "plugin:window|available_monitors",
      "plugin:window|cursor_position",
      "plugin:window|theme",
      "plugin:window|is_always_on_top",
      "plugin:window|activity_name",
      "plugin:window|scene_identifier",
      "plugin:window|internal_toggle_maximize",
      "plugin:opener|open_url",
      "plugin:opener|reveal_item_in_dir",
  };
  return keys;
}

TEST(GrantTable, HoldsExactlyTheListedKeysEachWithTheTwoGrantsForMain) {
  auto built = build_command_policy();
  ASSERT_TRUE(built.ok()) << built.error().message;
  const shell::CommandPolicy& policy = *built;

  ASSERT_EQ(expected_keys().size(), 94u);  // the list above, not the table under test
  std::set<std::string> keys;
  for (const auto& [key, grants] : policy.grants) {
    keys.insert(key);
    ASSERT_EQ(grants.size(), 2u) << key;

    const shell::CommandGrant& local = grants[0];
    EXPECT_TRUE(local.is_local()) << key;
    ASSERT_EQ(local.windows.size(), 1u) << key;
    EXPECT_EQ(local.windows[0].text(), "main") << key;
    EXPECT_TRUE(local.webviews.empty()) << key;
    EXPECT_FALSE(local.scopeId.has_value()) << key;

    const shell::CommandGrant& remote = grants[1];
    ASSERT_FALSE(remote.is_local()) << key;
    EXPECT_EQ(std::get<shell::RemotePattern>(remote.origin).text(),
              std::string(kWebAppOrigin) + "/*")
        << key;
    ASSERT_EQ(remote.windows.size(), 1u) << key;
    EXPECT_EQ(remote.windows[0].text(), "main") << key;
    EXPECT_TRUE(remote.webviews.empty()) << key;
    EXPECT_FALSE(remote.scopeId.has_value()) << key;
  }
  EXPECT_EQ(keys, expected_keys());

  EXPECT_TRUE(policy.denials.empty());
  EXPECT_TRUE(policy.commandScopes.empty());
  EXPECT_FALSE(policy.hasAppManifest);
}

TEST(GrantTable, TheOpenerScopeIsTheOnlyGroupScope) {
  auto built = build_command_policy();
  ASSERT_TRUE(built.ok());
  ASSERT_EQ(built->groupScopes.size(), 1u);
  const shell::Scope* opener = built->group_scope("opener");
  ASSERT_NE(opener, nullptr);
  const std::vector<nlohmann::json> allow = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(opener->allow, allow);
  EXPECT_TRUE(opener->deny.empty());
  EXPECT_EQ(built->group_scope("window"), nullptr);
  EXPECT_EQ(built->group_scope("Opener"), nullptr);
}

}  // namespace
}  // namespace tovra::config
