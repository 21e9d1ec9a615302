// The base folders on Windows, from the Known Folders the user's profile names (a folder the
// user moved is found where it is now). Asked without KF_FLAG_CREATE, so nothing is made.

#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <knownfolders.h>
#include <shlobj.h>

#include <array>
#include <string>

#include "os/wide_text_win32.h"
#include "shell/groups/base_dirs.h"

namespace tovra::shell {
namespace {

struct KnownFolder {
  std::string_view name;
  const KNOWNFOLDERID* id;
};

constexpr std::array kFolders = {
    KnownFolder{"Home", &FOLDERID_Profile},
    KnownFolder{"Desktop", &FOLDERID_Desktop},
    KnownFolder{"Document", &FOLDERID_Documents},
    KnownFolder{"Download", &FOLDERID_Downloads},
    KnownFolder{"Picture", &FOLDERID_Pictures},
    KnownFolder{"Audio", &FOLDERID_Music},
    KnownFolder{"Video", &FOLDERID_Videos},
    KnownFolder{"Public", &FOLDERID_Public},
    KnownFolder{"Template", &FOLDERID_Templates},
    KnownFolder{"Config", &FOLDERID_RoamingAppData},
    KnownFolder{"Data", &FOLDERID_RoamingAppData},
    KnownFolder{"LocalData", &FOLDERID_LocalAppData},
    KnownFolder{"Cache", &FOLDERID_LocalAppData},
    KnownFolder{"Log", &FOLDERID_LocalAppData},
    KnownFolder{"Font", &FOLDERID_Fonts},
    // Where per-user installations put their programs.
    KnownFolder{"Executable", &FOLDERID_UserProgramFiles},
};

Result<std::string> known_folder(const KNOWNFOLDERID& id, std::string_view name) {
  PWSTR path = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::string text = SUCCEEDED(hr) && path ? os::to_utf8(path) : std::string();
  ::CoTaskMemFree(path);
  if (text.empty()) return fail("no " + std::string(name) + " folder is set up for this user");
  return text;
}

// Where per-user installations put their programs. A system that has not registered the
// known folder (Wine, some trimmed-down images) still has its documented default place,
// "Programs" under the local application data.
Result<std::string> user_programs_folder() {
  if (auto known = known_folder(FOLDERID_UserProgramFiles, "Executable")) return known;
  auto local = known_folder(FOLDERID_LocalAppData, "Executable");
  if (!local) return local;
  return *local + "\\Programs";
}

Result<std::string> app_folder(const KNOWNFOLDERID& id, std::string_view identifier,
                               std::string_view below) {
  auto base = known_folder(id, "application data");
  if (!base) return base;
  std::string path = *base + "\\" + std::string(identifier);
  if (!below.empty()) path += "\\" + std::string(below);
  return path;
}

}  // namespace

PathStyle native_path_style() { return PathStyle::Windows; }

Result<std::string> base_directory(std::string_view name, std::string_view identifier) {
  // The application's folders sit under the roaming (config, data) or local (local data,
  // cache, logs) application data, as Windows programs keep them.
  if (name == "AppConfig" || name == "AppData") {
    return app_folder(FOLDERID_RoamingAppData, identifier, "");
  }
  if (name == "AppLocalData") return app_folder(FOLDERID_LocalAppData, identifier, "");
  if (name == "AppCache") return app_folder(FOLDERID_LocalAppData, identifier, "cache");
  if (name == "AppLog") return app_folder(FOLDERID_LocalAppData, identifier, "logs");
  if (name == "Temp") {
    std::wstring path(MAX_PATH + 1, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0 || length > path.size()) return fail("no temporary folder is set up");
    path.resize(length);
    // GetTempPathW ends the folder with a separator; no other folder here has one.
    if (path.size() > 3 && path.back() == L'\\') path.pop_back();
    return os::to_utf8(path);
  }
  // Windows keeps no folder of per-user runtime files.
  if (name == "Runtime") return fail("no runtime folder is set up for this user");
  if (name == "Executable") return user_programs_folder();
  for (const KnownFolder& folder : kFolders) {
    if (folder.name == name) return known_folder(*folder.id, name);
  }
  return fail("unknown base directory " + std::string(name));
}

std::optional<std::string> installed_bundle_type() {
  // The installer puts the program under Program Files; anything else is a build tree.
  std::wstring exe(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  exe.resize(length);
  for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFiles, &FOLDERID_UserProgramFiles}) {
    auto root = known_folder(*id, "programs");
    if (!root) continue;
    auto wide_root = os::to_wide(*root + "\\");
    if (!wide_root || exe.size() <= wide_root->size()) continue;
    if (::CompareStringOrdinal(exe.c_str(), static_cast<int>(wide_root->size()), wide_root->c_str(),
                               static_cast<int>(wide_root->size()), TRUE) == CSTR_EQUAL) {
      return "nsis";
    }
  }
  return std::nullopt;
}

Result<std::string> working_directory() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring path(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, path.data());
  if (length == 0 || length >= size) return fail("the working folder is unknown");
  path.resize(length);
  return os::to_utf8(path);
}

}  // namespace tovra::shell
