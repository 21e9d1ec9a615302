#pragma once

// URL patterns as the WHATWG URL Pattern Standard defines them: a pattern per URL
// component, compiled to a matcher that runs in time linear in the URL (see
// pattern_regexp.h), so a hostile page URL cannot make a test slow. The standard's
// sections live in files of their own: pattern_tokenizer, pattern_parser (parsing a
// pattern string and what is generated from its parts), pattern_constructor_string,
// pattern_init (processing a URLPatternInit), pattern_canon (the component
// canonicalisers), pattern_component (compiling a component), and url_pattern.cpp (the
// compiled pattern and its matching).
//
// Typical use, as the access policy does it:
//
//   auto init = UrlPattern::parse_constructor_string("https://tovra.ai/*");
//   ... adjust init ...
//   auto pattern = UrlPattern::compile(*init);
//   bool ok = pattern->test(page_url);

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "url/pattern_regexp.h"
#include "url/url.h"

namespace tovra::url {

struct UrlPatternOptions {
  bool ignore_case = false;
};

// A pattern or an input given component by component; absent members are nullopt.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;
};

struct UrlPatternComponentResult {
  std::string input;
  // Group name and value, in the pattern's order; nullopt for a group that did not
  // take part in the match.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;
};

// Compiled patterns are immutable: test() and exec() may run on any thread at once.
class UrlPattern {
 public:
  // A constructor string such as "https://example.com/:id/*". Without a base URL the
  // string must name a protocol.
  static Result<UrlPattern> compile(std::string_view constructor_string,
                                    const UrlPatternOptions& options = {});
  // A constructor string that may be relative, resolved against `base_url`.
  static Result<UrlPattern> compile_relative(std::string_view constructor_string,
                                             std::string_view base_url,
                                             const UrlPatternOptions& options = {});
  static Result<UrlPattern> compile(const UrlPatternInit& init,
                                    const UrlPatternOptions& options = {});

  // Splits a constructor string into its component patterns without compiling them.
  static Result<UrlPatternInit> parse_constructor_string(std::string_view input);

  // Tests a URL text; a text that does not parse as a URL does not match.
  bool test(std::string_view url) const;
  bool test(const Url& url) const;

  // The groups of a match, or nullopt when the URL does not match.
  std::optional<UrlPatternResult> exec(std::string_view url) const;
  // With a base URL for relative inputs; fails like the standard's TypeError cases.
  Result<std::optional<UrlPatternResult>> exec(std::string_view url,
                                               std::optional<std::string_view> base_url) const;
  // Matches an input given component by component.
  Result<std::optional<UrlPatternResult>> exec(const UrlPatternInit& input) const;

  // The normalised pattern strings.
  const std::string& protocol() const { return protocol_.pattern; }
  const std::string& username() const { return username_.pattern; }
  const std::string& password() const { return password_.pattern; }
  const std::string& hostname() const { return hostname_.pattern; }
  const std::string& port() const { return port_.pattern; }
  const std::string& pathname() const { return pathname_.pattern; }
  const std::string& search() const { return search_.pattern; }
  const std::string& hash() const { return hash_.pattern; }
  bool has_regexp_groups() const;

  // One compiled component (public for the implementation's helpers).
  struct Component {
    // Fixed: only fixed text. Affix: fixed text around one full wildcard ("/app/*").
    // General: anything else, matched by the regular expression.
    enum class Kind : unsigned char { Fixed, Affix, General };
    std::string pattern;
    std::vector<std::string> names;
    bool has_regexp_groups = false;
    Kind kind = Kind::General;
    std::string fixed;  // Kind::Fixed: the text; Kind::Affix: the text before the wildcard
    std::string tail;   // Kind::Affix: the text after the wildcard
    bool ignore_case = false;
    detail::Regexp regexp;

    bool matches(std::string_view input, std::vector<detail::Regexp::Span>* caps) const;
  };

 private:
  struct Values;
  std::optional<UrlPatternResult> match(const Values& v) const;

  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace tovra::url
