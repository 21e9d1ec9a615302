// URL Pattern as the access policy uses it, the matcher's limits, and glob matching.

#include "url/url_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/glob.h"
#include "url/pattern_regexp.h"

namespace tovra::url {
namespace {

// The policy's remote pattern: parse the constructor string, wildcard an absent or
// empty search and hash and an absent, empty or "/" pathname, compile case-sensitively.
UrlPattern policy_pattern(const std::string& text) {
  auto init = UrlPattern::parse_constructor_string(text);
  EXPECT_TRUE(init.ok()) << text;
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  auto pattern = UrlPattern::compile(*init);
  EXPECT_TRUE(pattern.ok()) << (pattern ? "" : pattern.error().message);
  return std::move(*pattern);
}

TEST(UrlPattern, ConstructorStringComponents) {
  auto init = UrlPattern::parse_constructor_string("https://tovra.ai/*");
  ASSERT_TRUE(init.ok());
  EXPECT_EQ(init->protocol, "https");
  EXPECT_EQ(init->hostname, "tovra.ai");
  EXPECT_EQ(init->port, "");  // a hostname without a port means the default port
  EXPECT_EQ(init->pathname, "/*");
  EXPECT_FALSE(init->username.has_value());
  EXPECT_FALSE(init->search.has_value());
  EXPECT_FALSE(init->hash.has_value());

  auto p = UrlPattern::compile("https://tovra.ai/*");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->protocol(), "https");
  EXPECT_EQ(p->username(), "*");
  EXPECT_EQ(p->hostname(), "tovra.ai");
  EXPECT_EQ(p->port(), "");
  EXPECT_EQ(p->pathname(), "/*");
  EXPECT_EQ(p->search(), "*");
  EXPECT_FALSE(p->has_regexp_groups());
}

TEST(UrlPattern, PolicyRemotePattern) {
  const UrlPattern p = policy_pattern("https://tovra.ai/*");
  struct Case {
    const char* url;
    bool match;
  };
  const Case cases[] = {
      {"https://tovra.ai/", true},
      {"https://tovra.ai/app/index.html?x=1#csrf_state=abc", true},
      {"https://TOVRA.AI/app/", true},          // hosts are lower-cased by the URL parser
      {"https://tovra.ai:443/app/", true},      // the default port is no port
      {"https://user:pw@tovra.ai/app/", true},  // username and password are wildcards
      {"http://tovra.ai/app/", false},
      {"https://tovra.ai:8443/app/", false},
      {"https://tovra.ai.evil.com/", false},
      {"https://evil.com/https://tovra.ai/", false},
      {"https://evil.com/?u=https://tovra.ai/", false},
      {"https://evil.com/#https://tovra.ai/", false},
      {"https://tovra.ai@evil.com/", false},
      {"https://evil.com\\@tovra.ai/", false},
      {"https://evil.com%2F@tovra.ai/", true},  // the host really is tovra.ai here
      {"https://tovra.ai./", false},
      {"wss://tovra.ai/", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(p.test(c.url), c.match) << c.url;
}

TEST(UrlPattern, PolicyPatternWithPath) {
  const UrlPattern p = policy_pattern("https://tovra.ai/app/*");
  EXPECT_TRUE(p.test("https://tovra.ai/app/x"));
  EXPECT_TRUE(p.test("https://tovra.ai/app/"));
  EXPECT_FALSE(p.test("https://tovra.ai/apps"));
  EXPECT_FALSE(p.test("https://tovra.ai/x/../../other"));  // dot segments are resolved first
  EXPECT_TRUE(p.test("https://tovra.ai/x/../app/y"));
}

TEST(UrlPattern, ExecGroups) {
  auto p = UrlPattern::compile("https://:sub.example.com/books/:id(\\d+)/*");
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_TRUE(p->has_regexp_groups());
  auto r = p->exec("https://shop.example.com/books/42/chapter/1");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->hostname.groups.size(), 1u);
  EXPECT_EQ(r->hostname.groups[0].first, "sub");
  EXPECT_EQ(r->hostname.groups[0].second, "shop");
  ASSERT_EQ(r->pathname.groups.size(), 2u);
  EXPECT_EQ(r->pathname.groups[0].second, "42");
  EXPECT_EQ(r->pathname.groups[1].first, "0");
  EXPECT_EQ(r->pathname.groups[1].second, "chapter/1");
  EXPECT_FALSE(p->exec("https://shop.example.com/books/x/1").has_value());
}

TEST(UrlPattern, OptionalGroupThatDoesNotTakePart) {
  auto p = UrlPattern::compile("https://example.com/a{/:rest}?");
  ASSERT_TRUE(p.ok());
  auto r = p->exec("https://example.com/a");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->pathname.groups.size(), 1u);
  EXPECT_FALSE(r->pathname.groups[0].second.has_value());
}

TEST(UrlPattern, IgnoreCase) {
  auto strict = UrlPattern::compile("https://example.com/App/*");
  auto loose = UrlPattern::compile("https://example.com/App/*", UrlPatternOptions{true});
  ASSERT_TRUE(strict.ok() && loose.ok());
  EXPECT_FALSE(strict->test("https://example.com/app/x"));
  EXPECT_TRUE(loose->test("https://example.com/app/x"));
}

TEST(UrlPattern, CompileErrorsAreClear) {
  struct Case {
    const char* pattern;
    const char* message_part;
  };
  const Case cases[] = {
      {"https://example.com/(?<name>x)", "invalid pattern"},  // a regexp may not start with "?"
      {"https://example.com/((?<name>x))", "named groups are not supported"},
      {"https://example.com/((?=x)x)", "lookaround assertions are not supported"},
      {"https://example.com/(\\p{L}+)", "Unicode property escapes are not supported"},
      {"https://example.com/((?:x)\\1)", "back references are not supported"},
      {"https://example.com/([a-z)", "must be escaped in a character class"},
      {"https://example.com/(\\m)", "invalid escape"},
      {"https://example.com/(x{2,1})", "numbers out of order"},
      {"https://example.com/:id/:id", "duplicate group name"},
      {"/relative/*", "no protocol"},
      {"https://example.com:99999/", "invalid port"},
  };
  for (const auto& c : cases) {
    auto p = UrlPattern::compile(c.pattern);
    ASSERT_FALSE(p.ok()) << c.pattern;
    EXPECT_NE(p.error().message.find(c.message_part), std::string::npos)
        << c.pattern << ": " << p.error().message;
  }
}

TEST(UrlPattern, DeepNestingFailsInsteadOfOverflowing) {
  std::string regexp;
  for (int i = 0; i < 100000; ++i) regexp += "(?:";
  regexp += "a";
  for (int i = 0; i < 100000; ++i) regexp += ")";
  auto p = UrlPattern::compile("https://example.com/(" + regexp + ")");
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.error().message.find("nested too deeply"), std::string::npos);
}

