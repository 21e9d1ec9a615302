#pragma once

// The user's base folders and the platform's path style, for the path group: XDG folders on
// Linux, Known Folders on Windows. Reading a folder's name never creates it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/groups/path_rules.h"

namespace tovra::shell {

PathStyle native_path_style();

// The names pages pass to resolve_directory, in the order the page API documents them; the
// same on every platform.
inline const std::vector<std::string_view>& base_directory_names() {
  static const std::vector<std::string_view> kNames = {
      "AppConfig", "AppData",  "AppLocalData", "AppCache", "AppLog",    "Home",
      "Desktop",   "Document", "Download",     "Picture",  "Audio",     "Video",
      "Public",    "Template", "Config",       "Data",     "LocalData", "Cache",
      "Log",       "Font",     "Runtime",      "Temp",     "Executable"};
  return kNames;
}

// The folder of name (one of base_directory_names()); the App* folders are the matching
// user folder followed by the application's identifier.
Result<std::string> base_directory(std::string_view name, std::string_view identifier);

// How the running program was installed ("deb"), or nothing when it runs from elsewhere
// (a build tree).
std::optional<std::string> installed_bundle_type();

// The program's working folder, which relative paths are resolved against.
Result<std::string> working_directory();

}  // namespace tovra::shell
