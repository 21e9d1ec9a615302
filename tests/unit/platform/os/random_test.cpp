#include "os/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace tovra::os {
namespace {

TEST(FillRandom, FillsBuffersOfEverySizeToTheLastByte) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{32}, std::size_t{70000}}) {
    std::vector<std::byte> buffer(size);
    ASSERT_TRUE(fill_random(buffer).ok()) << size;
    if (size >= 32) {
      // 32 zero bytes in a row from a working generator: never in practice.
      EXPECT_FALSE(std::all_of(buffer.end() - 32, buffer.end(), [](std::byte b) {
        return b == std::byte{0};
      })) << size;
    }
  }
}

TEST(FillRandom, DrawsDifferAndSpreadOverAllByteValues) {
  std::array<std::byte, 32> first{};
  std::array<std::byte, 32> second{};
  ASSERT_TRUE(fill_random(first).ok());
  ASSERT_TRUE(fill_random(second).ok());
  EXPECT_NE(first, second);

  std::vector<std::byte> many(8192);
  ASSERT_TRUE(fill_random(many).ok());
  const std::set<std::byte> values(many.begin(), many.end());
  // 8192 uniform bytes leave a given value out with odds of about e^-32.
  EXPECT_EQ(values.size(), 256U);
}

}  // namespace
}  // namespace tovra::os
