#pragma once

// The shell's own command groups, each registered from the table of served commands
// (command_surface.h). Every group answers argument errors with the bridge's texts.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/work_queue.h"
#include "shell/app_context.h"
#include "shell/bridge/bridge.h"
#include "shell/groups/event_bus.h"
#include "shell/groups/resource_table.h"
#include "shell/groups/window_natives.h"

namespace tovra::shell {

// What the "app" group reports.
struct AppInfo {
  std::string name;           // "plugin:app|name"
  std::string version;        // "plugin:app|version"
  std::string identifier;     // "plugin:app|identifier"
  std::string shell_version;  // "plugin:app|shell_version": the window shell's own version
  // "plugin:app|bundle_type": how the running program was installed ("deb", "nsis"), or
  // nothing for a program run from where it was built.
  std::optional<std::string> bundle_type;
};

// "app": the identity above, app-level listeners on the event bus (target App), and whether
// the shell keeps several windows (it does).
Status add_app_group(CommandBridge& bridge, AppInfo info, EventBus& events);

// What the event group does when a page allows its window's pending close.
using AllowClose = std::function<void(const std::string& window_label)>;

// "event": listen/unlisten/emit/emit_to on the bus; events and windows must outlive the bridge.
Status add_event_group(CommandBridge& bridge, EventBus& events, AllowClose allow_close);

// Where the image group works: work runs its tasks off the UI thread, one after another in
// the order given (a WorkQueue); ui runs a task on the UI thread, where the resource tables
// live (Runtime::post). Tests may give runners that run a task at once.
struct ImageThreads {
  TaskRunner work;
  TaskRunner ui;
  // From work: waits until the UI thread has run what was posted to it so far. A large
  // answer is then handed over before the next is made, and they never pile up in memory.
  // Tests may leave it empty (their ui runs a task at once).
  std::function<void()> catch_up;
};

// "image" and "resources": images in the calling window's resource table, decoded by
// image_codec.h; "resources|close" frees an id of any kind. Files are read and pictures
// decoded, and their pixels written out for an answer, through threads.work; the answers
// keep the order of the calls.
Status add_image_group(CommandBridge& bridge, WindowResources& resources, ImageThreads threads);

// The image that the pages of window hold under rid (menu and tray icons), shared with the
// table: never copied, never changed.
Result<std::shared_ptr<const Image>> image_resource(WindowResources& resources,
                                                    const std::string& window, ResourceId rid);
Status add_resources_group(CommandBridge& bridge, WindowResources& resources);

// "path": the base folders (base_dirs.h) and the platform's path rules.
Status add_path_group(CommandBridge& bridge, std::string identifier);

// "window" and "webview": getters over the backend's windows; each command takes an optional
// `label` and defaults to the calling window. windows must outlive the bridge.
Status add_window_group(CommandBridge& bridge, WindowNatives& windows);
Status add_webview_group(CommandBridge& bridge, WindowNatives& windows);

// Which monitor a window is on: the one its frame overlaps most, else the primary one.
std::optional<Monitor> monitor_of(const std::vector<Monitor>& monitors,
                                  const WindowSnapshot& window);
// The monitor whose area holds the point, if any.
std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, double x, double y);

}  // namespace tovra::shell
