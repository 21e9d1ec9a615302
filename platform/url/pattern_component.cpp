/*
 * Turns one component of a URL pattern into a matcher, and answers two questions about component
 * patterns. compile_component parses the text into parts, passing on the encoding callback it is
 * given, and derives from those parts the regular expression, the group names, the pattern string
 * and, for simple shapes, plain strings to compare with. The encode functions fit the
 * canonicalisers in canon to that callback type.
 */
#include "url/pattern_component.h"

#include <array>
#include <utility>

#include "url/pattern_canon.h"

namespace tovra::url::detail {

// URL Pattern Standard, #compile-a-component
Result<UrlPattern::Component> compile_component(std::string_view input,
                                                const EncodingCallback& encode,
                                                const Options& options) {
  auto parts = parse_pattern_string(input, encode, options);
  if (!parts) return Failure{parts.error()};
  auto [regexp_string, names] = generate_regexp_and_names(*parts, options);
  auto regexp = Regexp::compile(regexp_string, options.ignore_case);
  if (!regexp) {
    return fail("pattern \"" + std::string(input) +
                "\" cannot be compiled: " + regexp.error().message);
  }
  UrlPattern::Component c;
  c.pattern = generate_pattern_string(*parts, options);
  c.names = std::move(names);
  c.regexp = std::move(*regexp);
  c.ignore_case = options.ignore_case;
  for (const auto& p : *parts) c.has_regexp_groups |= p.type == PartType::Regexp;
  // Fast paths for the shapes that the access policy uses; both give exactly what the
  // compiled expression would, without running it.
  std::size_t wildcards = 0;
  // A modifier, or a part that is neither fixed text nor a full wildcard, leaves only the
  // expression. So does a second full wildcard, because the text between the two has no fixed
  // place.
  bool simple = true;
  for (const auto& p : *parts) {
    if (p.modifier != Modifier::None) simple = false;
    if (p.type == PartType::FullWildcard)
      ++wildcards;
    else if (p.type != PartType::FixedText)
      simple = false;
  }
  if (simple && wildcards == 0) {
    c.kind = UrlPattern::Component::Kind::Fixed;
    for (const auto& p : *parts) c.fixed += p.value;
  } else if (simple && wildcards == 1) {
    c.kind = UrlPattern::Component::Kind::Affix;
    bool before = true;
    // Text before the wildcard goes to fixed and the rest to tail. The wildcard's own prefix and
    // suffix are literal text too: "a{b*c}d" gives fixed "ab" and tail "cd".
    for (const auto& p : *parts) {
      if (p.type == PartType::FullWildcard) {
        c.fixed += p.prefix;
        c.tail += p.suffix;
        before = false;
      } else {
        (before ? c.fixed : c.tail) += p.value;
      }
    }
  }
  return c;
}

// URL Pattern Standard, #canon-encoding-callbacks
Result<std::string> encode_protocol(std::string_view v) { return canon::protocol(v); }
Result<std::string> encode_username(std::string_view v) { return canon::username(v); }
Result<std::string> encode_password(std::string_view v) { return canon::password(v); }
Result<std::string> encode_hostname(std::string_view v) { return canon::hostname(v); }
Result<std::string> encode_ipv6_hostname(std::string_view v) { return canon::ipv6_hostname(v); }
// The callback gets the port text alone, so it passes an empty protocol.
Result<std::string> encode_port(std::string_view v) { return canon::port(v, ""); }
Result<std::string> encode_pathname(std::string_view v) { return canon::pathname(v); }
Result<std::string> encode_opaque_pathname(std::string_view v) { return canon::opaque_pathname(v); }
Result<std::string> encode_search(std::string_view v) { return canon::search(v); }
Result<std::string> encode_hash(std::string_view v) { return canon::hash(v); }

constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp",   "file", "http",
                                                             "https", "ws",   "wss"};

// URL Pattern Standard, #protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const UrlPattern::Component& c) {
  // One match is enough, so a protocol pattern of "*" or "http*" counts as special.
  for (auto scheme : kSpecialSchemes)
    if (c.matches(scheme, nullptr)) return true;
  return false;
}

// URL Pattern Standard, #hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6(std::string_view input) {
  // The second character is read below, so shorter input ends here; a lone "[" is therefore not
  // taken for IPv6.
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  if (input[0] == '{' && input[1] == '[') return true;
  if (input[0] == '\\' && input[1] == '[') return true;
  return false;
}

}  // namespace tovra::url::detail
