#include "url/host.h"

#include <utility>

#include "base/utf8.h"
#include "url/code_points.h"
#include "url/percent_encoding.h"

namespace tovra::url {

namespace detail {

// URL Standard, #forbidden-host-code-point
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// URL Standard, #forbidden-domain-code-point
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// URL Standard, #concept-opaque-host-parser
Result<Host> parse_opaque_host(std::string_view input) {
  for (char ch : input)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(ch)))
      return fail("URL host contains a forbidden code point");
  std::string out;
  out.reserve(input.size());
  append_encoded(out, input, set_of(EncodeSet::C0Control));
  const HostKind kind = out.empty() ? HostKind::Empty : HostKind::Opaque;
  return Host{std::move(out), kind};
}

// URL Standard, #concept-host-parser
Result<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail("URL IPv6 host is not closed");
    const auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return fail("URL IPv6 host is invalid");
    return Host{serialize_ipv6(*v6), HostKind::IPv6};
  }
  if (is_opaque) return parse_opaque_host(input);
  // The common case in one pass: printable ASCII without "%", lower-cased, no label
  // starting with "xn--".
  if (!input.empty()) {
    std::string out(input.size(), '\0');
    bool plain = true;
    bool label_start = true;
    for (std::size_t i = 0; i < input.size() && plain; ++i) {
      const auto ch = static_cast<unsigned char>(input[i]);
      if (ch >= 0x80 || ch == '%' || is_forbidden_domain_code_point(ch)) {
        plain = false;
        break;
      }
      const char lower = to_lower(static_cast<char>(ch));
      if (label_start && lower == 'x' && i + 3 < input.size() && to_lower(input[i + 1]) == 'n' &&
          input[i + 2] == '-' && input[i + 3] == '-')
        plain = false;
      out[i] = lower;
      label_start = ch == '.';
    }
    if (plain) {
      if (ends_in_a_number(out)) {
        const auto v4 = parse_ipv4(out);
        if (!v4) return fail("URL IPv4 host is invalid");
        return Host{serialize_ipv4(*v4), HostKind::IPv4};
      }
      return Host{std::move(out), HostKind::Domain};
    }
  }
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    if (!is_valid_utf8(decoded)) decoded = utf8_lossy(decoded);
    domain = decoded;
  }
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return Failure{ascii.error()};
  for (char ch : *ascii)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch)))
      return fail("URL host contains a forbidden code point");
  if (ends_in_a_number(*ascii)) {
    const auto v4 = parse_ipv4(*ascii);
    if (!v4) return fail("URL IPv4 host is invalid");
    return Host{serialize_ipv4(*v4), HostKind::IPv4};
  }
  return Host{std::move(*ascii), HostKind::Domain};
}

}  // namespace detail

// URL Standard, #concept-domain-to-ascii
Result<std::string> domain_to_ascii(std::string_view domain) {
  // Plain ASCII names without "xn--" labels only need lower-casing. Everything else
  // needs UTS #46 processing, which is not carried here: such names are refused.
  std::string out;
  out.reserve(domain.size());
  for (char ch : domain) {
    if (static_cast<unsigned char>(ch) >= 0x80)
      return fail("URL host needs IDNA processing, which is not supported");
    out.push_back(detail::to_lower(ch));
  }
  std::size_t start = 0;
  while (start <= out.size()) {
    if (out.compare(start, 4, "xn--") == 0)
      return fail("URL host has a punycode label, which is not supported");
    const auto dot = out.find('.', start);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (out.empty()) return fail("URL host is empty");
  return out;
}

}  // namespace tovra::url
