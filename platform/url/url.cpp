/*
 * Converts between the parser's record of separate fields and a Url, which is one string plus
 * offsets, and builds the getters that need more than a slice. Url::parse without a base first
 * tries parse_plain, which fills a Url directly. If that declines or there is a base, Parser::run
 * fills a record and from_record writes it out. from_record first lists the pieces and fixes the
 * offsets, then copies the pieces into href_, so the two steps must agree on order and sizes.
 */
#include "url/url.h"

#include <array>
#include <cstring>
#include <utility>

#include "url/url_parser.h"

namespace tovra::url {

namespace detail {

UrlRecord Parser::to_record(const Url& url) {
  UrlRecord r;
  r.scheme_ = std::string(url.scheme());
  r.username_ = std::string(url.username());
  r.password_ = std::string(url.password());
  // A null host stays unset while an empty one is set to "", because from_record writes "//" for
  // any host that is set.
  if (url.host_kind_ != HostKind::None) r.host_ = std::string(url.hostname());
  r.host_kind_ = url.host_kind_;
  r.port_ = url.port_;
  r.path_ = std::string(url.pathname());
  r.opaque_path_ = url.opaque_path_;
  if (auto q = url.query()) r.query_ = std::string(*q);
  if (auto f = url.fragment()) r.fragment_ = std::string(*f);
  return r;
}

// URL Standard, #concept-url-serializer
Url Parser::from_record(UrlRecord&& r) {
  Url url;
  // The serialisation as a list of pieces; each offset is the sum of the sizes before it.
  constexpr auto kNone = static_cast<std::size_t>(-1);
  // At most 15 pieces are put: the longest case has credentials, port, query and fragment. The
  // views point into r and port_text, so both must outlive the copying.
  std::array<std::string_view, 16> pieces{};
  std::size_t count = 0;
  std::size_t at = 0;
  const auto put = [&](std::string_view text) {
    pieces[count++] = text;
    at += text.size();
  };
  put(r.scheme_);
  url.scheme_end_ = at;
  put(":");
  // Without a host these ranges are all empty, so their getters return "".
  url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ =
      url.host_begin_ = url.host_end_ = at;
  std::string port_text;
  if (r.host_) {
    put("//");
    url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = at;
    // A password without a username still needs its colon, as in "//:pw@h".
    if (!r.username_.empty() || !r.password_.empty()) {
      put(r.username_);
      url.username_end_ = url.password_begin_ = url.password_end_ = at;
      if (!r.password_.empty()) {
        put(":");
        url.password_begin_ = at;
        put(r.password_);
        url.password_end_ = at;
      }
      put("@");
    }
    url.host_begin_ = at;
    put(*r.host_);
    url.host_end_ = at;
    if (r.port_) {
      port_text = std::to_string(*r.port_);
      put(":");
      put(port_text);
    }
  } else if (!r.opaque_path_ && r.path_.size() > 1 && r.path_[0] == '/' && r.path_[1] == '/') {
    // Without a host, a path such as "//x" would read back as a host. The "/." goes in before
    // path_begin_, so href is "a:/.//x" while pathname stays "//x".
    put("/.");
  }
  url.path_begin_ = at;
  const std::size_t path_piece = count;
  put(r.path_);
  url.path_end_ = url.query_begin_ = url.query_end_ = at;
  std::size_t query_piece = kNone;
  if (r.query_) {
    put("?");
    url.query_begin_ = at;
    query_piece = count;
    put(*r.query_);
    url.query_end_ = at;
  }
  url.fragment_begin_ = at;
  std::size_t fragment_piece = kNone;
  if (r.fragment_) {
    put("#");
    url.fragment_begin_ = at;
    fragment_piece = count;
    put(*r.fragment_);
  }
  url.host_kind_ = r.host_ ? r.host_kind_ : HostKind::None;
  url.port_ = r.port_;
  url.opaque_path_ = r.opaque_path_;
  url.has_query_ = r.query_.has_value();
  url.has_fragment_ = r.fragment_.has_value();

  // The longest of path, query and fragment keeps its buffer when it is long: its bytes
  // move up in place rather than into fresh memory, and the rest is written around them.
  std::string* big = &r.path_;
  std::size_t big_piece = path_piece;
  if (query_piece != kNone && r.query_->size() > big->size()) {
    big = &*r.query_;
    big_piece = query_piece;
  }
  if (fragment_piece != kNone && r.fragment_->size() > big->size()) {
    big = &*r.fragment_;
    big_piece = fragment_piece;
  }
  std::string& out = url.href_;
  std::size_t big_len = 0;
  if (big->size() >= 4096) {
    // The length is saved before the move, which leaves the source string unspecified.
    big_len = big->size();
    std::size_t big_at = 0;
    for (std::size_t k = 0; k < big_piece; ++k) big_at += pieces[k].size();
    out = std::move(*big);
    // The buffer must have its full size before the bytes shift; old and new place can overlap,
    // hence memmove.
    out.resize(at);
    std::memmove(out.data() + big_at, out.data(), big_len);
  } else {
    big_piece = kNone;
    out.resize(at);
  }
  char* w = out.data();
  for (std::size_t k = 0; k < count; ++k) {
    // This piece is already in place, and its view may no longer be valid after the move, so it is
    // only stepped over.
    if (k == big_piece) {
      w += big_len;
      continue;
    }
    if (!pieces[k].empty()) std::memcpy(w, pieces[k].data(), pieces[k].size());
    w += pieces[k].size();
  }
  return url;
}

}  // namespace detail

// URL Standard, #concept-basic-url-parser, with the one-pass parse first
Result<Url> Url::parse(std::string_view input, const Url* base) {
  if (base == nullptr) {
    // Built in place: the record is not moved again on the way out.
    Result<Url> plain{Url()};
    // When this returns false, whatever it left in plain is dropped and the full parser starts
    // again from the input.
    if (detail::Parser::parse_plain(input, plain.value())) return plain;
  }
  // Declared out here because the parser is handed a pointer to it.
  std::optional<detail::UrlRecord> base_record;
  if (base) base_record = detail::Parser::to_record(*base);
  detail::UrlRecord record;
  auto status = detail::Parser::run(input, base_record ? &*base_record : nullptr, record,
                                    detail::State::None);
  if (!status) return Failure{status.error()};
  return detail::Parser::from_record(std::move(record));
}

// URL Standard, #concept-url-origin
std::string Url::origin() const {
  const std::string_view scheme = this->scheme();
  if (scheme == "blob") {
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    std::string out(scheme);
    out += "://";
    out += hostname();
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
    return out;
  }
  // "file" ends up here too, although it is a special scheme.
  return "null";
}

// URL Standard, #dom-url-protocol
std::string Url::protocol() const {
  std::string out(scheme());
  out.push_back(':');
  return out;
}

// URL Standard, #dom-url-host
std::string Url::host() const {
  if (host_kind_ == HostKind::None) return {};
  std::string out(hostname());
  if (port_) {
    out.push_back(':');
    out += std::to_string(*port_);
  }
  return out;
}

// URL Standard, #dom-url-port
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

// URL Standard, #dom-url-search
std::string Url::search() const {
  const auto q = query();
  // A null and an empty query look the same here, but href keeps the lone "?" of an empty one.
  if (!q || q->empty()) return {};
  std::string out = "?";
  out += *q;
  return out;
}

// URL Standard, #dom-url-hash
std::string Url::hash() const {
  const auto f = fragment();
  if (!f || f->empty()) return {};
  std::string out = "#";
  out += *f;
  return out;
}

bool Url::is_special() const { return is_special_scheme(scheme()); }

}  // namespace tovra::url
