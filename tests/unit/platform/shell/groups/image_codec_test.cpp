// Image files decoded by the platform's image library: the program's own icon artwork as
// PNG and as ICO against its raw RGBA, bytes that are no image, formats that are not read and
// images declaring more pixels than the limit.

#include "shell/groups/image_codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "progressive_jpeg.h"
#include "shell/groups/image_rules.h"

namespace tovra::shell {
namespace {

std::vector<std::uint8_t> icon_file(const std::string& name) {
  std::ifstream in(std::string(TOVRA_ICONS_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImageCodec, DecodesPngAndIcoToTheArtworksPixels) {
  auto png = decode_image(icon_file("128x128@2x.png"));
  ASSERT_TRUE(png.ok()) << png.error().message;
  EXPECT_EQ(png->width, 256u);
  EXPECT_EQ(png->height, 256u);
  EXPECT_TRUE(png->rgba == icon_file("icon-256.rgba")) << "the PNG decodes to other pixels";

  // The library takes the largest of the ICO's images it reads: gdk-pixbuf reads the bitmap
  // ones (the largest is 128 by 128), WIC the PNG-compressed 256 by 256 one as well.
  auto ico = decode_image(icon_file("icon.ico"));
  ASSERT_TRUE(ico.ok()) << ico.error().message;
  ASSERT_TRUE(ico->width == 128u || ico->width == 256u) << ico->width;
  EXPECT_EQ(ico->height, ico->width);
  auto same_size_png =
      decode_image(icon_file(ico->width == 256u ? "128x128@2x.png" : "128x128.png"));
  ASSERT_TRUE(same_size_png.ok());
  EXPECT_TRUE(ico->rgba == same_size_png->rgba) << "the ICO decodes to other pixels";
}

TEST(ImageCodec, RefusesBytesThatAreNoImage) {
  std::vector<std::uint8_t> png = icon_file("32x32.png");
  png.resize(png.size() / 2);  // cut off in the middle of its data
  const std::vector<std::vector<std::uint8_t>> cases = {
      {}, {'h', 'e', 'l', 'l', 'o'}, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, png};
  for (const auto& bytes : cases) {
    auto image = decode_image(bytes);
    EXPECT_FALSE(image.ok()) << bytes.size() << " bytes: " << image->width << "x" << image->height;
  }
}

// A progressive JPEG is read up to the scan limit, and refused past it before its pixels are.
TEST(ImageCodec, ReadsProgressiveJpegsUpToTheScanLimit) {
  auto most = decode_image(testing::progressive_jpeg(128, kMaxJpegScans - 1));
  ASSERT_TRUE(most.ok()) << most.error().message;
  EXPECT_EQ(most->width, 128u);
  EXPECT_EQ(most->height, 128u);
  auto more = decode_image(testing::progressive_jpeg(128, kMaxJpegScans));
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error().message, "cannot decode the image: it has more than 64 scans");
}

// A PNG's signature and header chunk, nothing after it: the header declares the size.
std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> chunk = {'I', 'H', 'D', 'R'};
  for (std::uint32_t side : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(std::uint8_t(side >> shift));
  }
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  std::uint32_t crc = 0xffffffffU;
  for (std::uint8_t byte : chunk) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
  }
  crc ^= 0xffffffffU;
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
  png.insert(png.end(), chunk.begin(), chunk.end());
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(std::uint8_t(crc >> shift));
  return png;
}

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ImageCodec, RefusesImagesPastThePixelLimit) {
  const struct {
    std::uint32_t width, height;
    const char* message;
  } cases[] = {
      {60000, 60000,
       "the image is too large: 60000 × 60000 pixels, more than 4194304 (2048 × 2048)"},
      {2049, 2048, "the image is too large: 2049 × 2048 pixels, more than 4194304 (2048 × 2048)"},
      {4194305, 1, "the image is too large: 4194305 × 1 pixels, more than 4194304 (2048 × 2048)"},
  };
  for (const auto& c : cases) {
    auto image = decode_image(png_header(c.width, c.height));
    ASSERT_FALSE(image.ok()) << c.width << "x" << c.height;
    EXPECT_EQ(image.error().message, c.message);
  }
  // A JPEG's size is read by the decoder from its frame header, before any pixel.
  const std::vector<std::uint8_t> jpeg = {
      0xff, 0xd8,                                                   // start of image
      0xff, 0xc0, 0, 11, 8, 0xea, 0x60, 0xea, 0x60, 1, 1, 0x11, 0,  // 60000 × 60000, 1 channel
      0xff, 0xda, 0, 8,  1, 1,    0,    0,    63,   0,              // start of scan
      0xff, 0xd9};                                                  // end of image
  auto huge_jpeg = decode_image(jpeg);
  ASSERT_FALSE(huge_jpeg.ok());
  EXPECT_EQ(huge_jpeg.error().message,
            "the image is too large: 60000 × 60000 pixels, more than 4194304 (2048 × 2048)");
  // At the limit the header passes, and the missing pixel data is what fails.
  auto at_limit = decode_image(png_header(2048, 2048));
  ASSERT_FALSE(at_limit.ok());
  EXPECT_EQ(at_limit.error().message.find("too large"), std::string::npos)
      << at_limit.error().message;
}

TEST(ImageCodec, ReadsOnlyPngIcoAndJpeg) {
  const std::string refused = "cannot decode the image: only PNG, ICO and JPEG files are read";
  const std::vector<std::uint8_t> cases[] = {
      text_bytes("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20000\" height=\"20000\"/>"),
      text_bytes("/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n"),
      text_bytes("GIF89a"),
      text_bytes("BM"),
      {0x00, 0x00, 0x02, 0x00, 0x01, 0x00},              // a cursor, not an icon
      {0x49, 0x49, 0x2a, 0x00, 0x08, 0x00, 0x00, 0x00},  // TIFF
  };
  for (const auto& bytes : cases) {
    auto image = decode_image(bytes);
    ASSERT_FALSE(image.ok()) << std::string(bytes.begin(), bytes.end());
    EXPECT_EQ(image.error().message, refused) << std::string(bytes.begin(), bytes.end());
  }
  auto png = image_format(icon_file("32x32.png"));
  auto ico = image_format(icon_file("icon.ico"));
  ASSERT_TRUE(png.ok() && ico.ok());
  EXPECT_EQ(*png, ImageFormat::Png);
  EXPECT_EQ(*ico, ImageFormat::Ico);
  auto jpeg = image_format(std::vector<std::uint8_t>{0xff, 0xd8, 0xff, 0xe0});
  ASSERT_TRUE(jpeg.ok());
  EXPECT_EQ(*jpeg, ImageFormat::Jpeg);
}

}  // namespace
}  // namespace tovra::shell
