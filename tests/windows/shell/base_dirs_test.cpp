// The path group's base folders on Windows: Known Folders as the shell names them for this
// user, the application's folders under them by identifier, and nothing made by asking.

#include "shell/groups/base_dirs.h"

#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "os/wide_text_win32.h"

namespace tovra::shell {
namespace {

constexpr std::string_view kIdentifier = "ai.tovra.test.base-dirs";

std::string known(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  EXPECT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)));
  std::string text = path ? os::to_utf8(path) : std::string();
  ::CoTaskMemFree(path);
  return text;
}

bool exists(const std::string& path) {
  auto wide = os::to_wide(path);
  return wide && ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(BaseDirs, KnownFoldersAndTheApplicationsFoldersUnderThem) {
  EXPECT_EQ(native_path_style(), PathStyle::Windows);
  const std::string roaming = known(FOLDERID_RoamingAppData);
  const std::string local = known(FOLDERID_LocalAppData);
  const std::string app(kIdentifier);
  // The known folder where the system registers it, else its documented default place.
  PWSTR registered = nullptr;
  const bool has_programs = SUCCEEDED(
      ::SHGetKnownFolderPath(FOLDERID_UserProgramFiles, KF_FLAG_DONT_VERIFY, nullptr, &registered));
  ::CoTaskMemFree(registered);
  const std::string user_programs =
      has_programs ? known(FOLDERID_UserProgramFiles) : local + "\\Programs";
  const struct {
    std::string_view name;
    std::string expected;
  } cases[] = {
      {"Home", known(FOLDERID_Profile)},
      {"Desktop", known(FOLDERID_Desktop)},
      {"Document", known(FOLDERID_Documents)},
      {"Download", known(FOLDERID_Downloads)},
      {"Picture", known(FOLDERID_Pictures)},
      {"Audio", known(FOLDERID_Music)},
      {"Video", known(FOLDERID_Videos)},
      {"Executable", user_programs},
      {"Config", roaming},
      {"LocalData", local},
      {"AppConfig", roaming + "\\" + app},
      {"AppData", roaming + "\\" + app},
      {"AppLocalData", local + "\\" + app},
      {"AppCache", local + "\\" + app + "\\cache"},
      {"AppLog", local + "\\" + app + "\\logs"},
  };
  for (const auto& c : cases) {
    auto folder = base_directory(c.name, kIdentifier);
    ASSERT_TRUE(folder.ok()) << c.name << ": " << folder.error().message;
    EXPECT_EQ(*folder, c.expected) << c.name;
    EXPECT_FALSE(folder->empty()) << c.name;
  }
  // Asking never makes the application's folders.
  EXPECT_FALSE(exists(roaming + "\\" + app));
  EXPECT_FALSE(exists(local + "\\" + app));
}

TEST(BaseDirs, EveryDocumentedNameAnswersAnAbsoluteFolderAndOthersAreRefused) {
  for (std::string_view name : base_directory_names()) {
    auto folder = base_directory(name, kIdentifier);
    if (name == "Runtime") {
      ASSERT_FALSE(folder.ok()) << *folder;
      EXPECT_EQ(folder.error().message, "no runtime folder is set up for this user");
      continue;
    }
    ASSERT_TRUE(folder.ok()) << name << ": " << folder.error().message;
    EXPECT_TRUE(path_is_absolute(*folder, PathStyle::Windows)) << name << ": " << *folder;
    EXPECT_NE(folder->back(), '\\') << name << ": " << *folder;
  }
  auto unknown = base_directory("Attic", kIdentifier);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "unknown base directory Attic");
}

TEST(BaseDirs, TheWorkingFolderIsWindowsAndATestRunsFromNoInstallation) {
  auto working = working_directory();
  ASSERT_TRUE(working.ok()) << working.error().message;
  wchar_t current[MAX_PATH];
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, current);
  EXPECT_EQ(*working, os::to_utf8(std::wstring_view(current, length)));
  EXPECT_FALSE(installed_bundle_type().has_value());
}

}  // namespace
}  // namespace tovra::shell
