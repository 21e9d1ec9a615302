// Image files decoded by the platform's image library: the program's own icon artwork as
// PNG and as ICO against its raw RGBA, and bytes that are no image.

#include "shell/groups/image_codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

  // The library takes the largest of the ICO's bitmap images, 128 by 128 here.
  auto ico = decode_image(icon_file("icon.ico"));
  auto same_size_png = decode_image(icon_file("128x128.png"));
  ASSERT_TRUE(ico.ok()) << ico.error().message;
  ASSERT_TRUE(same_size_png.ok());
  EXPECT_EQ(ico->width, 128u);
  EXPECT_EQ(ico->height, 128u);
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

}  // namespace
}  // namespace tovra::shell
