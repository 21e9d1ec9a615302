#include "default_window_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DefaultWindowIcon, IsTheCommittedPictureByteForByte) {
  const auto icon = tovra::config::default_window_icon();
  const auto expected = read_file(TOVRA_ICON_RGBA_PATH);
  ASSERT_EQ(expected.size(), 262144u);
  ASSERT_EQ(icon.size(), expected.size());
  EXPECT_TRUE(std::equal(icon.begin(), icon.end(), expected.begin()));
}

TEST(DefaultWindowIcon, EveryPixelIsOpaque) {
  const auto icon = tovra::config::default_window_icon();
  for (std::size_t i = 3; i < icon.size(); i += 4) {
    ASSERT_EQ(icon[i], 255) << "pixel " << i / 4;
  }
}

}  // namespace
