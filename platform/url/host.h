#pragma once

// Hosts (URL Standard, #hosts-(domains-and-ip-addresses)): the host parser,
// domain to ASCII, and the IPv4 and IPv6 address parsers and serialisers.
//
// Host names are handled fully for ASCII. A host that needs IDNA processing (non-ASCII
// code points, or a label starting with "xn--") is refused with a clear error rather
// than risking a wrong parse.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace tovra::url {

// URL Standard, #concept-domain-to-ascii, for the cases handled here.
Result<std::string> domain_to_ascii(std::string_view domain);

namespace detail {

// A parsed host, serialised: IPv6 in brackets, IPv4 dotted.
struct Host {
  std::string serialized;
  HostKind kind = HostKind::Domain;
};

// URL Standard, #concept-host-parser
Result<Host> parse_host(std::string_view input, bool is_opaque);
// URL Standard, #concept-opaque-host-parser
Result<Host> parse_opaque_host(std::string_view input);

// URL Standard, #forbidden-host-code-point
bool is_forbidden_host_code_point(unsigned char c);
// URL Standard, #forbidden-domain-code-point
bool is_forbidden_domain_code_point(unsigned char c);

// URL Standard, #ends-in-a-number-checker
bool ends_in_a_number(std::string_view input);
// URL Standard, #concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
// URL Standard, #concept-ipv4-serializer
std::string serialize_ipv4(std::uint32_t address);

// URL Standard, #concept-ipv6-parser
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
// URL Standard, #concept-ipv6-serializer
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

}  // namespace detail
}  // namespace tovra::url
