#pragma once

// Decoding of image files for the image group, by the platform's own image library
// (gdk-pixbuf on Linux): PNG and ICO, and whatever else that library reads.

#include <cstdint>
#include <span>

#include "base/result.h"
#include "shell/app_context.h"

namespace tovra::shell {

// The image as 8-bit RGBA rows, or the library's reason for refusing the bytes (a file cut
// off early among them). An ICO with several images gives the one the library picks, its
// largest bitmap.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace tovra::shell
