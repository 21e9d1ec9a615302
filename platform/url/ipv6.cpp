/*
 * Converts between IPv6 address text and eight 16-bit pieces. The parser fills pieces from left to
 * right and notes where "::" stood; once the input is used up, it shifts the pieces after that
 * point to the end. A dotted IPv4 tail fills two pieces. The serializer adds square brackets,
 * which the parser does not accept.
 */
#include <cstddef>
#include <utility>

#include "url/code_points.h"
#include "url/host.h"

namespace tovra::url::detail {

namespace {
constexpr int kEof = -1;
}  // namespace

// URL Standard, #concept-ipv6-parser
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reading past the end gives kEof, so lookahead needs no bounds checks. The cast to unsigned
  // char keeps a 0xFF byte from turning into -1 and passing for the end.
  auto c = [&](std::size_t at) -> int {
    return at < input.size() ? static_cast<unsigned char>(input[at]) : kEof;
  };
  if (c(p) == ':') {
    if (c(p + 1) != ':') return std::nullopt;
    p += 2;
    // "::" stands for at least one zero piece, so it takes up an index of its own.
    ++piece_index;
    compress = piece_index;
  }
  while (c(p) != kEof) {
    if (piece_index == 8) return std::nullopt;
    if (c(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex(c(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(c(p))));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex are really the first decimal number, so go back and read them
      // again.
      p -= length;
      // The four numbers need two pieces, so index 6 is the last where they can start.
      if (piece_index > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (c(p) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(c(p))) return std::nullopt;
        while (is_ascii_digit(c(p))) {
          const auto number = static_cast<unsigned>(c(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A digit after a 0 means a leading zero, as in "01".
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: 1 and then 2 give 0x0102.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c(p) == ':') {
      ++p;
      // A single colon at the end is an error; in "1::" the second colon is still to be read here.
      if (c(p) == kEof) return std::nullopt;
    } else if (c(p) != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      // In "1::2" compress is 2 and piece_index 3, so swaps is 1: the 2 moves from index 2 to 7
      // and a zero takes its place.
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// URL Standard, #concept-ipv6-serializer
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::optional<std::size_t> compress;
  std::size_t best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress && *compress == i) {
      // The piece before has already written its colon, so one more makes "::"; at index 0 there
      // is none yet.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nib = (v >> shift) & 15;
      if (nib || started || shift == 0) {
        out.push_back(kHex[nib]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

}  // namespace tovra::url::detail
