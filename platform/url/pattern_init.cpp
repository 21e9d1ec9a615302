/*
 * Builds a set of URL components from a partial one. Sources are applied in rising order of
 * weight: the defaults, the base URL, then init's own values. With InitType::Pattern, init's
 * values are kept as pattern text and base URL text is escaped; otherwise init's values are
 * canonicalised. The protocol is settled first, because the port and the pathname are
 * canonicalised according to it.
 */
#include "url/pattern_init.h"

#include <string_view>
#include <utility>

#include "url/pattern_canon.h"
#include "url/pattern_parser.h"
#include "url/url.h"

namespace tovra::url::detail {

namespace {

// URL Pattern Standard, #process-a-base-url-string
std::string process_base_url_string(std::string_view input, InitType type) {
  // Base URL text is literal, so in a pattern its special characters, such as '*', have to be
  // escaped.
  if (type != InitType::Pattern) return std::string(input);
  return escape_pattern_string(input);
}

// URL Pattern Standard, #is-an-absolute-pathname
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url) return false;
  if (input.size() < 2) return false;
  // In a pattern, an escaped slash or one that opens a group, as in "{/a}?", also makes the path
  // absolute.
  if (input[0] == '\\' && input[1] == '/') return true;
  if (input[0] == '{' && input[1] == '/') return true;
  return false;
}

// URL Pattern Standard, #process-protocol-for-init and the seven steps like it
// for the other components: a pattern's component is kept as it is, an input's is
// canonicalised.
template <typename Canonicalize>
Status process_component(std::optional<std::string>& out, std::string_view value, InitType type,
                         const Canonicalize& canonicalize) {
  if (type == InitType::Pattern) {
    out = std::string(value);
    return {};
  }
  auto canonical = canonicalize(value);
  if (!canonical) return Failure{canonical.error()};
  out = std::move(*canonical);
  return {};
}

}  // namespace

// URL Pattern Standard, #process-a-urlpatterninit
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                    const std::optional<std::string>& defaults) {
  UrlPatternInit result;
  result.protocol = defaults;
  result.username = defaults;
  result.password = defaults;
  result.hostname = defaults;
  result.port = defaults;
  result.pathname = defaults;
  result.search = defaults;
  result.hash = defaults;
  std::optional<Url> base_url;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) return fail("invalid base URL \"" + *init.base_url + "\"");
    base_url = std::move(*parsed);
    const Url& b = *base_url;
    if (!init.protocol) result.protocol = process_base_url_string(b.scheme(), type);
    // Patterns do not inherit the credentials; without a value in init they keep the defaults.
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username)
      result.username = process_base_url_string(b.username(), type);
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username && !init.password)
      result.password = process_base_url_string(b.password(), type);
    if (!init.protocol && !init.hostname)
      result.hostname = process_base_url_string(b.hostname(), type);
    if (!init.protocol && !init.hostname && !init.port) result.port = b.port();
    if (!init.protocol && !init.hostname && !init.port && !init.pathname)
      result.pathname = process_base_url_string(b.pathname(), type);
    // A base URL without a query gives an empty search, not the default.
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
      result.search = process_base_url_string(b.query().value_or(""), type);
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash)
      result.hash = process_base_url_string(b.fragment().value_or(""), type);
  }
  // Later steps run only while st holds no error, so the first failure is the one returned.
  Status st;
  if (init.protocol) {
    std::string_view protocol = *init.protocol;
    // Both "https" and "https:" are accepted.
    if (protocol.ends_with(':')) protocol.remove_suffix(1);
    st = process_component(result.protocol, protocol, type, canon::protocol);
  }
  if (st && init.username)
    st = process_component(result.username, *init.username, type, canon::username);
  if (st && init.password)
    st = process_component(result.password, *init.password, type, canon::password);
  if (st && init.hostname)
    st = process_component(result.hostname, *init.hostname, type, canon::hostname);
  // Read after the protocol step, so that the port and pathname steps see its result.
  const std::string result_protocol = result.protocol.value_or("");
  if (st && init.port) {
    st = process_component(result.port, *init.port, type, [&](std::string_view port) {
      return canon::port(port, result_protocol);
    });
  }
  if (st && init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname replaces what follows the last slash of the base path: "/a/b" and "c"
    // give "/a/c".
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base_url->pathname(), type);
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    // An empty protocol is treated like a special scheme. For InitType::Pattern the choice has no
    // effect, since process_component returns before it calls the canonicaliser.
    const bool list_path = is_special_scheme(result_protocol) || result_protocol.empty();
    st = process_component(result.pathname, pathname, type,
                           list_path ? canon::pathname : canon::opaque_pathname);
  }
  if (st && init.search) {
    std::string_view search = *init.search;
    // One leading '?' is dropped, so "?q" and "q" give the same search; the hash step does
    // likewise with '#'.
    if (search.starts_with('?')) search.remove_prefix(1);
    st = process_component(result.search, search, type, canon::search);
  }
  if (st && init.hash) {
    std::string_view hash = *init.hash;
    if (hash.starts_with('#')) hash.remove_prefix(1);
    st = process_component(result.hash, hash, type, canon::hash);
  }
  if (!st) return Failure{st.error()};
  return result;
}

}  // namespace tovra::url::detail
