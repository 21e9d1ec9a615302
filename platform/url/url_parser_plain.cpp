#include <charconv>
#include <cstring>

#include "url/code_points.h"
#include "url/url_parser.h"

namespace tovra::url::detail {

namespace {

// The bytes a host may hold on the fast path (lower-cased on the way), and those that
// end a path segment there: the delimiters and the bytes that need percent-encoding.
constexpr CharSet make_plain_host() {
  CharSet s;
  for (unsigned c = 'a'; c <= 'z'; ++c) s.add(static_cast<unsigned char>(c));
  for (unsigned c = 'A'; c <= 'Z'; ++c) s.add(static_cast<unsigned char>(c));
  for (unsigned c = '0'; c <= '9'; ++c) s.add(static_cast<unsigned char>(c));
  s.add('-');
  s.add('.');
  s.add('_');
  return s;
}
constexpr CharSet make_complement(const CharSet& of) {
  CharSet s;
  for (unsigned c = 0; c < 0x100; ++c)
    if (!of.has(static_cast<unsigned char>(c))) s.add(static_cast<unsigned char>(c));
  return s;
}
constexpr CharSet kHostStop = make_complement(make_plain_host());

// The index of the first byte at or after `i` that is in `stop`, or the size of `in`.
// Eight table loads per step, whose results are or-ed, keep long runs cheap.
std::size_t find_in_set(std::string_view in, std::size_t i, const CharSet& stop) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  const auto in_set = [&](std::size_t k) { return static_cast<unsigned>(stop.has(p[k])); };
  while (n - i >= 8) {
    if (in_set(i) | in_set(i + 1) | in_set(i + 2) | in_set(i + 3) | in_set(i + 4) | in_set(i + 5) |
        in_set(i + 6) | in_set(i + 7))
      break;
    i += 8;
  }
  while (i < n && !stop.has(p[i])) ++i;
  return i;
}

}  // namespace

