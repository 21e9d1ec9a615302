// The opener on Windows, run under Wine.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "links.h"
#include "os/error_text.h"
#include "os/open_detached.h"
#include "os/reveal.h"

namespace tovra {
namespace {

TEST(OpenDetached, SchemeWithoutHandlerFailsWithTheSystemsText) {
  const Status opened = os::open_detached("tovra-nobody-handles-this:thing");
  ASSERT_FALSE(opened.ok());
  const std::string& text = opened.error().message;
  // The text is FormatMessageW's for the code GetLastError gave, which it names at the end.
  const auto open = text.rfind("(os error ");
  ASSERT_NE(open, std::string::npos) << text;
  const int code = std::stoi(text.substr(open + 10));
  EXPECT_NE(code, 0);
  EXPECT_EQ(text, os::system_error_text(code));
  EXPECT_FALSE(text.starts_with("unknown error")) << "the system has a text for it: " << text;
}

TEST(AbsolutePath, FullPathNameOfRelativeAndAbsolutePaths) {
  wchar_t cwd[MAX_PATH];
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, cwd), 0U);
  auto relative = os::absolute_path("sub\\file.txt");
  ASSERT_TRUE(relative.ok()) << relative.error().message;
  EXPECT_TRUE(relative->ends_with("\\sub\\file.txt")) << *relative;
  EXPECT_EQ(relative->size() > 2 && (*relative)[1] == ':', true) << *relative;
  EXPECT_EQ(*os::absolute_path("C:/Windows/../Users/x.txt"), "C:\\Users\\x.txt");
  EXPECT_FALSE(os::absolute_path("").ok());
}

TEST(GroupByFolder, DriveLettersAndBackslashes) {
  auto groups = links::group_by_folder(
      {"C:\\Users\\a.txt", "C:\\Users\\dir\\", "D:\\b.txt", "C:\\Users\\c.txt"});
  ASSERT_TRUE(groups.ok()) << groups.error().message;
  EXPECT_EQ(*groups, (std::vector<links::FolderItems>{
                         {"C:\\Users", {"C:\\Users\\a.txt", "C:\\Users\\dir", "C:\\Users\\c.txt"}},
                         {"D:\\", {"D:\\b.txt"}}}));
  for (const std::string root : {"C:\\", "D:/"}) {
    auto none = links::group_by_folder({root});
    ASSERT_FALSE(none.ok()) << root;
    EXPECT_EQ(none.error().message, "Path doesn't have a parent: " + root);
  }
}

TEST(RevealItems, PathWithoutItemIdentifierIsNamedInTheError) {
  // Wine's shell makes no item identifier for a file that does not exist.
  wchar_t temp[MAX_PATH];
  ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0U);
  const std::wstring wide_folder(temp);
  const std::string folder(wide_folder.begin(), wide_folder.end());  // ASCII under Wine
  const std::string missing = folder + "tovra-no-such-file-4b1d.txt";
  const Status shown = links::reveal_items({missing}, links::system_desktop());
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().message, "Failed to convert path '" + missing + "' to ITEMIDLIST");
}

// Paths off this computer's drives are refused before anything is shown, so showing never
// contacts a network host; paths on a drive, in any of their spellings, are shown.
TEST(RevealItems, OnlyPathsOnDrivesAreShown) {
  std::vector<links::FolderItems> shown;
  links::Desktop desktop = links::system_desktop();
  desktop.show_items = [&shown](const std::string& folder,
                                const std::vector<std::string>& items) -> Status {
    shown.push_back({folder, items});
    return {};
  };
  const char* const refused[] = {
      R"(\\server\share\x.txt)", R"(//server/share/x.txt)",
      R"(\/server/share\x.txt)", R"(\\?\C:\x.txt)",
      R"(//?/C:/x.txt)",         R"(\\.\C:\x.txt)",
      R"(//./C:/x.txt)",         R"(\\?\UNC\server\share\x.txt)",
      R"(\\.\pipe\x)",
  };
  for (const char* path : refused) {
    // A good path first: nothing is shown for it either.
    const Status status = links::reveal_items({R"(C:\Users\a.txt)", path}, desktop);
    ASSERT_FALSE(status.ok()) << path;
    auto absolute = os::absolute_path(path);
    ASSERT_TRUE(absolute.ok()) << path;
    EXPECT_EQ(status.error().message,
              "Cannot show '" + *absolute +
                  "': only paths on this computer's drives can be shown, not network or device "
                  "paths")
        << path;
    EXPECT_TRUE(shown.empty()) << path;
  }
  for (const char* path :
       {R"(C:\Users\a.txt)", "C:/Users/a.txt", R"(sub\a.txt)", R"(\rooted\a.txt)", "c:a.txt"}) {
    EXPECT_TRUE(links::reveal_items({path}, desktop).ok()) << path;
    EXPECT_EQ(shown.size(), 1U) << path;
    shown.clear();
  }
}

}  // namespace
}  // namespace tovra
