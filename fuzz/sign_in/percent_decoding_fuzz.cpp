// Any bytes as one query value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // libFuzzer hands over raw bytes; the parser sees them as chars.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);  // NOLINT
  if (const auto broken = tovra::sign_in::fuzzing::check_percent_decoding(bytes)) {
    std::fprintf(stderr, "%s\n", broken->c_str());
    std::abort();
  }
  return 0;
}
