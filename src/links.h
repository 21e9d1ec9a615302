#pragma once

// The external opener: the command group "opener" that opens URLs with the system's handlers
// (within the opener's URL scope) and shows files in the file manager. Its page script, the
// link-click script, turns link clicks that ask for a new window into open_url calls.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/bridge/bridge.h"
#include "shell/policy/command_policy.h"

namespace tovra::links {

// The link-click script, as the window injects it into each page's top frame.
std::string_view link_click_script();

struct OpenUrlArgs {
  std::string url;
  std::optional<std::string> with;  // a program to open the URL with
};

// "Not allowed to open url <url>", followed by " with <program>" when one was named.
std::string refusal_text(const OpenUrlArgs& args);

// Whether the scope lets args through: the scopes of the grants that came with the call,
// then the "opener" group scope; any matching deny entry refuses, otherwise a matching allow
// entry is needed. An entry matches when its "url" glob matches the whole URL text
// (case-sensitive) and the call names no program. Fails with refusal_text.
Status check_url_scope(const OpenUrlArgs& args, const shell::GrantList& grants,
                       const shell::CommandPolicy& policy);

// Files to show in one file-manager window: their folder and the files, selected.
struct FolderItems {
  std::string folder;
  std::vector<std::string> items;

  bool operator==(const FolderItems&) const = default;
};

// Groups absolute paths by their parent folder, folders in the order they first appear.
// A trailing separator and "." or ".." parts are resolved first. A path without a parent
// (a root) fails with "Path doesn't have a parent: <path>".
Result<std::vector<FolderItems>> group_by_folder(const std::vector<std::string>& paths);

// What the opener hands to the operating system; tests put recorders in its place.
struct Desktop {
  std::function<Status(std::string_view url)> open_url;
  std::function<Result<std::string>(std::string_view path)> absolute_path;
  std::function<Status(const std::string& folder, const std::vector<std::string>& items)>
      show_items;
};

// The operating system's own: open_detached, absolute_path, show_items_in_folder.
Desktop system_desktop();

// Makes each path absolute, refuses paths off this computer's drives (os::check_local_path),
// groups them by folder and shows each folder's items selected, stopping at the first
// failure. Nothing is shown before every path has passed.
Status reveal_items(const std::vector<std::string>& paths, const Desktop& desktop);

// The "opener" command group: open_url and reveal_item_in_dir. The arguments and the scope
// are decided on the calling (UI) thread; the system calls then run on a thread of their own
// and the call is answered from there (the responder carries the answer to the UI thread).
// open_path is not served: the access policy refuses it to every page. policy must outlive
// the handler.
shell::GroupHandler opener_commands(const shell::CommandPolicy& policy,
                                    Desktop desktop = system_desktop());

// Opens url with the desktop's handler when the "opener" group scope of policy lets it
// through (as open_url with no grants), on a thread of its own; a refused or failed one
// opens nothing. For what the window hands on by itself: a page's mail or telephone
// address, a window.open of the web app.
void open_outside(const shell::CommandPolicy& policy, const std::string& url,
                  const Desktop& desktop = system_desktop());

}  // namespace tovra::links
