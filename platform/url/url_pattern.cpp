#include "url/url_pattern.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "url/code_points.h"
#include "url/pattern_component.h"
#include "url/pattern_constructor_string.h"
#include "url/pattern_init.h"

namespace tovra::url {

namespace {

using detail::ascii_iequals;
using detail::compile_component;
using detail::InitType;
using detail::kDefaultOptions;
using detail::kHostnameOptions;
using detail::kPathnameOptions;
using detail::Options;
using detail::process_init;

// Whether `s` holds a line terminator, which "." in a regular expression does not match.
bool has_line_terminator(std::string_view s) {
  if (s.empty()) return false;
  if (std::memchr(s.data(), '\n', s.size()) || std::memchr(s.data(), '\r', s.size())) return true;
  // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
  for (const char* p = s.data();
       (p = static_cast<const char*>(
            std::memchr(p, '\xE2', s.size() - static_cast<std::size_t>(p - s.data())))) != nullptr;
       ++p) {
    const std::size_t left = s.size() - static_cast<std::size_t>(p - s.data());
    if (left >= 3 && p[1] == '\x80' && (p[2] == '\xA8' || p[2] == '\xA9')) return true;
    if (left < 3) break;
  }
  return false;
}

Options with_ignore_case(Options o, bool ignore_case) {
  o.ignore_case = ignore_case;
  return o;
}

}  // namespace

// URL Pattern Standard, #url-pattern-match, one component
bool UrlPattern::Component::matches(std::string_view input,
                                    std::vector<detail::Regexp::Span>* caps) const {
  switch (kind) {
    case Kind::Fixed:
      if (caps) caps->clear();
      return ignore_case ? ascii_iequals(input, fixed) : input == fixed;
    case Kind::Affix: {
      if (input.size() < fixed.size() + tail.size()) return false;
      const std::string_view head_in = input.substr(0, fixed.size());
      const std::string_view tail_in = input.substr(input.size() - tail.size());
      const bool ends = ignore_case ? ascii_iequals(head_in, fixed) && ascii_iequals(tail_in, tail)
                                    : head_in == fixed && tail_in == tail;
      if (!ends) return false;
      const std::size_t end = input.size() - tail.size();
      // "." does not match line terminators; canonical URL components never hold one,
      // but inputs given component by component are checked the long way.
      if (has_line_terminator(input.substr(fixed.size(), end - fixed.size()))) break;
      if (caps) caps->assign(1, detail::Regexp::Span{fixed.size(), end});
      return true;
    }
    case Kind::General:
      break;
  }
  return regexp.match(input, caps);
}

struct UrlPattern::Values {
  std::string_view protocol, username, password, hostname, port, pathname, search, hash;
};

Result<UrlPatternInit> UrlPattern::parse_constructor_string(std::string_view input) {
  return detail::parse_constructor_string(input);
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string,
                                       const UrlPatternOptions& options) {
  auto init = parse_constructor_string(constructor_string);
  if (!init) return Failure{init.error()};
  if (!init->protocol)
    return fail("pattern \"" + std::string(constructor_string) +
                "\" has no protocol and no base URL was given");
  return compile(*init, options);
}

Result<UrlPattern> UrlPattern::compile_relative(std::string_view constructor_string,
                                                std::string_view base_url,
                                                const UrlPatternOptions& options) {
  auto init = parse_constructor_string(constructor_string);
  if (!init) return Failure{init.error()};
  init->base_url = std::string(base_url);
  return compile(*init, options);
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init,
                                       const UrlPatternOptions& options) {
  auto processed = process_init(init, InitType::Pattern, std::nullopt);
  if (!processed) return Failure{processed.error()};
  UrlPatternInit& p = *processed;
  for (auto* m : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                  &p.search, &p.hash})
    if (!*m) *m = "*";
  if (is_special_scheme(*p.protocol)) {
    const auto dp = default_port(*p.protocol);
    if (dp && *p.port == std::to_string(*dp)) p.port = std::string();
  }
  UrlPattern pattern;
  // Compiles one component into `dst`; a failure stops the chain below, so the error is
  // the first component's that fails.
  const auto compile_into = [](Component& dst, const std::optional<std::string>& input,
                               const detail::EncodingCallback& encode,
                               const Options& component_options) -> Status {
    auto compiled = compile_component(*input, encode, component_options);
    if (!compiled) return Failure{compiled.error()};
    dst = std::move(*compiled);
    return {};
  };
  const Options compile_options = with_ignore_case(kDefaultOptions, options.ignore_case);
  Status st = compile_into(pattern.protocol_, p.protocol, detail::encode_protocol, kDefaultOptions);
  if (st)
    st = compile_into(pattern.username_, p.username, detail::encode_username, kDefaultOptions);
  if (st)
    st = compile_into(pattern.password_, p.password, detail::encode_password, kDefaultOptions);
  if (st) {
    st = compile_into(pattern.hostname_, p.hostname,
                      detail::hostname_pattern_is_ipv6(*p.hostname) ? detail::encode_ipv6_hostname
                                                                    : detail::encode_hostname,
                      kHostnameOptions);
  }
  if (st) st = compile_into(pattern.port_, p.port, detail::encode_port, kDefaultOptions);
  if (st) {
    st = detail::protocol_component_matches_special_scheme(pattern.protocol_)
             ? compile_into(pattern.pathname_, p.pathname, detail::encode_pathname,
                            with_ignore_case(kPathnameOptions, options.ignore_case))
             : compile_into(pattern.pathname_, p.pathname, detail::encode_opaque_pathname,
                            compile_options);
  }
  if (st) st = compile_into(pattern.search_, p.search, detail::encode_search, compile_options);
  if (st) st = compile_into(pattern.hash_, p.hash, detail::encode_hash, compile_options);
  if (!st) return Failure{st.error()};
  return pattern;
}

