#pragma once

// The basic URL parser (URL Standard, #concept-basic-url-parser) and the
// URL record it fills in, component by component.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "url/host.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace tovra::url::detail {

inline constexpr int kEof = -1;

// URL Standard, #scheme-start-state and the states after it; None stands for
// no state override.
enum class State : std::uint8_t {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
  None,
};

// URL Standard, #concept-url
// The record being parsed, component by component; Url keeps the finished record as its
// serialisation with offsets.
struct UrlRecord {
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised: IPv6 in brackets, IPv4 dotted
  HostKind host_kind_ = HostKind::None;
  std::optional<std::uint16_t> port_;
  // "/seg/seg" for a list path ("" for the empty list), the text itself for an opaque path.
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The bytes that end a plain run in the path state: those to encode and the delimiters.
constexpr CharSet make_path_stop(bool special, bool override_state) {
  CharSet s = make_set(EncodeSet::Path);
  s.add('/');
  if (special) s.add('\\');
  if (!override_state) {
    s.add('?');
    s.add('#');
  }
  return s;
}
constexpr std::array<CharSet, 4> kPathStop = {
    make_path_stop(false, false), make_path_stop(false, true), make_path_stop(true, false),
    make_path_stop(true, true)};

class Parser {
 public:
  // Runs the parser. With a state override, `url` is modified in place; the result is
  // failure, or success (also for the standard's plain "return").
  static Status run(std::string_view raw, const UrlRecord* base, UrlRecord& url,
                    State state_override);
  // The record of a parsed URL, and the URL of a finished record (url.cpp).
  static UrlRecord to_record(const Url& url);
  static Url from_record(UrlRecord&& record);

  // The common shape in one pass: "scheme://host[:port][/path][?query][#fragment]" with a
  // special scheme other than file, a plain ASCII host, and no byte anywhere that the
  // general parser would strip, percent-encode or treat specially (no userinfo, no
  // backslash, no dot segment). Such an input is its own serialisation, so every
  // component is a slice of it. Returns false, leaving `url` untouched, for anything
  // else; the caller then runs the general parser, which gives the same result for the
  // inputs accepted here (url_parser_plain.cpp).
  static bool parse_plain(std::string_view in, Url& url);

 private:
  Parser(std::string_view input, const UrlRecord* base, UrlRecord& url, State override_state)
      : input_(input), base_(base), url_(url), override_(override_state) {}

  Status parse();
  int at(std::ptrdiff_t i) const {
    return (i >= 0 && static_cast<std::size_t>(i) < input_.size())
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : kEof;
  }
  std::string_view from_pointer() const {
    const auto p = static_cast<std::size_t>(pointer_);
    return p <= input_.size() ? input_.substr(p) : std::string_view();
  }
  bool has_override() const { return override_ != State::None; }
  bool special() const { return special_; }
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = is_special_scheme(url_.scheme_);
    file_ = url_.scheme_ == "file";
  }
  // Length of the run of bytes from `from` that `stop` does not end and that need no
  // percent-encoding in `set`: such runs are copied in one go.
  template <typename Stop>
  std::size_t plain_run(std::size_t from, const CharSet& set, Stop stop) const {
    std::size_t i = from;
    while (i < input_.size()) {
      const auto ch = static_cast<unsigned char>(input_[i]);
      if (stop(ch) || set.has(ch)) break;
      ++i;
    }
    return i - from;
  }
  std::size_t path_size() const {
    std::size_t n = 0;
    for (char ch : url_.path_) n += ch == '/';
    return n;
  }
  // URL Standard, #shorten-a-urls-path
  void shorten_path();
  void append_segment(std::string_view seg) {
    if (seg.size() > 64) url_.path_.reserve(url_.path_.size() + seg.size() + 1);
    url_.path_.push_back('/');
    url_.path_.append(seg);
  }
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.host_kind_ = base_->host_kind_;
    url_.port_ = base_->port_;
  }
  void set_host(Host h) {
    url_.host_ = std::move(h.serialized);
    url_.host_kind_ = h.kind;
  }

  std::string_view input_;
  const UrlRecord* base_;
  UrlRecord& url_;
  State override_;
  bool special_ = false;
  bool file_ = false;
  State state_ = State::SchemeStart;
  std::ptrdiff_t pointer_ = 0;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace tovra::url::detail
