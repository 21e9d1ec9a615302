#include "shell/groups/image_rules.h"

#include <algorithm>
#include <array>
#include <string>

namespace tovra::shell {
namespace {

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& magic) {
  return bytes.size() >= N && std::equal(magic.begin(), magic.end(), bytes.begin());
}

}  // namespace

Result<ImageFormat> image_format(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("the image is empty");
  constexpr std::array<std::uint8_t, 8> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // An icon directory of type 1 (an icon; 2 is a cursor) holding at least one image.
  constexpr std::array<std::uint8_t, 4> kIco = {0, 0, 1, 0};
  constexpr std::array<std::uint8_t, 3> kJpeg = {0xff, 0xd8, 0xff};
  if (starts_with(bytes, kPng)) return ImageFormat::Png;
  if (starts_with(bytes, kJpeg)) return ImageFormat::Jpeg;
  if (starts_with(bytes, kIco) && bytes.size() >= 6 && (bytes[4] != 0 || bytes[5] != 0)) {
    return ImageFormat::Ico;
  }
  return fail("cannot decode the image: only PNG, ICO and JPEG files are read");
}

namespace {

std::uint64_t big_endian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t n) {
  std::uint64_t value = 0;
  for (std::size_t i = at; i < at + n; ++i) value = (value << 8) | bytes[i];
  return value;
}

// A PNG begins with its 8-byte signature and then IHDR: length, "IHDR", width, height.
Status check_png_header(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kIhdrEnd = 24;
  if (bytes.size() < kIhdrEnd) return {};
  if (!std::equal(bytes.begin() + 12, bytes.begin() + 16, std::begin("IHDR"))) return {};
  return check_image_size(big_endian(bytes, 16, 4), big_endian(bytes, 20, 4));
}

// A JPEG is a row of marked segments (ITU T.81, B.1.1); the frame header (a SOFn segment:
// length, precision, height, width) comes before the first scan.
Status check_jpeg_header(std::span<const std::uint8_t> bytes) {
  std::size_t at = 2;  // past the start-of-image marker
  while (at + 1 < bytes.size()) {
    if (bytes[at] != 0xff) return {};  // not a marker: the decoder will say what is wrong
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
    if (marker == 0xd9 || marker == 0xda) return {};  // end of image, start of scan
    if (at + 2 > bytes.size()) return {};
    const std::size_t length = big_endian(bytes, at, 2);
    const bool frame =
        marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame && length >= 7 && at + 7 <= bytes.size()) {
      return check_image_size(big_endian(bytes, at + 5, 2), big_endian(bytes, at + 3, 2));
    }
    at += length;
  }
  return {};
}

// Counts the scans (SOS segments, ITU T.81 B.2.3) up to the end of the image. After a scan's
// header comes its entropy-coded data, where 0xff is followed by 0x00 (a stuffed byte) or a
// restart marker; any other marker ends the data.
std::size_t jpeg_scans(std::span<const std::uint8_t> bytes, std::size_t limit) {
  std::size_t scans = 0;
  std::size_t at = 2;  // past the start-of-image marker
  while (at + 1 < bytes.size() && scans <= limit) {
    if (bytes[at] != 0xff) return scans;  // not a marker: the decoder will say what is wrong
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xff) {
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
    if (marker == 0xd9) return scans;
    if (at + 2 > bytes.size()) return scans;
    at += big_endian(bytes, at, 2);
    if (marker != 0xda) continue;
    ++scans;
    while (at + 1 < bytes.size()) {
      const std::uint8_t next = bytes[at + 1];
      if (bytes[at] == 0xff && next != 0x00 && !(next >= 0xd0 && next <= 0xd7) && next != 0xff) {
        break;
      }
      ++at;
    }
  }
  return scans;
}

}  // namespace

Status check_decoding_work(std::span<const std::uint8_t> bytes, ImageFormat format) {
  switch (format) {
    case ImageFormat::Jpeg:
      if (jpeg_scans(bytes, kMaxJpegScans) > kMaxJpegScans) {
        return fail("cannot decode the image: it has more than " + std::to_string(kMaxJpegScans) +
                    " scans");
      }
      break;
    case ImageFormat::Ico:
      // The directory's count of images, after the reserved word and the type.
      if (bytes.size() >= 6 &&
          big_endian(bytes, 4, 1) + (big_endian(bytes, 5, 1) << 8) > kMaxIcoImages) {
        return fail("cannot decode the image: it holds more than " + std::to_string(kMaxIcoImages) +
                    " images");
      }
      break;
    case ImageFormat::Png:
      break;  // one picture, one pass (an interlaced one: seven, fixed)
  }
  return {};
}

Status check_declared_size(std::span<const std::uint8_t> bytes, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return check_png_header(bytes);
    case ImageFormat::Jpeg:
      return check_jpeg_header(bytes);
    case ImageFormat::Ico:
      break;  // its entries are 256 pixels at most; one that holds a PNG, its decoder checks
  }
  return {};
}

Status check_image_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return fail("cannot decode the image: it has no pixels");
  // Each side fits 32 bits when it comes from a decoder, so the product cannot overflow.
  if (width > kMaxImagePixels || height > kMaxImagePixels || width * height > kMaxImagePixels) {
    return fail("the image is too large: " + std::to_string(width) + " × " +
                std::to_string(height) + " pixels, more than " + std::to_string(kMaxImagePixels) +
                " (2048 × 2048)");
  }
  return {};
}

Image scale_to_fit(const Image& image, std::uint32_t side) {
  const std::uint64_t width = image.width;
  const std::uint64_t height = image.height;
  if (side == 0 || (width <= side && height <= side) || image.rgba.size() != width * height * 4) {
    return image;
  }
  const std::uint64_t longer = std::max(width, height);
  Image out;
  out.width = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, width * side / longer));
  out.height = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, height * side / longer));
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint64_t y = 0; y < out.height; ++y) {
    const std::uint64_t top = y * height / out.height;
    const std::uint64_t bottom = std::max(top + 1, (y + 1) * height / out.height);
    for (std::uint64_t x = 0; x < out.width; ++x) {
      const std::uint64_t left = x * width / out.width;
      const std::uint64_t right = std::max(left + 1, (x + 1) * width / out.width);
      std::uint64_t colour[3] = {0, 0, 0};
      std::uint64_t alpha = 0;
      for (std::uint64_t sy = top; sy < bottom; ++sy) {
        const std::uint8_t* px = &image.rgba[(sy * width + left) * 4];
        for (std::uint64_t sx = left; sx < right; ++sx, px += 4) {
          for (int c = 0; c < 3; ++c) colour[c] += std::uint64_t{px[c]} * px[3];
          alpha += px[3];
        }
      }
      const std::uint64_t count = (bottom - top) * (right - left);
      std::uint8_t* to = &out.rgba[(y * out.width + x) * 4];
      for (int c = 0; c < 3; ++c) {
        to[c] = static_cast<std::uint8_t>(alpha == 0 ? 0 : (colour[c] + alpha / 2) / alpha);
      }
      to[3] = static_cast<std::uint8_t>((alpha + count / 2) / count);
    }
  }
  return out;
}

}  // namespace tovra::shell
