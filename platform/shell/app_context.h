#pragma once

// Everything the window shell needs to know about an application, built once before the
// first window exists and only read afterwards. The program fills it in (config/); the
// shell creates windows, the web profile and the command bridge from it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/groups/semver.h"
#include "shell/policy/command_policy.h"

namespace tovra::shell {

// One window as the application describes it. A field left empty (std::nullopt) takes the
// shell's default. Sizes are logical pixels.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  // An application page (a path), resolved against the pages location; see start_page.h.
  std::string url = "index.html";
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  std::optional<int> max_width;
  std::optional<int> max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  // Keeps nothing between runs when true; otherwise cookies and storage persist.
  bool incognito = false;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  // Not set: the developer tools are available in dev builds only.
  std::optional<bool> devtools;
};

enum class LocalFileAccess { Disabled, Enabled };
enum class Isolation { None };

struct SecurityConfig {
  // Sent as "Content-Security-Policy" with pages the shell serves from packaged assets only.
  std::string content_policy;
  bool freeze_page_prototypes = false;
  LocalFileAccess local_file_access = LocalFileAccess::Disabled;
  std::vector<std::string> local_file_allow;
  Isolation isolation = Isolation::None;
  std::vector<std::string> capabilities;
  // Fragment keys that only the program's own navigations may carry: a navigation a page
  // starts to an address whose fragment holds one is refused (see hand_off_guard.h).
  std::vector<std::string> reserved_fragment_keys;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  // Where application pages come from; both the web app's base URL here.
  std::string dev_location;
  std::string pages_location;
  std::vector<std::string> package_icons;
  bool global_page_api = true;
  // Dev builds only: one PEM certificate the web views accept for the hosts it names,
  // instead of a certificate authority's. Empty: only the system's trust applies.
  std::string dev_trusted_certificate_pem;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string package_name;
};

// An image as 8-bit RGBA rows, top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  bool empty() const noexcept { return rgba.empty(); }
};

// Pages and files the shell would serve itself. Nothing is packaged in this application.
struct PackagedAssets {
  struct Asset {
    std::string path;
    std::string mime_type;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Asset> assets;
  std::vector<std::string> policy_hashes;
};

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  // The icon of every window that sets none of its own; empty: no icon.
  Image default_window_icon;
  CommandPolicy policy;
  PackagedAssets packaged_assets;
  // Injected at document start into every top-level page, in this order.
  std::vector<std::string> page_scripts;
};

}  // namespace tovra::shell
