// Images made to fit a notification area: the shape kept, the colours averaged by their alpha.

#include "shell/groups/image_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "progressive_jpeg.h"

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

// Work grows with the bytes, not with the picture: past a few dozen scans or icon images the
// file is refused before any decoder sees it, whatever its size.
TEST(DecodingWork, BoundsJpegScansAndIcoImages) {
  using testing::progressive_jpeg;
  // A scan whose data holds a stuffed 0xff and restart markers, which do not end it.
  std::vector<std::uint8_t> restarts = {0xff, 0xd8};
  for (int scan = 0; scan < 65; ++scan) {
    testing::segment(restarts, 0xda, {1, 1, 0x00, 0, 0, 0x00});
    restarts.insert(restarts.end(), {0x12, 0xff, 0x00, 0xff, 0xd0, 0x34, 0xff, 0xff, 0xd7, 0x56});
  }
  restarts.insert(restarts.end(), {0xff, 0xd9});
  auto ico = [](std::uint16_t count) {
    return std::vector<std::uint8_t>{
        0, 0, 1, 0, static_cast<std::uint8_t>(count & 0xff), static_cast<std::uint8_t>(count >> 8)};
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ImageFormat format;
    const char* refusal;  // nullptr: the decoder may have it
  } cases[] = {
      {"one scan", progressive_jpeg(64, 0), ImageFormat::Jpeg, nullptr},
      {"64 scans", progressive_jpeg(64, 63), ImageFormat::Jpeg, nullptr},
      {"65 scans", progressive_jpeg(64, 64), ImageFormat::Jpeg,
       "cannot decode the image: it has more than 64 scans"},
      {"2000 tiny scans", progressive_jpeg(2048, 1999), ImageFormat::Jpeg,
       "cannot decode the image: it has more than 64 scans"},
      {"scans with restarts", restarts, ImageFormat::Jpeg,
       "cannot decode the image: it has more than 64 scans"},
      {"64 icon images", ico(64), ImageFormat::Ico, nullptr},
      {"65 icon images", ico(65), ImageFormat::Ico,
       "cannot decode the image: it holds more than 64 images"},
      {"65535 icon images", ico(65535), ImageFormat::Ico,
       "cannot decode the image: it holds more than 64 images"},
  };
  for (const auto& c : cases) {
    const Status work = check_decoding_work(c.bytes, c.format);
    if (c.refusal) {
      ASSERT_FALSE(work.ok()) << c.name;
      EXPECT_EQ(work.error().message, c.refusal) << c.name;
    } else {
      EXPECT_TRUE(work.ok()) << c.name << ": " << work.error().message;
    }
  }
}

}  // namespace
}  // namespace tovra::shell
