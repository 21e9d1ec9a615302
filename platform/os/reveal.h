#pragma once

// Showing files in the system's file manager, selected.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "os/local_path.h"

namespace tovra::os {

// The absolute form of path (Windows: GetFullPathNameW; POSIX: joined to the current
// folder). Fails for an empty path or with the system's error text.
Result<std::string> absolute_path(std::string_view path);

// Shows items, absolute paths that all lie in folder, selected in one window of the system's
// file manager. Windows: ILCreateFromPathW and SHOpenFolderAndSelectItems; a path the shell
// cannot turn into an item identifier fails with "Failed to convert path '<path>' to
// ITEMIDLIST". Linux: the file manager's org.freedesktop.FileManager1 ShowItems call on the
// session bus, or, when no file manager answers it, the folder opened with the desktop's
// application for folders, and only when it is an existing directory.
Status show_items_in_folder(const std::string& folder, const std::vector<std::string>& items);

}  // namespace tovra::os
