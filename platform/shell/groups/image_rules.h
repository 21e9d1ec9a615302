#pragma once

// What the image group decodes, on every platform: the raster formats icons come in, up to a
// size that any window or tray icon has room for. Pages choose the bytes, so the format is
// told from the bytes before any decoder sees them, and the declared size before any pixel
// is stored.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "shell/app_context.h"

namespace tovra::shell {

enum class ImageFormat { Png, Ico, Jpeg };

// The most pixels an image may have: 2048 × 2048, or as many in another shape. Its RGBA
// (16 MiB) still makes an answer a page can take as a list of numbers.
inline constexpr std::uint64_t kMaxImagePixels = 2048ULL * 2048;

// The format of an image file by its first bytes; anything but PNG, ICO and JPEG (SVG, XPM,
// BMP, GIF, TIFF, cursors…) is refused with the reason.
Result<ImageFormat> image_format(std::span<const std::uint8_t> bytes);

// Refuses an image whose header declares more than kMaxImagePixels, where the header is at a
// fixed place (a PNG's first chunk); the decoders check the other formats as they read them.
Status check_declared_size(std::span<const std::uint8_t> bytes, ImageFormat format);

// The most scans a JPEG may have, and the most images an ICO may hold. Each JPEG scan makes
// the decoder pass over the whole picture again, and a scan can be a few bytes; a progressive
// file from any encoder has a dozen or so. An ICO holds one image per size, rarely ten.
inline constexpr std::size_t kMaxJpegScans = 64;
inline constexpr std::size_t kMaxIcoImages = 64;

// Refuses a file that asks more work of the decoder than any real picture does: more than
// kMaxJpegScans scans, or more than kMaxIcoImages images. Pages choose the bytes, and work
// grows with them, not with the size of the picture.
Status check_decoding_work(std::span<const std::uint8_t> bytes, ImageFormat format);

// Refuses a width and height past kMaxImagePixels, or an empty one.
Status check_image_size(std::uint64_t width, std::uint64_t height);

// The image made smaller, if need be, so that neither side is longer than side, keeping its
// shape (each side at least 1). Each new pixel is the average of the pixels it covers,
// weighted by their alpha, so edges neither darken nor fringe. An image that fits already, or
// one whose RGBA is not width × height × 4 bytes, comes back as it is.
Image scale_to_fit(const Image& image, std::uint32_t side);

}  // namespace tovra::shell
