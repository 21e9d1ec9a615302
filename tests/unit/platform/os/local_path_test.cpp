// Which paths name this computer's own files by Windows' rules: the one rule that the
// showing of files and the reading of images apply on Windows.

#include "os/local_path.h"

#include <gtest/gtest.h>

namespace tovra::os {
namespace {

TEST(LocalPath, OnlyDrivePathsAreOnThisComputerByWindowsRules) {
  const struct {
    const char* path;
    bool on_drive;
  } cases[] = {
      {R"(C:\Users\a.png)", true},
      {"c:/Users/a.png", true},
      {R"(Z:\)", true},
      {R"(\\server\share\a.png)", false},
      {"//server/share/a.png", false},
      {R"(\/server/share\a.png)", false},
      {R"(\\?\C:\a.png)", false},
      {"//?/C:/a.png", false},
      {R"(\\.\C:\a.png)", false},
      {R"(\\?\UNC\server\share\a.png)", false},
      {R"(\\.\pipe\x)", false},
      {"C:", false},
      {"C:a.png", false},
      {"1:\\a.png", false},
      {"", false},
      {"/home/a.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(on_windows_drive(c.path), c.on_drive) << c.path;
}

TEST(LocalPath, TheRefusalNamesThePathAndWhatWasRefused) {
  EXPECT_EQ(off_this_computer(R"(\\h\s\a.png)", LocalUse::Read),
            R"(Cannot read '\\h\s\a.png': only paths on this computer's drives can be read, )"
            "not network or device paths");
  EXPECT_EQ(off_this_computer(R"(\\h\s)", LocalUse::Show),
            R"(Cannot show '\\h\s': only paths on this computer's drives can be shown, )"
            "not network or device paths");
}

}  // namespace
}  // namespace tovra::os
