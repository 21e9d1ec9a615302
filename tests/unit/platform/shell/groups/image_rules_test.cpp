// Images made to fit a notification area: the shape kept, the colours averaged by their alpha.

#include "shell/groups/image_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovra::shell {
namespace {

Image filled(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixel) {
  Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = pixel[i % 4];
  return image;
}

TEST(ScaleToFit, KeepsTheShapeWithinTheSide) {
  const struct {
    std::uint32_t width, height, side, fitted_width, fitted_height;
  } cases[] = {
      {1024, 1024, 64, 64, 64}, {1024, 256, 64, 64, 16}, {100, 3000, 64, 2, 64},
      {5000, 1, 64, 64, 1},     {64, 64, 64, 64, 64},    {16, 8, 64, 16, 8},
  };
  for (const auto& c : cases) {
    const Image fitted = scale_to_fit(filled(c.width, c.height, {10, 20, 30, 255}), c.side);
    EXPECT_EQ(fitted.width, c.fitted_width) << c.width << "x" << c.height;
    EXPECT_EQ(fitted.height, c.fitted_height) << c.width << "x" << c.height;
    ASSERT_EQ(fitted.rgba.size(), std::size_t{fitted.width} * fitted.height * 4);
    EXPECT_EQ(std::vector<std::uint8_t>(fitted.rgba.begin(), fitted.rgba.begin() + 4),
              (std::vector<std::uint8_t>{10, 20, 30, 255}));
  }
}

TEST(ScaleToFit, AveragesColoursByTheirAlpha) {
  // Two columns, opaque red and transparent "green": the average is red at half alpha, not a
  // darkened or green-tinted red.
  Image image{2, 1, {255, 0, 0, 255, 0, 255, 0, 0}};
  const Image fitted = scale_to_fit(image, 1);
  ASSERT_EQ(fitted.width, 1U);
  ASSERT_EQ(fitted.height, 1U);
  EXPECT_EQ(fitted.rgba, (std::vector<std::uint8_t>{255, 0, 0, 128}));
  // A fully transparent area stays transparent.
  EXPECT_EQ(scale_to_fit(filled(8, 8, {9, 9, 9, 0}), 2).rgba, std::vector<std::uint8_t>(16, 0));
}

}  // namespace
}  // namespace tovra::shell
