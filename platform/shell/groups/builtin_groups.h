#pragma once

// The shell's own command groups that read the application's identity and its windows.

#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge.h"

namespace tovra::shell {

// What the "app" group reports.
struct AppInfo {
  std::string name;           // "plugin:app|name"
  std::string version;        // "plugin:app|version"
  std::string identifier;     // "plugin:app|identifier"
  std::string shell_version;  // "plugin:app|shell_version": the window shell's own version
};

// The little the "window" group needs from the backend. Called on the UI thread.
class WindowQueries {
 public:
  WindowQueries() = default;
  WindowQueries(const WindowQueries&) = delete;
  WindowQueries& operator=(const WindowQueries&) = delete;
  virtual ~WindowQueries() = default;

  // The title of the window with this label, or nothing when there is no such window.
  virtual std::optional<std::string> window_title(std::string_view label) const = 0;
};

// Registers the group "app" (version, name, shell_version, identifier).
void add_app_group(CommandBridge& bridge, AppInfo info);

// Registers the group "window" (title). windows must outlive the bridge. "title" reads the
// optional text argument `label` and defaults to the calling window.
void add_window_group(CommandBridge& bridge, const WindowQueries& windows);

}  // namespace tovra::shell
