// Showing files in the file manager: grouping by folder, the path errors, and the calls the
// desktop gets, with recording stand-ins for the operating system.

#include "os/reveal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links.h"

namespace tovra::links {
namespace {

// Checks group_by_folder on literal paths, then reveal_items through a Recorder whose Desktop
// holds lambdas in place of system calls. Each path goes through the path lambda, the results are
// grouped, and each group reaches the folder lambda, which stores it in shown. The failure cases
// pin that order by looking at what shown holds after an error. The last test calls the real
// os::absolute_path, so its answer depends on the folder the test runs in.
TEST(GroupByFolder, OneGroupPerFolderInOrderOfFirstAppearance) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<FolderItems> groups;
  };
  const std::vector<Case> cases = {
      {{"/home/a/x.txt"}, {{"/home/a", {"/home/a/x.txt"}}}},
      {{"/home/a/x.txt", "/tmp/y", "/home/a/z", "/tmp/w"},
       {{"/home/a", {"/home/a/x.txt", "/home/a/z"}}, {"/tmp", {"/tmp/y", "/tmp/w"}}}},
      // A folder itself, named with a trailing separator, is shown in its parent.
      {{"/home/a/dir/"}, {{"/home/a", {"/home/a/dir"}}}},
      // "." and ".." are resolved before grouping.
      {{"/home/a/./b/../c.txt", "/home/a/d"}, {{"/home/a", {"/home/a/c.txt", "/home/a/d"}}}},
      {{"/etc"}, {{"/", {"/etc"}}}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    auto groups = group_by_folder(c.paths);
    ASSERT_TRUE(groups.ok()) << groups.error().message;
    EXPECT_EQ(*groups, c.groups) << ::testing::PrintToString(c.paths);
  }
}

TEST(GroupByFolder, RootHasNoParent) {
  // Each root comes second, after a good path, so one bad path has to fail the whole call. The
  // message quotes the path as given: "//" and "/.." are not shortened to "/".
  for (const std::string root : {"/", "//", "/.."}) {
    auto groups = group_by_folder({"/home/a/x", root});
    ASSERT_FALSE(groups.ok()) << root;
    EXPECT_EQ(groups.error().message, "Path doesn't have a parent: " + root);
  }
}

struct Recorder {
  std::vector<FolderItems> shown;
  std::string fail_absolute;  // a path absolute_path refuses
  std::string fail_folder;    // a folder show_items refuses

  Desktop desktop() {
    // The lambdas capture this, so the Recorder must outlive the Desktop it returns.
    return Desktop{
        [](std::string_view) -> Status { return fail("not used"); },
        [this](std::string_view path) -> Result<std::string> {
          // With fail_absolute left empty, only an empty path equals it, so other paths are
          // refused only when a test asks for it.
          if (path == fail_absolute) return fail("no such path");
          if (!path.empty() && path.front() == '/') return std::string(path);
          return "/work/" + std::string(path);
        },
        [this](const std::string& folder, const std::vector<std::string>& items) -> Status {
          // The check comes before the push, so a refused folder never appears in shown.
          if (folder == fail_folder)
            return fail("Failed to convert path '" + folder + "' to ITEMIDLIST");
          shown.push_back({folder, items});
          return {};
        }};
  }
};

TEST(RevealItems, MakesPathsAbsoluteAndShowsEachFolderOnce) {
  Recorder recorder;
  ASSERT_TRUE(reveal_items({"notes.txt", "/tmp/a", "sub/b", "c"}, recorder.desktop()));
  // notes.txt and c both land in /work and share one call, although two other paths stand between
  // them.
  EXPECT_EQ(recorder.shown, (std::vector<FolderItems>{{"/work", {"/work/notes.txt", "/work/c"}},
                                                      {"/tmp", {"/tmp/a"}},
                                                      {"/work/sub", {"/work/sub/b"}}}));
}

TEST(RevealItems, StopsAtTheFirstFailure) {
  {
    Recorder recorder;
    recorder.fail_absolute = "bad";
    Status status = reveal_items({"/tmp/a", "bad"}, recorder.desktop());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "no such path");
    EXPECT_TRUE(recorder.shown.empty()) << "nothing is shown before every path is known";
  }
  {
    Recorder recorder;
    Status status = reveal_items({"/tmp/a", "/"}, recorder.desktop());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "Path doesn't have a parent: /");
    EXPECT_TRUE(recorder.shown.empty());
  }
  {
    Recorder recorder;
    recorder.fail_folder = "/tmp";
    // The folders come in the order /srv, /tmp, /var. The second fails, so the first stays shown
    // and the third must not be tried.
    Status status = reveal_items({"/srv/x", "/tmp/a", "/var/b"}, recorder.desktop());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "Failed to convert path '/tmp' to ITEMIDLIST");
    EXPECT_EQ(recorder.shown, (std::vector<FolderItems>{{"/srv", {"/srv/x"}}}));
  }
}

TEST(AbsolutePath, JoinsRelativePathsToTheCurrentFolder) {
  auto relative = os::absolute_path("some/file.txt");
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(relative->front(), '/');
  // Only the ending is compared, because the start is the current folder of the run.
  EXPECT_TRUE(relative->ends_with("/some/file.txt")) << *relative;
  EXPECT_EQ(*os::absolute_path("/already/absolute"), "/already/absolute");
  EXPECT_FALSE(os::absolute_path("").ok());
}

}  // namespace
}  // namespace tovra::links
