// Reading a file a page names: only a regular file is read, and nothing waits on a FIFO that
// has no writer (the open would block, and so would the read).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/regular_file.h"

namespace tovra::os {
namespace {

namespace fs = std::filesystem;

TEST(ReadRegularFile, ReadsOnlyRegularFilesWithinTheLimit) {
  const fs::path root = fs::temp_directory_path() / ("tovra-regular-" + std::to_string(::getpid()));
  fs::create_directories(root);
  const std::string file = (root / "picture.png").string();
  std::ofstream(file, std::ios::binary) << "12345";
  const std::string fifo = (root / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = (root / "missing").string();

  auto read = read_regular_file(file, 5);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(std::string(read->begin(), read->end()), "12345");

  const struct {
    std::string path;
    std::uint64_t limit;
    std::string refusal;
  } cases[] = {
      {fifo, 100, "cannot read " + fifo + ": not a regular file"},
      {root.string(), 100, "cannot read " + root.string() + ": not a regular file"},
      {"/dev/zero", 100, "cannot read /dev/zero: not a regular file"},
      {file, 4, file + " is too large"},
  };
  for (const auto& c : cases) {
    auto refused = read_regular_file(c.path, c.limit);
    ASSERT_FALSE(refused.ok()) << c.path;
    EXPECT_EQ(refused.error().message, c.refusal);
  }
  auto gone = read_regular_file(missing, 100);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().message.starts_with("cannot read " + missing + ": "));
  fs::remove_all(root);
}

}  // namespace
}  // namespace tovra::os
