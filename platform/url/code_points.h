#pragma once

// ASCII code points as the URL parsers test them (Infra Standard, #code-points).

#include <cstddef>
#include <string_view>

namespace tovra::url::detail {

// Infra Standard, #ascii-alpha
constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Infra Standard, #ascii-digit
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
// Infra Standard, #ascii-hex-digit
constexpr bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Infra Standard, #ascii-alphanumeric
constexpr bool is_ascii_alnum(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
// Infra Standard, #ascii-lowercase
constexpr char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
// The value of an ASCII hex digit.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
// Infra Standard, #ascii-case-insensitive
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

}  // namespace tovra::url::detail
