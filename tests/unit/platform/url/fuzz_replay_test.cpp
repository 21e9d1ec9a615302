// Replays the fuzz targets' seed corpus and every past crasher (fuzz/url/crashers) through
// the same checks the fuzz targets make, so a fixed crash stays fixed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "url_fuzz_checks.h"
#include "wpt_support.h"

namespace tovra::url {
namespace {

template <typename Check>
int replay(const std::string& folder, Check check) {
  int files = 0;
  if (!std::filesystem::exists(folder)) return 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
    const std::string data = test::read_file(entry.path().string());
    EXPECT_EQ(check(data), "") << entry.path();
    ++files;
  }
  return files;
}

TEST(UrlFuzzReplay, SeedsAndCrashers) {
  const std::string root = TOVRA_URL_FUZZ_DIR;
  int files = 0;
  files += replay(root + "/corpus/parse", fuzz::check_parse);
  files += replay(root + "/crashers/parse", fuzz::check_parse);
  files += replay(root + "/corpus/pattern", fuzz::check_pattern);
  files += replay(root + "/crashers/pattern", fuzz::check_pattern);
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace tovra::url
