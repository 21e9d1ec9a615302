#pragma once

// Compiling one component of a URL pattern
// (URL Pattern Standard, #compile-a-component), and the encoding callbacks
// each component compiles with.

#include <string>
#include <string_view>

#include "base/result.h"
#include "url/pattern_parser.h"
#include "url/url_pattern.h"

namespace tovra::url::detail {

// URL Pattern Standard, #compile-a-component
Result<UrlPattern::Component> compile_component(std::string_view input,
                                                const EncodingCallback& encode,
                                                const Options& options);

// URL Pattern Standard, #protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const UrlPattern::Component& c);

// URL Pattern Standard, #hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6(std::string_view input);

// URL Pattern Standard, #canon-encoding-callbacks
Result<std::string> encode_protocol(std::string_view v);
Result<std::string> encode_username(std::string_view v);
Result<std::string> encode_password(std::string_view v);
Result<std::string> encode_hostname(std::string_view v);
Result<std::string> encode_ipv6_hostname(std::string_view v);
Result<std::string> encode_port(std::string_view v);
Result<std::string> encode_pathname(std::string_view v);
Result<std::string> encode_opaque_pathname(std::string_view v);
Result<std::string> encode_search(std::string_view v);
Result<std::string> encode_hash(std::string_view v);

}  // namespace tovra::url::detail
