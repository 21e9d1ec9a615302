// A private file is written where its name says, never through a link planted there, and no
// other user may read it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "os/private_file.h"

namespace tovra::os {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

TEST(WritePrivateFile, ReplacesWhatIsThereWithoutFollowingALink) {
  const fs::path root = fs::temp_directory_path() / ("tovra-private-" + std::to_string(::getpid()));
  fs::create_directories(root);
  const fs::path victim = root / "victim.txt";
  std::ofstream(victim) << "keep me";
  const fs::path dangling_target = root / "created-through-link";
  const fs::path name = root / "permissions.json.new";

  // A link to a file, a link to nothing (following it would create the target), a file left
  // over, and nothing at all.
  const std::function<void()> plants[] = {
      [&] { fs::create_symlink(victim, name); },
      [&] { fs::create_symlink(dangling_target, name); },
      [&] { std::ofstream(name) << "left over"; },
      [] {},
  };
  for (std::size_t i = 0; i < std::size(plants); ++i) {
    fs::remove(name);
    plants[i]();
    const std::string text = "answers " + std::to_string(i);
    const Status written = write_private_file(name, text);
    ASSERT_TRUE(written.ok()) << i << ": " << written.error().message;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << i;
    EXPECT_EQ(read_text(name), text) << i;
    EXPECT_EQ(fs::status(name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << i;
    EXPECT_EQ(read_text(victim), "keep me") << i;
    EXPECT_FALSE(fs::exists(dangling_target)) << i;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace tovra::os
