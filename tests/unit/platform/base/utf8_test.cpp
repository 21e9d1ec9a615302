// The one UTF-8 decoder: code points, the well-formed prefix and the lossy conversion that
// the listener, the URL parser and the URL Pattern tokenizer rely on.

#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tovra {
namespace {

// The code points of `bytes` as decode_utf8_at steps through them.
std::vector<std::uint32_t> code_points(std::string_view bytes) {
  std::vector<std::uint32_t> out;
  for (std::size_t at = 0; at < bytes.size();) {
    const DecodedCodePoint cp = decode_utf8_at(bytes, at);
    EXPECT_GE(cp.length, 1U);
    out.push_back(cp.value);
    at += cp.length;
  }
  return out;
}

TEST(Utf8Decoder, EachMaximalIllFormedSubsequenceIsOneReplacement) {
  constexpr std::uint32_t R = kReplacementCharacter;
  struct Case {
    std::string_view bytes;
    std::vector<std::uint32_t> code_points;
    std::size_t valid_prefix;
  };
  const Case cases[] = {
      {"a", {'a'}, 1},
      {"\xC3\xA9", {0xE9}, 2},
      {"\xE2\x82\xAC", {0x20AC}, 3},
      {"\xF0\x9F\x98\x80", {0x1F600}, 4},
      {"\xF4\x8F\xBF\xBF", {0x10FFFF}, 4},
      {"\xE2\x82x", {R, 'x'}, 0},                // cut short by an ASCII byte
      {"x\xE2\x82", {'x', R}, 1},                // cut short by the end
      {"\xF0\x9F\x98", {R}, 0},                  // three of four bytes
      {"\xF0\x80\x80", {R, R, R}, 0},            // overlong: the second byte is out of range
      {"\xE0\x80\xAF", {R, R, R}, 0},            // overlong "/"
      {"\xC0\xAF", {R, R}, 0},                   // C0 and C1 never lead
      {"\xED\xA0\x80", {R, R, R}, 0},            // a surrogate
      {"\xED\x9F\xBF", {0xD7FF}, 3},             // the last code point before them
      {"\xF4\x90\x80\x80", {R, R, R, R}, 0},     // past U+10FFFF
      {"\xF5\x80", {R, R}, 0},                   // F5 to FF never lead
      {"\x80\xBF", {R, R}, 0},                   // lone continuation bytes
      {"\xE2\x82\xE2\x82\xAC", {R, 0x20AC}, 0},  // a new lead ends the subsequence
      {"ab\xFF", {'a', 'b', R}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_points(c.bytes), c.code_points) << testing::PrintToString(c.bytes);
    EXPECT_EQ(utf8_valid_prefix(c.bytes), c.valid_prefix) << testing::PrintToString(c.bytes);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid_prefix == c.bytes.size());
  }
}

TEST(Utf8Decoder, LongAsciiRunsAroundIllFormedBytes) {
  // The eight-bytes-at-a-time scan must stop exactly at the first non-ASCII byte.
  for (std::size_t ascii = 0; ascii < 20; ++ascii) {
    const std::string bytes = std::string(ascii, 'a') + "\xE2\x82" + std::string(ascii, 'b');
    EXPECT_EQ(utf8_valid_prefix(bytes), ascii);
    EXPECT_EQ(utf8_lossy(bytes),
              std::string(ascii, 'a') + "\xEF\xBF\xBD" + std::string(ascii, 'b'));
  }
}

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedPart) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  const Case cases[] = {
      {"GET /x", "GET /x"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // cut short: one replacement
      {"\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"\xF0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // bad second byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xC3", "\xEF\xBF\xBD"},
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace tovra