TEST(UrlPattern, HugeRepetitionFailsInsteadOfExploding) {
  auto p = UrlPattern::compile("https://example.com/((?:abc){100000})");
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.error().message.find("too large"), std::string::npos) << p.error().message;
}

TEST(UrlPattern, LongHostileUrls) {
  // Nested and overlapping quantifiers that would make a backtracking matcher take
  // exponential time: the answer must still come, and be right.
  auto p = UrlPattern::compile("https://example.com/((?:a|aa)*(?:a*)*)b");
  ASSERT_TRUE(p.ok()) << p.error().message;
  const std::string as(100000, 'a');
  EXPECT_FALSE(p->test("https://example.com/" + as));
  EXPECT_TRUE(p->test("https://example.com/" + as + "b"));

  const UrlPattern policy = policy_pattern("https://tovra.ai/*");
  std::string big = "https://tovra.ai/" + std::string(1 << 20, 'x');
  EXPECT_TRUE(policy.test(big));
  big[8] = 'T';  // still the same host after lower-casing
  EXPECT_TRUE(policy.test(big));
  EXPECT_FALSE(policy.test("https://evil.com/" + std::string(1 << 20, 'x')));

  auto segments = UrlPattern::compile("https://example.com/:a/:b*");
  ASSERT_TRUE(segments.ok());
  std::string many = "https://example.com";
  for (int i = 0; i < 50000; ++i) many += "/s";
  auto r = segments->exec(many);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->pathname.groups[0].second, "s");
}

