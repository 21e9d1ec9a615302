#pragma once

// A URL record as the WHATWG URL Standard defines it: parsing against an optional base,
// serialisation and the getters of the `URL` interface. The standard's sections live in
// files of their own: code_points.h, percent_encoding.h, host.h (domain to ASCII, IPv4,
// IPv6; hosts that need IDNA processing are refused), url_parser.h (the basic URL
// parser), and this record with its serialiser and getters (url.cpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra::url {

enum class HostKind : std::uint8_t { None, Domain, IPv4, IPv6, Opaque, Empty };

namespace detail {
class Parser;
}  // namespace detail

// URL Standard, #concept-url
class Url {
 public:
  // Runs the basic URL parser on `input` against `base` (which may be null).
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  // The serialisation of the whole URL.
  std::string href() const { return href_; }
  // The ASCII serialisation of the URL's origin ("null" for opaque origins).
  std::string origin() const;
  // The scheme followed by ":".
  std::string protocol() const;
  // The scheme without the colon.
  std::string_view scheme() const { return slice(0, scheme_end_); }
  std::string_view username() const { return slice(username_begin_, username_end_); }
  std::string_view password() const { return slice(password_begin_, password_end_); }
  // Host and port ("example.com:8080"), or only the host when the port is null.
  std::string host() const;
  // The serialised host, "" when the host is null.
  std::string_view hostname() const { return slice(host_begin_, host_end_); }
  // The port in decimal, "" when the port is null (also when it is the scheme's default).
  std::string port() const;
  std::string_view pathname() const { return slice(path_begin_, path_end_); }
  // "?" + query, or "" when the query is null or empty.
  std::string search() const;
  // "#" + fragment, or "" when the fragment is null or empty.
  std::string hash() const;

  HostKind host_kind() const { return host_kind_; }
  std::optional<std::uint16_t> port_number() const { return port_; }
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const;
  // Null-aware views of the raw components; valid while this record lives.
  std::optional<std::string_view> query() const {
    if (!has_query_) return std::nullopt;
    return slice(query_begin_, query_end_);
  }
  std::optional<std::string_view> fragment() const {
    if (!has_fragment_) return std::nullopt;
    return slice(fragment_begin_, href_.size());
  }

 private:
  friend class detail::Parser;

  std::string_view slice(std::size_t begin, std::size_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }

  // The record is kept as its serialisation, each component a slice of it: one
  // allocation per URL, and moving a record moves one string.
  std::string href_;
  std::size_t scheme_end_ = 0;
  std::size_t username_begin_ = 0, username_end_ = 0;
  std::size_t password_begin_ = 0, password_end_ = 0;
  std::size_t host_begin_ = 0, host_end_ = 0;  // IPv6 in brackets, IPv4 dotted
  std::size_t path_begin_ = 0, path_end_ = 0;  // "/seg/seg", or the opaque path itself
  std::size_t query_begin_ = 0, query_end_ = 0;
  std::size_t fragment_begin_ = 0;
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::None;
  bool opaque_path_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
};

// URL Standard, #default-port
inline std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// URL Standard, #special-scheme
inline bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

}  // namespace tovra::url
