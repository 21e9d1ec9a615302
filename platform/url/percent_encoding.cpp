/*
 * Escapes the bytes of a string that belong to a set as "%XX", and turns such escapes back into
 * bytes. Encoding copies each run outside the set whole, then escapes the byte that ended it, so
 * "a b" becomes "a%20b". Decoding is a single pass.
 */
#include "url/percent_encoding.h"

#include "url/code_points.h"

namespace tovra::url {

namespace detail {

void append_encoded(std::string& out, std::string_view in, const CharSet& set) {
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t j = i;
    while (j < in.size() && !set.has(static_cast<unsigned char>(in[j]))) ++j;
    out.append(in.substr(i, j - i));
    if (j == in.size()) break;
    append_encoded(out, static_cast<unsigned char>(in[j]), set);
    i = j + 1;
  }
}

}  // namespace detail

// URL Standard, #string-utf-8-percent-encode
std::string percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  detail::append_encoded(out, input, detail::set_of(set));
  return out;
}

// URL Standard, #percent-decode
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() + 0 && detail::is_ascii_hex(input[i + 1]) &&
        detail::is_ascii_hex(input[i + 2])) {
      // The decoded byte is not looked at again: "%2541" gives "%41", not "A".
      out.push_back(static_cast<char>(detail::hex_value(input[i + 1]) * 16 +
                                      detail::hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

}  // namespace tovra::url
