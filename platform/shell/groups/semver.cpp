#include "shell/groups/semver.h"

#include <limits>

namespace tovra::shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return !s.empty();
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (!all_digits(part)) return fail(std::string(what) + " is not a number");
  if (part.size() > 1 && part[0] == '0') return fail(std::string(what) + " has a leading zero");
  std::uint64_t value = 0;
  for (char c : part) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return fail(std::string(what) + " is too large");
    }
    value = value * 10 + digit;
  }
  return value;
}

// Dot-separated identifiers; numeric ones of a pre-release must not have leading zeros.
Status check_identifiers(std::string_view text, bool is_pre) {
  std::string_view what = is_pre ? "pre-release" : "build metadata";
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view ident = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (ident.empty()) return fail(std::string(what) + " has an empty identifier");
    for (char c : ident) {
      if (!is_ident_char(c)) return fail(std::string(what) + " has an invalid character");
    }
    if (is_pre && all_digits(ident) && ident.size() > 1 && ident[0] == '0') {
      return fail("pre-release has a numeric identifier with a leading zero");
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  auto invalid = [&](const std::string& why) {
    return fail("invalid version \"" + std::string(text) + "\": " + why);
  };
  std::string_view rest = text;
  SemVer v;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
    if (auto s = check_identifiers(v.build, false); !s) return invalid(s.error().message);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
    if (auto s = check_identifiers(v.pre, true); !s) return invalid(s.error().message);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) {
      return invalid("expected MAJOR.MINOR.PATCH");
    }
    auto number = parse_number(rest.substr(0, dot), names[i]);
    if (!number) return invalid(number.error().message);
    *parts[i] = *number;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

}  // namespace tovra::shell
