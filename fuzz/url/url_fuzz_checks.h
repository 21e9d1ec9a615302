#pragma once

// The properties that the URL fuzz targets check, shared with the unit test that
// replays past crashers (fuzz/url/crashers). Each returns "" when the property holds.

#include <string>
#include <string_view>

#include "url/glob.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace tovra::url::fuzz {

// Parsing is a fixed point of serialisation: parse(href(parse(x))) has the same href.
inline std::string check_parse(std::string_view data) {
  static const Url base = std::move(Url::parse("https://user:pw@example.com:8080/a/b?c#d")).value();
  for (const Url* b : {static_cast<const Url*>(nullptr), &base}) {
    auto first = Url::parse(data, b);
    if (!first) continue;
    const std::string href = first->href();
    auto second = Url::parse(href);
    if (!second) return "href does not parse again: " + href;
    if (second->href() != href)
      return "href is not a fixed point: " + href + " -> " + second->href();
    // The getters never disagree with the serialisation.
    const std::string joined =
        first->protocol() + std::string(first->pathname()) + first->search() + first->hash();
    if (joined.size() > href.size()) return "components longer than href: " + href;
  }
  return "";
}

// Compiling any pattern and testing any URL against it ends, without a crash, and the
// answers of test() and exec() agree. The input is "pattern\nurl".
inline std::string check_pattern(std::string_view data) {
  const auto nl = data.find('\n');
  const std::string_view pattern_text = data.substr(0, nl);
  const std::string_view url_text =
      nl == std::string_view::npos ? std::string_view() : data.substr(nl + 1);
  auto pattern = UrlPattern::compile_relative(pattern_text, "https://example.com/base/");
  if (pattern) {
    const bool matched = pattern->test(url_text);
    if (matched != pattern->exec(url_text).has_value()) return "test() and exec() disagree";
    for (const bool ignore_case : {true}) {
      auto again = UrlPattern::compile_relative(pattern_text, "https://example.com/base/",
                                                UrlPatternOptions{ignore_case});
      if (!again) return "compiles only case-sensitively";
      if (matched && !again->test(url_text)) return "case-insensitive pattern matches less";
    }
  }
  (void)glob_match(pattern_text, url_text);
  return "";
}

}  // namespace tovra::url::fuzz
