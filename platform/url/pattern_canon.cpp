#include "url/pattern_canon.h"

#include <string>

#include "base/utf8.h"
#include "url/code_points.h"
#include "url/percent_encoding.h"
#include "url/url_parser.h"

namespace tovra::url::canon {

namespace {

using detail::Parser;
using detail::State;
using detail::UrlRecord;

// The URL that the standard's component canonicalisers set one component of.
UrlRecord dummy_url() {
  UrlRecord r;
  r.scheme_ = "https";
  r.host_ = "dummy.invalid";
  r.host_kind_ = HostKind::Domain;
  r.path_ = "/";
  return r;
}

}  // namespace

// URL Pattern Standard, #canonicalize-a-protocol
Result<std::string> protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = Url::parse(std::string(value) + "://dummy.invalid/");
  if (!parsed) return fail("invalid protocol \"" + std::string(value) + "\"");
  return std::string(parsed->scheme());
}

// As for the other components, ill-formed UTF-8 becomes U+FFFD before it is encoded, so
// a pattern's username matches the one the URL parser makes of the same bytes.
// URL Pattern Standard, #canonicalize-a-username
Result<std::string> username(std::string_view value) {
  if (value.empty()) return std::string();
  return percent_encode(utf8_lossy(value), EncodeSet::Userinfo);
}

// URL Pattern Standard, #canonicalize-a-password
Result<std::string> password(std::string_view value) {
  if (value.empty()) return std::string();
  return percent_encode(utf8_lossy(value), EncodeSet::Userinfo);
}

// URL Pattern Standard, #canonicalize-a-hostname
Result<std::string> hostname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  auto st = Parser::run(value, nullptr, url, State::Hostname);
  if (!st) return fail("invalid hostname \"" + std::string(value) + "\"");
  return url.host_.value_or(std::string());
}

// URL Pattern Standard, #canonicalize-an-ipv6-hostname
Result<std::string> ipv6_hostname(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    if (!detail::is_ascii_hex(ch) && ch != '[' && ch != ']' && ch != ':')
      return fail("invalid IPv6 hostname \"" + std::string(value) + "\"");
    out.push_back(detail::to_lower(ch));
  }
  return out;
}

// URL Pattern Standard, #canonicalize-a-port
Result<std::string> port(std::string_view value, std::string_view protocol) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  url.scheme_ = std::string(protocol);
  auto st = Parser::run(value, nullptr, url, State::Port);
  if (!st) return fail("invalid port \"" + std::string(value) + "\"");
  return url.port_ ? std::to_string(*url.port_) : std::string();
}

// URL Pattern Standard, #canonicalize-a-pathname
Result<std::string> pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified.append(value);
  UrlRecord url = dummy_url();
  url.path_.clear();
  auto st = Parser::run(modified, nullptr, url, State::PathStart);
  if (!st) return fail("invalid pathname \"" + std::string(value) + "\"");
  std::string result = url.path_;
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

// URL Pattern Standard, #canonicalize-an-opaque-pathname
Result<std::string> opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  url.path_.clear();
  url.opaque_path_ = true;
  auto st = Parser::run(value, nullptr, url, State::OpaquePath);
  if (!st) return fail("invalid pathname \"" + std::string(value) + "\"");
  return url.path_;
}

// URL Pattern Standard, #canonicalize-a-search
Result<std::string> search(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  url.query_ = std::string();
  auto st = Parser::run(value, nullptr, url, State::Query);
  if (!st) return fail("invalid search \"" + std::string(value) + "\"");
  return url.query_.value_or(std::string());
}

// URL Pattern Standard, #canonicalize-a-hash
Result<std::string> hash(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  url.fragment_ = std::string();
  auto st = Parser::run(value, nullptr, url, State::Fragment);
  if (!st) return fail("invalid hash \"" + std::string(value) + "\"");
  return url.fragment_.value_or(std::string());
}

}  // namespace tovra::url::canon
