#pragma once

// Parsing a pattern string into parts, and what is generated from the parts: the regular
// expression with its group names, and the normalised pattern string
// (URL Pattern Standard, #parsing-patterns).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tovra::url::detail {

// URL Pattern Standard, #part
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

// URL Pattern Standard, #options
struct Options {
  std::string_view delimiter;
  std::string_view prefix;
  bool ignore_case = false;
};

inline constexpr Options kDefaultOptions{"", "", false};
inline constexpr Options kHostnameOptions{".", "", false};
inline constexpr Options kPathnameOptions{"/", "/", false};

// URL Pattern Standard, #encoding-callback
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

inline constexpr std::string_view kFullWildcardRegexp = ".*";

// URL Pattern Standard, #parse-a-pattern-string
Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const EncodingCallback& encode,
                                               const Options& options);

// URL Pattern Standard, #generate-a-regular-expression-and-name-list
std::pair<std::string, std::vector<std::string>> generate_regexp_and_names(
    const std::vector<Part>& parts, const Options& options);

// URL Pattern Standard, #generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

// URL Pattern Standard, #escape-a-pattern-string
std::string escape_pattern_string(std::string_view input);

}  // namespace tovra::url::detail
