#pragma once

// A URL record as the WHATWG URL Standard defines it: parsing against an optional base,
// serialisation and the getters of the `URL` interface.
//
// Host names are handled fully for ASCII. A host that needs IDNA processing (non-ASCII
// code points, or a label starting with "xn--") is refused with a clear error rather
// than risking a wrong parse.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra::url {

enum class HostKind : std::uint8_t { None, Domain, IPv4, IPv6, Opaque, Empty };

class Url {
 public:
  // Runs the basic URL parser on `input` against `base` (which may be null).
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  // The serialisation of the whole URL.
  std::string href() const;
  // The ASCII serialisation of the URL's origin ("null" for opaque origins).
  std::string origin() const;
  // The scheme followed by ":".
  std::string protocol() const;
  // The scheme without the colon.
  std::string_view scheme() const { return scheme_; }
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }
  // Host and port ("example.com:8080"), or only the host when the port is null.
  std::string host() const;
  // The serialised host, "" when the host is null.
  std::string_view hostname() const { return host_ ? std::string_view(*host_) : std::string_view(); }
  // The port in decimal, "" when the port is null (also when it is the scheme's default).
  std::string port() const;
  std::string_view pathname() const { return path_; }
  // "?" + query, or "" when the query is null or empty.
  std::string search() const;
  // "#" + fragment, or "" when the fragment is null or empty.
  std::string hash() const;

  HostKind host_kind() const { return host_kind_; }
  std::optional<std::uint16_t> port_number() const { return port_; }
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const;
  // Null-aware views of the raw components.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

 private:
  friend class Parser;
  friend class CanonAccess;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised: IPv6 in brackets, IPv4 dotted
  HostKind host_kind_ = HostKind::None;
  std::optional<std::uint16_t> port_;
  // The serialised path: "/seg/seg" for a list path ("" for the empty list), the text
  // itself for an opaque path.
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The default port of a special scheme, or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// Percent-encode sets of the URL Standard.
enum class EncodeSet : std::uint8_t {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded
};

// UTF-8 percent-encodes every byte of `input` that is in `set` (bytes >= 0x80 always are).
std::string percent_encode(std::string_view input, EncodeSet set);
// Percent-decodes `input` to bytes; "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view input);

// Domain to ASCII for the cases handled here (see the top of this file).
Result<std::string> domain_to_ascii(std::string_view domain);

// Canonicalisation of single components through the URL parser with a state override,
// as URL Pattern needs it. Each fails when the parser fails.
namespace canon {
Result<std::string> protocol(std::string_view value);
Result<std::string> username(std::string_view value);
Result<std::string> password(std::string_view value);
Result<std::string> hostname(std::string_view value, std::string_view protocol);
Result<std::string> ipv6_hostname(std::string_view value);
Result<std::string> port(std::string_view value, std::string_view protocol);
Result<std::string> pathname(std::string_view value);
Result<std::string> opaque_pathname(std::string_view value);
Result<std::string> search(std::string_view value);
Result<std::string> hash(std::string_view value);
}  // namespace canon

}  // namespace tovra::url
