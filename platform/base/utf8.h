#pragma once

// The one UTF-8 decoder of the code base, as the Encoding Standard defines it
// (Encoding Standard, #utf-8-decoder): overlong forms, surrogates and values
// past U+10FFFF are ill-formed, and each maximal ill-formed subsequence (a lead byte and
// the continuation bytes that still fit it) stands for one U+FFFD. "\xE2\x82x" is
// therefore U+FFFD followed by "x", and "\xF0\x80\x80" three U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovra {

inline constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

struct DecodedCodePoint {
  std::uint32_t value;  // U+FFFD for an ill-formed subsequence
  std::size_t length;   // bytes taken, at least 1
};

// The code point of a sequence that does not start with an ASCII byte.
DecodedCodePoint decode_utf8_multibyte(std::string_view bytes, std::size_t at) noexcept;

// The code point that starts at byte `at` of `bytes` (at < bytes.size()).
inline DecodedCodePoint decode_utf8_at(std::string_view bytes, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {lead, 1};
  return decode_utf8_multibyte(bytes, at);
}

// The length of the longest well-formed prefix of `bytes`.
std::size_t utf8_valid_prefix(std::string_view bytes) noexcept;

inline bool is_valid_utf8(std::string_view bytes) noexcept {
  return utf8_valid_prefix(bytes) == bytes.size();
}

// `bytes` decoded and encoded again: well-formed UTF-8 in which every maximal ill-formed
// subsequence has become U+FFFD. Well-formed input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tovra
