#pragma once

// Percent-encoding and its code point sets
// (URL Standard, #percent-encoded-bytes).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovra::url {

// Percent-encode sets of the URL Standard.
enum class EncodeSet : std::uint8_t {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded
};

// URL Standard, #string-utf-8-percent-encode
// UTF-8 percent-encodes every byte of `input` that is in `set` (bytes >= 0x80 always are).
std::string percent_encode(std::string_view input, EncodeSet set);
// URL Standard, #percent-decode
// Percent-decodes `input` to bytes; "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view input);

namespace detail {

// A byte table per set: one load per byte. Bytes >= 0x80 are in every set.
struct CharSet {
  std::array<bool, 256> in{};
  constexpr void add(unsigned char c) { in[c] = true; }
  constexpr bool has(unsigned char c) const { return in[c]; }
};

// URL Standard, #c0-control-percent-encode-set and the sets after it
constexpr CharSet make_set(EncodeSet which) {
  CharSet s;
  for (unsigned c = 0; c < 0x20; ++c) s.add(static_cast<unsigned char>(c));
  for (unsigned c = 0x7F; c < 0x100; ++c) s.add(static_cast<unsigned char>(c));
  auto add_all = [&s](std::string_view chars) {
    for (char ch : chars) s.add(static_cast<unsigned char>(ch));
  };
  switch (which) {
    case EncodeSet::C0Control:
      break;
    case EncodeSet::Fragment:
      add_all(" \"<>`");
      break;
    case EncodeSet::Query:
      add_all(" \"#<>");
      break;
    case EncodeSet::SpecialQuery:
      add_all(" \"#<>'");
      break;
    case EncodeSet::Path:
      add_all(" \"#<>?^`{}");
      break;
    case EncodeSet::Userinfo:
      add_all(" \"#<>?^`{}/:;=@[\\]|");
      break;
    case EncodeSet::Component:
      add_all(" \"#<>?^`{}/:;=@[\\]|$%&+,");
      break;
    case EncodeSet::FormUrlencoded:
      add_all(" \"#<>?^`{}/:;=@[\\]|$%&+,!'()~");
      break;
  }
  return s;
}

constexpr std::array<CharSet, 8> kSets = {
    make_set(EncodeSet::C0Control), make_set(EncodeSet::Fragment),
    make_set(EncodeSet::Query),     make_set(EncodeSet::SpecialQuery),
    make_set(EncodeSet::Path),      make_set(EncodeSet::Userinfo),
    make_set(EncodeSet::Component), make_set(EncodeSet::FormUrlencoded)};

inline const CharSet& set_of(EncodeSet s) { return kSets[static_cast<std::size_t>(s)]; }

// URL Standard, #utf-8-percent-encode
inline void append_encoded(std::string& out, unsigned char c, const CharSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (set.has(c)) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// The same for every byte of `in`; runs that need no encoding are copied whole.
void append_encoded(std::string& out, std::string_view in, const CharSet& set);

}  // namespace detail
}  // namespace tovra::url
