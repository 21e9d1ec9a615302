#include "base/utf8.h"

#include <cstring>

namespace tovra {
namespace {

constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

// Encoding Standard, #utf-8-decoder
// The length of the well-formed sequence at byte `at`, or the length of the maximal
// ill-formed subsequence there negated (at least 1). The lead byte narrows the range of
// the first continuation byte, which rules out overlong forms, surrogates and values past
// U+10FFFF without decoding. Inlined into each loop below: as a call it made the URL
// parser's check of text with many non-ASCII characters a tenth slower.
[[gnu::always_inline]] inline std::ptrdiff_t scan_sequence(std::string_view bytes,
                                                           std::size_t at) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return -1;
  }
  const std::size_t left = bytes.size() - at;
  for (std::size_t i = 1; i <= needed; ++i) {
    if (i >= left || byte(i) < lower || byte(i) > upper) return -static_cast<std::ptrdiff_t>(i);
    lower = 0x80;
    upper = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(needed + 1);
}

// The index of the first byte at or after `at` that is not ASCII, eight bytes at a time.
std::size_t skip_ascii(std::string_view bytes, std::size_t at) noexcept {
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
  return at;
}

}  // namespace

DecodedCodePoint decode_utf8_multibyte(std::string_view bytes, std::size_t at) noexcept {
  const std::ptrdiff_t n = scan_sequence(bytes, at);
  if (n < 0) return {kReplacementCharacter, static_cast<std::size_t>(-n)};
  const auto length = static_cast<std::size_t>(n);
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::uint32_t value = lead & (length == 2 ? 0x1FU : length == 3 ? 0x0FU : 0x07U);
  for (std::size_t i = 1; i < length; ++i)
    value = (value << 6U) | (static_cast<unsigned char>(bytes[at + i]) & 0x3FU);
  return {value, length};
}

std::size_t utf8_valid_prefix(std::string_view bytes) noexcept {
  // ASCII, by far the common case, eight bytes at a time up to the first other byte; from
  // there on byte by byte, which suits text with many non-ASCII characters best.
  std::size_t at = skip_ascii(bytes, 0);
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::ptrdiff_t n = scan_sequence(bytes, at);
    if (n < 0) return at;
    at += static_cast<std::size_t>(n);
  }
  return at;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t ascii_end = skip_ascii(bytes, at);
    out.append(bytes.substr(at, ascii_end - at));
    at = ascii_end;
    if (at == bytes.size()) break;
    const std::ptrdiff_t n = scan_sequence(bytes, at);
    if (n > 0) {
      out.append(bytes.substr(at, static_cast<std::size_t>(n)));
      at += static_cast<std::size_t>(n);
    } else {
      out.append(kReplacementBytes);
      at += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

}  // namespace tovra
