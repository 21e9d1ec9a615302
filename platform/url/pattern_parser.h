#pragma once

// Parsing a pattern string into parts, and what is generated from the parts: the regular
// expression with its group names, and the normalised pattern string
// (https://urlpattern.spec.whatwg.org/#parsing-patterns).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tovra::url::detail {

// https://urlpattern.spec.whatwg.org/#part
enum class PartType : std::uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier : std::uint8_t { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type;
  std::string value;
  Modifier modifier;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// https://urlpattern.spec.whatwg.org/#options
struct Options {
  std::string_view delimiter;
  std::string_view prefix;
  bool ignore_case = false;
};

inline constexpr Options kDefaultOptions{"", "", false};
inline constexpr Options kHostnameOptions{".", "", false};
inline constexpr Options kPathnameOptions{"/", "/", false};

// https://urlpattern.spec.whatwg.org/#encoding-callback
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

inline constexpr std::string_view kFullWildcardRegexp = ".*";

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const EncodingCallback& encode,
                                               const Options& options);

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
std::pair<std::string, std::vector<std::string>> generate_regexp_and_names(
    const std::vector<Part>& parts, const Options& options);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input);

}  // namespace tovra::url::detail
