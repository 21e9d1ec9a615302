// Any bytes as an image a page hands over: the format and the declared size are read from
// the header without fault, and an image the check lets through declares no more than the
// cap.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "shell/groups/image_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto format = tovra::shell::image_format(bytes);
  if (!format) return 0;
  const auto declared = tovra::shell::check_declared_size(bytes, *format);
  // A PNG's size sits at a fixed place: one that passes is within the cap.
  if (declared && *format == tovra::shell::ImageFormat::Png && size >= 24 && data[12] == 'I' &&
      data[13] == 'H' && data[14] == 'D' && data[15] == 'R') {
    const auto field = [&](std::size_t at) {
      return std::uint64_t{data[at]} << 24 | std::uint64_t{data[at + 1]} << 16 |
             std::uint64_t{data[at + 2]} << 8 | data[at + 3];
    };
    if (field(16) * field(20) > tovra::shell::kMaxImagePixels) {
      std::fprintf(stderr, "a PNG past the cap passed\n");
      std::abort();
    }
  }
  return 0;
}
