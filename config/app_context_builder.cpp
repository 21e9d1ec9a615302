#include "config/app_context_builder.h"

#include "config/command_policy_builder.h"
#include "config/web_app_config.h"
#include "default_window_icon.h"
#include "shell/scripts/page_scripts.h"
#include "shell/version.h"
#include "url/url.h"

namespace tovra::config {
namespace {

shell::WindowConfig main_window() {
  shell::WindowConfig w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.drag_drop_enabled = true;
  w.center = true;
  w.width = 1280;
  w.height = 800;
  w.min_width = 900;
  w.min_height = 600;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  w.title = "Tovra AI";
  w.fullscreen = false;
  w.focus = true;
  w.transparent = false;
  w.maximized = false;
  w.visible = true;
  w.decorations = true;
  w.always_on_top = false;
  w.skip_taskbar = false;
  w.shadow = true;
  w.incognito = false;
  w.zoom_hotkeys_enabled = false;
  return w;
}

shell::Image default_icon() {
  auto pixels = default_window_icon();
  return shell::Image{kDefaultWindowIconSize, kDefaultWindowIconSize,
                      std::vector<std::uint8_t>(pixels.begin(), pixels.end())};
}

}  // namespace

std::string_view web_app_base() noexcept { return kWebAppBase; }

std::string_view app_identifier() noexcept { return kIdentifier; }

Result<shell::AppContext> build_app_context() {
  if (auto base = url::Url::parse(kWebAppBase); !base) {
    return fail("the web app base \"" + std::string(kWebAppBase) +
                "\" is not an absolute URL: " + base.error().message);
  }
  auto version = shell::SemVer::parse(shell::kVersion);
  if (!version) return fail(version.error().message);
  auto policy = build_command_policy();
  if (!policy) return fail("the access policy: " + policy.error().message);

  shell::AppContext context;
  shell::AppConfig& config = context.config;
  config.product_name = "Tovra AI";
  config.version = std::string(shell::kVersion);
  config.identifier = std::string(kIdentifier);
  config.windows.push_back(main_window());
  config.security.content_policy = std::string(kContentPolicy);
  config.security.freeze_page_prototypes = false;
  config.security.local_file_access = shell::LocalFileAccess::Disabled;
  config.security.isolation = shell::Isolation::None;
  // The keys of the start address and of the sign-in hand-off, which only the program sends.
  config.security.reserved_fragment_keys = {"csrf_state", "auth_token", "auth_email", "auth_name"};
  config.dev_location = std::string(kWebAppBase);
  config.pages_location = std::string(kWebAppBase);
  config.package_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                          "icons/icon.icns", "icons/icon.ico"};
  config.global_page_api = true;
  config.dev_trusted_certificate_pem = std::string(kDevTrustedCertificatePem);

  context.package_info = shell::PackageInfo{"Tovra AI", std::move(*version), "tovra-desktop"};
  context.default_window_icon = default_icon();
  context.policy = std::move(*policy);
  // The page API first; the deep-link and opener modules extend the object it defines.
  context.page_scripts = {std::string(shell::kPageApiScript), std::string(shell::kDeepLinkScript),
                          std::string(shell::kOpenerScript)};
  return context;
}

}  // namespace tovra::config
