#pragma once

// Writing a file of the user's own data beside the web profile, so that no other local user
// can read it and no link planted at its name can send the writing elsewhere.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tovra::os {

// Writes text to a new file at path, readable and writable by this user alone (mode 0600 on
// POSIX; on Windows the folder's own access rules, which under the user's profile are the
// user's). Whatever is at path already (a file left by a crash, a link) is removed, not
// followed, and the file is then created only if nothing has taken its place meanwhile.
Status write_private_file(const std::filesystem::path& path, std::string_view text);

}  // namespace tovra::os