bool UrlPattern::has_regexp_groups() const {
  return protocol_.has_regexp_groups || username_.has_regexp_groups ||
         password_.has_regexp_groups || hostname_.has_regexp_groups || port_.has_regexp_groups ||
         pathname_.has_regexp_groups || search_.has_regexp_groups || hash_.has_regexp_groups;
}

std::optional<UrlPatternResult> UrlPattern::match(const Values& v) const {
  struct Slot {
    const Component* component;
    std::string_view input;
    UrlPatternComponentResult UrlPatternResult::*out;
  };
  const std::array<Slot, 8> slots = {{
      {&protocol_, v.protocol, &UrlPatternResult::protocol},
      {&username_, v.username, &UrlPatternResult::username},
      {&password_, v.password, &UrlPatternResult::password},
      {&hostname_, v.hostname, &UrlPatternResult::hostname},
      {&port_, v.port, &UrlPatternResult::port},
      {&pathname_, v.pathname, &UrlPatternResult::pathname},
      {&search_, v.search, &UrlPatternResult::search},
      {&hash_, v.hash, &UrlPatternResult::hash},
  }};
  UrlPatternResult result;
  std::vector<detail::Regexp::Span> caps;
  for (const auto& s : slots) {
    if (!s.component->matches(s.input, &caps)) return std::nullopt;
    UrlPatternComponentResult& out = result.*(s.out);
    out.input = std::string(s.input);
    for (std::size_t i = 0; i < s.component->names.size(); ++i) {
      std::optional<std::string> value;
      if (i < caps.size() && caps[i].begin != std::string_view::npos)
        value = std::string(s.input.substr(caps[i].begin, caps[i].end - caps[i].begin));
      out.groups.emplace_back(s.component->names[i], std::move(value));
    }
  }
  return result;
}

namespace {
// A component that is a lone full wildcard ("*") matches any text without a line
// terminator, and the components of a parsed URL never hold one (tabs and newlines are
// stripped, other controls and non-ASCII bytes percent-encoded), so it is not run at all.
bool matches_everything(const UrlPattern::Component& c) {
  return c.kind == UrlPattern::Component::Kind::Affix && c.fixed.empty() && c.tail.empty();
}

bool matches_url_fast(const UrlPattern::Component* const (&components)[8],
                      const std::array<std::string_view, 8>& values) {
  for (std::size_t i = 0; i < 8; ++i)
    if (!matches_everything(*components[i]) && !components[i]->matches(values[i], nullptr))
      return false;
  return true;
}
}  // namespace

bool UrlPattern::test(const Url& url) const {
  const std::string port = url.port();
  const std::string_view query = url.query() ? std::string_view(*url.query()) : std::string_view();
  const std::string_view fragment =
      url.fragment() ? std::string_view(*url.fragment()) : std::string_view();
  const Component* const components[8] = {&protocol_, &username_, &password_, &hostname_,
                                          &port_,     &pathname_, &search_,   &hash_};
  const std::array<std::string_view, 8> values = {url.scheme(),   url.username(), url.password(),
                                                  url.hostname(), port,           url.pathname(),
                                                  query,          fragment};
  return matches_url_fast(components, values);
}

bool UrlPattern::test(std::string_view url) const {
  auto parsed = Url::parse(url);
  if (!parsed) return false;
  return test(*parsed);
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view url) const {
  auto r = exec(url, std::nullopt);
  return r ? std::move(*r) : std::nullopt;
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(
    std::string_view url, std::optional<std::string_view> base_url) const {
  std::optional<Url> base;
  if (base_url) {
    auto b = Url::parse(*base_url);
    if (!b) return std::optional<UrlPatternResult>();
    base = std::move(*b);
  }
  auto parsed = Url::parse(url, base ? &*base : nullptr);
  if (!parsed) return std::optional<UrlPatternResult>();
  const Url& u = *parsed;
  const std::string port = u.port();
  Values v{u.scheme(),
           u.username(),
           u.password(),
           u.hostname(),
           port,
           u.pathname(),
           u.query() ? std::string_view(*u.query()) : std::string_view(),
           u.fragment() ? std::string_view(*u.fragment()) : std::string_view()};
  return match(v);
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInit& input) const {
  auto applied = process_init(input, InitType::Url, std::string());
  if (!applied) return std::optional<UrlPatternResult>();
  const UrlPatternInit& a = *applied;
  Values v{*a.protocol, *a.username, *a.password, *a.hostname,
           *a.port,     *a.pathname, *a.search,   *a.hash};
  return match(v);
}

}  // namespace tovra::url
