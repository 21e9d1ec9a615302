#pragma once

// Paths that a page hands over are opened only where they name this computer's own files.
// On Windows a path can name a file on another computer (\\server\share\...), and opening it
// sends the user's network credentials to that computer; device paths (\\?\..., \\.\...) can
// name a share as well. So on Windows only paths on a drive pass; elsewhere every path names a
// file of this computer.

#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra::os {

// What the program would do with the file, for the refusal's text.
enum class LocalUse { Show, Read };

// Whether an absolute path, by Windows' rules, lies on one of this computer's drives
// ("C:\..." or "C:/..."). UNC paths and device paths, with either kind of slash, do not.
bool on_windows_drive(std::string_view absolute_path);

// "Cannot show '<path>': only paths on this computer's drives can be shown, not network or
// device paths", with "read" for LocalUse::Read.
std::string off_this_computer(std::string_view path, LocalUse use);

// Whether the absolute path may be used: on Windows only when on_windows_drive, failing with
// off_this_computer's text; elsewhere always.
Status check_local_path(std::string_view absolute_path, LocalUse use);

}  // namespace tovra::os