bool Parser::parse_plain(std::string_view in, Url& url) {
  const std::size_t n = in.size();
  // Scheme: the special schemes are letters only; anything else is for the general parser.
  char scheme_buf[5];
  std::size_t i = 0;
  while (i < n && i < sizeof scheme_buf && is_ascii_alpha(static_cast<unsigned char>(in[i]))) {
    scheme_buf[i] = to_lower(in[i]);
    ++i;
  }
  if (i == 0 || i >= n || in[i] != ':') return false;
  const std::string_view scheme(scheme_buf, i);
  if (!is_special_scheme(scheme) || scheme == "file") return false;
  // Exactly two slashes, then the host.
  if (n - i < 3 || in[i + 1] != '/' || in[i + 2] != '/') return false;
  i += 3;
  const std::size_t host_begin = i;
  i = find_in_set(in, i, kHostStop);
  const std::size_t host_end = i;
  if (host_end == host_begin) return false;
  std::optional<std::uint16_t> port;
  if (i < n && in[i] == ':') {
    ++i;
    const std::size_t digits = i;
    std::uint32_t value = 0;
    while (i < n && is_ascii_digit(in[i])) {
      value = value * 10 + static_cast<std::uint32_t>(in[i] - '0');
      if (value > 65535) return false;
      ++i;
    }
    if (i > digits && default_port(scheme) != value) port = static_cast<std::uint16_t>(value);
  }
  if (i < n && in[i] != '/' && in[i] != '?' && in[i] != '#') return false;
  // Path: segments of bytes that need no encoding, none of them a dot segment (all of
  // those are at most six bytes long and start with "." or "%").
  const CharSet& path_stop = kPathStop[2];
  const std::size_t path_begin = i;
  while (i < n && in[i] == '/') {
    const std::size_t seg = ++i;
    i = find_in_set(in, i, path_stop);
    const std::size_t len = i - seg;
    if (len > 0 && len <= 6 && (in[seg] == '.' || in[seg] == '%')) return false;
    if (i < n && in[i] != '/' && in[i] != '?' && in[i] != '#') return false;
  }
  const std::size_t path_end = i;
  std::size_t query_begin = n + 1, query_end = n;
  if (i < n && in[i] == '?') {
    query_begin = ++i;
    // "#" is in the set: it ends the query, any other byte of the set needs encoding.
    i = find_in_set(in, i, set_of(EncodeSet::SpecialQuery));
    if (i < n && in[i] != '#') return false;
    query_end = i;
  }
  std::size_t fragment_begin = n + 1;
  if (i < n && in[i] == '#') {
    fragment_begin = ++i;
    if (find_in_set(in, i, set_of(EncodeSet::Fragment)) != n) return false;
  }
  // The host, lower-cased; names with a punycode label or whose last label starts with a
  // digit (which may make it an IPv4 address) go the long way.
  std::string_view host_in = in.substr(host_begin, host_end - host_begin);
  if (host_in.back() == '.') host_in.remove_suffix(1);
  const auto last_dot = host_in.rfind('.');
  const std::size_t last_label = last_dot == std::string_view::npos ? 0 : last_dot + 1;
  if (last_label < host_in.size() && is_ascii_digit(host_in[last_label])) return false;
  host_in = in.substr(host_begin, host_end - host_begin);
  bool label_start = true;
  for (std::size_t k = 0; k < host_in.size(); ++k) {
    if (label_start && to_lower(host_in[k]) == 'x' && k + 3 < host_in.size() &&
        to_lower(host_in[k + 1]) == 'n' && host_in[k + 2] == '-' && host_in[k + 3] == '-')
      return false;
    label_start = host_in[k] == '.';
  }

  // The serialisation is the input with the scheme and host lower-cased, the port
  // written canonically and an absent path written as "/", built in one allocation.
  char port_digits[8];
  std::size_t port_len = 0;
  if (port) {
    const auto written = std::to_chars(port_digits, port_digits + sizeof port_digits, *port);
    port_len = static_cast<std::size_t>(written.ptr - port_digits);
  }
  const std::size_t path_len = path_begin == path_end ? 1 : path_end - path_begin;
  std::string& out = url.href_;
  out.resize(scheme.size() + 3 + host_in.size() + (port ? 1 + port_len : 0) + path_len +
             (n - path_end));
  char* const start = out.data();
  char* w = start;
  const auto offset = [&] { return static_cast<std::size_t>(w - start); };
  const auto put = [&w](std::string_view text) {
    std::memcpy(w, text.data(), text.size());
    w += text.size();
  };
  put(scheme);
  url.scheme_end_ = offset();
  put("://");
  url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = offset();
  url.host_begin_ = offset();
  for (const char ch : host_in) *w++ = to_lower(ch);
  url.host_end_ = offset();
  url.host_kind_ = HostKind::Domain;
  url.port_ = port;
  if (port) {
    *w++ = ':';
    put(std::string_view(port_digits, port_len));
  }
  url.path_begin_ = offset();
  if (path_begin == path_end) {
    *w++ = '/';
  } else {
    put(in.substr(path_begin, path_end - path_begin));
  }
  url.path_end_ = offset();
  // Query and fragment as they are, at offsets shifted by what the lines above changed.
  const std::size_t shift_base = offset();
  put(in.substr(path_end));
  const auto shifted = [&](std::size_t at) { return shift_base + (at - path_end); };
  if (query_begin <= n) {
    url.has_query_ = true;
    url.query_begin_ = shifted(query_begin);
    url.query_end_ = shifted(query_end);
  } else {
    url.query_begin_ = url.query_end_ = url.path_end_;
  }
  if (fragment_begin <= n) {
    url.has_fragment_ = true;
    url.fragment_begin_ = shifted(fragment_begin);
  } else {
    url.fragment_begin_ = out.size();
  }
  return true;
}

}  // namespace tovra::url::detail
