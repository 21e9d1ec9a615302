// The user's permission answers survive in their file, which is replaced whole, and a
// damaged file counts as no answers.

#include "shell/navigation/permission_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tovra::shell {
namespace {

namespace fs = std::filesystem;
using K = PermissionKind;
using A = PermissionAnswer;

// Gives each test a randomly named folder under the system's temporary one. Setting up works out
// paths but creates nothing on disk, so a test can start without a file, put a damaged one there
// with write, or check that the folder never came to be.
class PermissionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("tovra-permissions-" + std::to_string(std::random_device{}()));
    file_ = permission_store_file(folder_ / "profile");
  }
  // remove_all accepts a folder that doesn't exist, which is the case for tests that store nothing
  // on disk.
  void TearDown() override { fs::remove_all(folder_); }
  void write(const std::string& text) {
    fs::create_directories(file_.parent_path());
    // Opening cuts an existing file to nothing, so the texts in the damaged-file loop don't mix.
    // The temporary stream closes at the end of the statement, before a store reads the file.
    std::ofstream(file_, std::ios::binary) << text;
  }

  fs::path folder_;
  fs::path file_;
};

TEST_F(PermissionStoreTest, AnswersSurviveANewStoreAndResetForgetsThem) {
  {
    // This store ends with the block, so what the next one answers must come from the file.
    PermissionStore store(file_);
    EXPECT_FALSE(store.answer("https://a.example", K::Microphone));
    ASSERT_TRUE(store.remember("https://a.example", K::Microphone, A::Allow));
    ASSERT_TRUE(store.remember("https://a.example", K::Notifications, A::Deny));
    ASSERT_TRUE(store.remember("https://b.example", K::Microphone, A::Deny));
    // The same key is answered three times, Allow, Deny, Allow; the last one counts.
    ASSERT_TRUE(store.remember("https://a.example", K::Microphone, A::Deny));
    ASSERT_TRUE(store.remember("https://a.example", K::Microphone, A::Allow));
  }
  PermissionStore again(file_);
  EXPECT_EQ(again.answer("https://a.example", K::Microphone), A::Allow);
  EXPECT_EQ(again.answer("https://a.example", K::Notifications), A::Deny);
  EXPECT_EQ(again.answer("https://b.example", K::Microphone), A::Deny);
  EXPECT_FALSE(again.answer("https://a.example", K::Camera));
  EXPECT_FALSE(again.answer("https://c.example", K::Microphone));
  // += appends to the file name without a separator, and to a copy, so file_ stays as it is. No
  // half-way file may be left beside the real one.
  EXPECT_FALSE(fs::exists(fs::path(file_) += ".new"));

  // A reset by another store on the same file (another start of the program) counts at once.
  ASSERT_TRUE(PermissionStore(file_).reset());
  // This store has already given these answers, so it must notice the change in the file and not
  // go on from memory.
  EXPECT_FALSE(again.answer("https://a.example", K::Microphone));
  EXPECT_FALSE(again.answer("https://b.example", K::Microphone));
}

TEST_F(PermissionStoreTest, DamagedFilesCountAsNoAnswersAndAreReplaced) {
  const std::string texts[] = {
      "",
      "{",
      "\xff\xfe garbage",
      "[]",
      R"({"answers": []})",
      R"({"answers": {"https://a.example": "allow"}})",
      R"({"answers": {"https://a.example": {"microphone": true}}})",
      R"({"answers": {"https://a.example": {"microphone": "maybe"}}})",
      R"({"answers": {"https://a.example": {"geolocation": "allow"}}})",
  };
  for (const std::string& text : texts) {
    write(text);
    PermissionStore store(file_);
    EXPECT_FALSE(store.answer("https://a.example", K::Microphone)) << text;
    // Damage must not block later answers: the store writes a good file over it, which a new store
    // then reads.
    ASSERT_TRUE(store.remember("https://a.example", K::Camera, A::Allow)) << text;
    EXPECT_EQ(PermissionStore(file_).answer("https://a.example", K::Camera), A::Allow) << text;
  }
  // Good entries beside bad ones are kept.
  write(R"({"answers": {"https://a.example": {"microphone": "deny", "camera": 3}}})");
  EXPECT_EQ(PermissionStore(file_).answer("https://a.example", K::Microphone), A::Deny);
}

TEST_F(PermissionStoreTest, WithoutAFileAnswersLastAsLongAsTheStore) {
  // An empty path means memory only; remember and reset still report success.
  PermissionStore store{fs::path()};
  ASSERT_TRUE(store.remember("https://a.example", K::Microphone, A::Allow));
  EXPECT_EQ(store.answer("https://a.example", K::Microphone), A::Allow);
  ASSERT_TRUE(store.reset());
  EXPECT_FALSE(store.answer("https://a.example", K::Microphone));
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(PermissionStoreTest, AnUnwritableFolderIsAFailureNotACrash) {
  write("x");  // a file where the store's folder would have to be
  // The store's path now lies below a regular file, so its folder can't be created.
  PermissionStore store(permission_store_file(file_));
  EXPECT_FALSE(store.remember("https://a.example", K::Microphone, A::Allow));
  // An answer that could not be saved isn't kept in memory either.
  EXPECT_FALSE(store.answer("https://a.example", K::Microphone));
}

}  // namespace
}  // namespace tovra::shell
