// The compiled-in application context, built for the default web app base.

#include "config/app_context_builder.h"

#include <gtest/gtest.h>

#include "config/web_app_config.h"

namespace tovra::config {
namespace {

TEST(WebAppConfig, ValuesDerivedFromTheBase) {
  EXPECT_EQ(kWebAppBase, "https://tovra.ai/app/");
  EXPECT_EQ(web_app_base(), kWebAppBase);
  EXPECT_EQ(kIdentifier, "ai.tovra.desktop");
  EXPECT_EQ(kRemotePattern, "https://tovra.ai/*");
  EXPECT_EQ(kContentPolicy,
            "default-src 'self' https://tovra.ai https://*.tovra.ai; "
            "script-src 'self' 'unsafe-inline' 'unsafe-eval' https://tovra.ai "
            "https://*.googletagmanager.com; "
            "style-src 'self' 'unsafe-inline' https://tovra.ai; "
            "img-src 'self' https://tovra.ai data: blob:; "
            "connect-src 'self' https://tovra.ai https://*.tovra.ai; "
            "font-src 'self' https://tovra.ai data:; "
            "frame-src 'none'");
  EXPECT_TRUE(kDevTrustedCertificatePem.empty());
}

TEST(AppContext, BuildsTheApplication) {
  auto built = build_app_context();
  ASSERT_TRUE(built.ok()) << built.error().message;
  const shell::AppContext& ctx = *built;
  const shell::AppConfig& config = ctx.config;
  EXPECT_EQ(config.product_name, "Tovra AI");
  EXPECT_EQ(config.version, "0.3.0");
  EXPECT_EQ(config.identifier, "ai.tovra.desktop");
  EXPECT_EQ(config.pages_location, "https://tovra.ai/app/");
  EXPECT_EQ(config.dev_location, "https://tovra.ai/app/");
  EXPECT_EQ(config.security.content_policy, kContentPolicy);
  EXPECT_TRUE(config.global_page_api);
  EXPECT_EQ(config.package_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                            "icons/128x128@2x.png",
                                                            "icons/icon.icns", "icons/icon.ico"}));

  ASSERT_EQ(config.windows.size(), 1u);
  const shell::WindowConfig& w = config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tovra AI");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1280, 800));
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.max_height.has_value());
  EXPECT_TRUE(w.center && w.resizable && w.maximizable && w.minimizable && w.closable && w.focus &&
              w.visible && w.decorations && w.drag_drop_enabled && w.shadow);
  EXPECT_FALSE(w.fullscreen || w.transparent || w.maximized || w.always_on_top || w.skip_taskbar ||
               w.incognito || w.zoom_hotkeys_enabled);
  EXPECT_FALSE(w.devtools.has_value());
  EXPECT_FALSE(w.user_agent.has_value());

  EXPECT_EQ(ctx.package_info.name, "Tovra AI");
  EXPECT_EQ(ctx.package_info.package_name, "tovra-desktop");
  EXPECT_EQ(ctx.package_info.version, (shell::SemVer{0, 3, 0, "", ""}));

  EXPECT_EQ(ctx.default_window_icon.width, 256u);
  EXPECT_EQ(ctx.default_window_icon.height, 256u);
  ASSERT_EQ(ctx.default_window_icon.rgba.size(), 262144u);
  for (std::size_t i = 3; i < ctx.default_window_icon.rgba.size(); i += 4) {
    ASSERT_EQ(ctx.default_window_icon.rgba[i], 255) << "pixel " << i / 4 << " not opaque";
  }

  EXPECT_EQ(ctx.policy.grants.size(), 94u);
  EXPECT_TRUE(ctx.packaged_assets.assets.empty());
  EXPECT_TRUE(ctx.packaged_assets.policy_hashes.empty());
  ASSERT_EQ(ctx.page_scripts.size(), 3u);
  EXPECT_NE(ctx.page_scripts[0].find("__TOVRA__"), std::string::npos);
  EXPECT_NE(ctx.page_scripts[1].find("deepLink"), std::string::npos);
  EXPECT_NE(ctx.page_scripts[2].find("opener"), std::string::npos);
}

}  // namespace
}  // namespace tovra::config
