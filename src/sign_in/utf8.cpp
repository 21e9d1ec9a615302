#include "sign_in/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tovra::sign_in {
namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of bytes, or the length of the maximal
// ill-formed prefix there negated (at least 1), following the table of well-formed byte
// sequences in the Unicode Standard.
std::ptrdiff_t scan_sequence(std::string_view bytes) noexcept {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t continuation = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (std::size_t i = 1; i <= continuation; ++i) {
    if (i >= bytes.size() || at(i) < low || at(i) > high) return -static_cast<std::ptrdiff_t>(i);
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(continuation + 1);
}

// How many bytes at the start are ASCII, looked at eight at a time.
std::size_t ascii_prefix(std::string_view bytes) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    // ASCII, by far the common case, needs no table.
    bytes.remove_prefix(ascii_prefix(bytes));
    if (bytes.empty()) break;
    const std::ptrdiff_t n = scan_sequence(bytes);
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t run = ascii_prefix(bytes);
    out.append(bytes.substr(0, run));
    bytes.remove_prefix(run);
    if (bytes.empty()) break;
    const std::ptrdiff_t n = scan_sequence(bytes);
    if (n > 0) {
      out.append(bytes.substr(0, static_cast<std::size_t>(n)));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else {
      out.append(ReplacementCharacter);
      bytes.remove_prefix(static_cast<std::size_t>(-n));
    }
  }
  return out;
}

}  // namespace tovra::sign_in
