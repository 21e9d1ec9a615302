// The base folders on Linux, by the XDG base directory and user directory conventions, as
// GLib reads them (environment first, then ~/.config/user-dirs.dirs).

#include <glib.h>

#include <memory>

#include "shell/groups/base_dirs.h"

namespace tovra::shell {
namespace {

struct GFree {
  void operator()(void* p) const noexcept { g_free(p); }
};

Result<std::string> special(GUserDirectory which, std::string_view name) {
  const char* dir = g_get_user_special_dir(which);
  if (!dir) return fail("no " + std::string(name) + " folder is set up for this user");
  return std::string(dir);
}

std::string below(const char* dir, std::string_view name) {
  std::unique_ptr<char, GFree> path(g_build_filename(dir, std::string(name).c_str(), nullptr));
  return path.get();
}

}  // namespace

PathStyle native_path_style() { return PathStyle::Posix; }

Result<std::string> base_directory(std::string_view name, std::string_view identifier) {
  if (name == "AppConfig") return below(g_get_user_config_dir(), identifier);
  if (name == "AppData" || name == "AppLocalData") return below(g_get_user_data_dir(), identifier);
  if (name == "AppCache") return below(g_get_user_cache_dir(), identifier);
  if (name == "AppLog") return below(g_get_user_state_dir(), std::string(identifier) + "/logs");
  if (name == "Home") return std::string(g_get_home_dir());
  if (name == "Desktop") return special(G_USER_DIRECTORY_DESKTOP, "desktop");
  if (name == "Document") return special(G_USER_DIRECTORY_DOCUMENTS, "documents");
  if (name == "Download") return special(G_USER_DIRECTORY_DOWNLOAD, "downloads");
  if (name == "Picture") return special(G_USER_DIRECTORY_PICTURES, "pictures");
  if (name == "Audio") return special(G_USER_DIRECTORY_MUSIC, "music");
  if (name == "Video") return special(G_USER_DIRECTORY_VIDEOS, "videos");
  if (name == "Public") return special(G_USER_DIRECTORY_PUBLIC_SHARE, "public");
  if (name == "Template") return special(G_USER_DIRECTORY_TEMPLATES, "templates");
  if (name == "Config") return std::string(g_get_user_config_dir());
  if (name == "Data" || name == "LocalData") return std::string(g_get_user_data_dir());
  if (name == "Cache") return std::string(g_get_user_cache_dir());
  if (name == "Log") return std::string(g_get_user_state_dir());
  if (name == "Font") return below(g_get_user_data_dir(), "fonts");
  if (name == "Runtime") return std::string(g_get_user_runtime_dir());
  if (name == "Temp") return std::string(g_get_tmp_dir());
  if (name == "Executable") return below(g_get_home_dir(), ".local/bin");
  return fail("unknown base directory " + std::string(name));
}

std::optional<std::string> installed_bundle_type() {
  // The package installs the program as /usr/bin/tovra-desktop; anything else is a build.
  std::unique_ptr<char, GFree> exe(g_file_read_link("/proc/self/exe", nullptr));
  if (exe && std::string_view(exe.get()).starts_with("/usr/")) return "deb";
  return std::nullopt;
}

Result<std::string> working_directory() {
  std::unique_ptr<char, GFree> dir(g_get_current_dir());
  return std::string(dir.get());
}

}  // namespace tovra::shell