TEST(UrlPattern, IllFormedUtf8BecomesOneReplacementPerSubsequence) {
  // As in the URL parser: "\xE2\x82" is one U+FFFD, in a pattern's fixed text as in a URL.
  auto p = UrlPattern::compile("https://a/\xE2\x82x");
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(p->pathname(), "/%EF%BF%BDx");
  EXPECT_TRUE(p->test("https://a/\xE2\x82x"));
  EXPECT_FALSE(p->test("https://a/\xE2\x82\xFFx"));

  UrlPatternInit init;
  init.protocol = "https";
  init.username = "u\xC3";
  init.password = "p\xE2\x82";
  auto q = UrlPattern::compile(init);
  ASSERT_TRUE(q.ok()) << q.error().message;
  EXPECT_EQ(q->username(), "u%EF%BF%BD");
  EXPECT_EQ(q->password(), "p%EF%BF%BD");
  EXPECT_TRUE(q->test("https://u\xC3:p\xE2\x82@a/"));
}

TEST(PatternRegexp, Semantics) {
  struct Case {
    const char* regexp;
    const char* input;
    bool match;
    const char* group1;  // nullptr: group 1 not set or absent
  };
  const Case cases[] = {
      {"^(a+?)(a*)$", "aaa", true, "a"},
      {"^(a+)(a*)$", "aaa", true, "aaa"},
      {"^(.*)(.*)?$", "abc", true, "abc"},
      {"^(?:x(\\d+))?y$", "y", true, nullptr},
      {"^([[a-z]--[aeiou]]+)$", "bcd", true, "bcd"},
      {"^([[a-z]--[aeiou]]+)$", "bad", false, nullptr},
      {"^([\\d&&[0-4]]+)$", "0123", true, "0123"},
      {"^([\\d&&[0-4]]+)$", "0159", false, nullptr},
      {"^([^\\/]+?)$", "a/b", false, nullptr},
      {"^(caf\\u00e9|x)$", "caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"^(.)$", "\xC3\xA9", true, "\xC3\xA9"},
      {"^(ab|a)(c?)$", "ac", true, "a"},
      {"^(x{2,3})$", "xxxx", false, nullptr},
      {"^(x{2,3})$", "xxx", true, "xxx"},
      {"^(\\bfoo\\b)$", "foo", true, "foo"},
      // Each maximal ill-formed UTF-8 subsequence is one character, U+FFFD.
      {"^(.)x$", "\xE2\x82x", true, "\xE2\x82"},
      {"^(...)$", "\xF0\x80\x80", true, "\xF0\x80\x80"},
      {"^(\\uFFFD)$", "\xF4\x8F\xBF", true, "\xF4\x8F\xBF"},
  };
  for (const auto& c : cases) {
    auto re = detail::Regexp::compile(c.regexp, false);
    ASSERT_TRUE(re.ok()) << c.regexp << ": " << re.error().message;
    std::vector<detail::Regexp::Span> caps;
    ASSERT_EQ(re->match(c.input, &caps), c.match) << c.regexp << " on " << c.input;
    if (!c.match) continue;
    const std::string_view in = c.input;
    if (c.group1) {
      ASSERT_NE(caps[0].begin, std::string_view::npos) << c.regexp;
      EXPECT_EQ(in.substr(caps[0].begin, caps[0].end - caps[0].begin), c.group1) << c.regexp;
    } else if (!caps.empty()) {
      EXPECT_EQ(caps[0].begin, std::string_view::npos) << c.regexp;
    }
  }
}

TEST(Glob, Matching) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"*", "", true},
      {"*", "anything/at/all", true},
      {"https://*", "https://example.com/a/b?c#d", true},
      {"https://*", "http://example.com/", false},
      {"https://*", "HTTPS://example.com/", false},
      {"mailto:*", "mailto:a@b.c", true},
      {"tel:*", "tel:", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*.txt", "notes.txt.exe", false},
      {"", "", true},
      {"", "x", false},
      {"a?c", "abc", false},  // only "*" is special
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
  // Many stars against a long near-miss text still finish.
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*b", std::string(20000, 'a')));
}

}  // namespace
}  // namespace tovra::url
