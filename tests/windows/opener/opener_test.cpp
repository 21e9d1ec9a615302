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

}  // namespace
}  // namespace tovra
