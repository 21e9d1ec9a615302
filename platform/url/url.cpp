#include "url/url.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/utf8.h"

namespace tovra::url {

namespace {

constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_alnum(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// A byte table per set: one load per byte. Bytes >= 0x80 are in every set.
struct CharSet {
  std::array<bool, 256> in{};
  constexpr void add(unsigned char c) { in[c] = true; }
  constexpr bool has(unsigned char c) const { return in[c]; }
};

constexpr CharSet make_set(EncodeSet which) {
  CharSet s;
  for (unsigned c = 0; c < 0x20; ++c) s.add(static_cast<unsigned char>(c));
  for (unsigned c = 0x7F; c < 0x100; ++c) s.add(static_cast<unsigned char>(c));
  auto add_all = [&s](std::string_view chars) {
    for (char ch : chars) s.add(static_cast<unsigned char>(ch));
  };
  switch (which) {
    case EncodeSet::C0Control:
      break;
    case EncodeSet::Fragment:
      add_all(" \"<>`");
      break;
    case EncodeSet::Query:
      add_all(" \"#<>");
      break;
    case EncodeSet::SpecialQuery:
      add_all(" \"#<>'");
      break;
    case EncodeSet::Path:
      add_all(" \"#<>?^`{}");
      break;
    case EncodeSet::Userinfo:
      add_all(" \"#<>?^`{}/:;=@[\\]|");
      break;
    case EncodeSet::Component:
      add_all(" \"#<>?^`{}/:;=@[\\]|$%&+,");
      break;
    case EncodeSet::FormUrlencoded:
      add_all(" \"#<>?^`{}/:;=@[\\]|$%&+,!'()~");
      break;
  }
  return s;
}

constexpr std::array<CharSet, 8> kSets = {
    make_set(EncodeSet::C0Control), make_set(EncodeSet::Fragment),
    make_set(EncodeSet::Query),     make_set(EncodeSet::SpecialQuery),
    make_set(EncodeSet::Path),      make_set(EncodeSet::Userinfo),
    make_set(EncodeSet::Component), make_set(EncodeSet::FormUrlencoded)};

const CharSet& set_of(EncodeSet s) { return kSets[static_cast<std::size_t>(s)]; }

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

void append_encoded(std::string& out, unsigned char c, const CharSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (set.has(c)) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

void append_encoded(std::string& out, std::string_view in, const CharSet& set) {
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t j = i;
    while (j < in.size() && !set.has(static_cast<unsigned char>(in[j]))) ++j;
    out.append(in.substr(i, j - i));
    if (j == in.size()) break;
    append_encoded(out, static_cast<unsigned char>(in[j]), set);
    i = j + 1;
  }
}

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

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

// ---- hosts --------------------------------------------------------------------------

// IPv4 number parser: a value, or nothing on failure. Values beyond 2^32 saturate,
// which is enough to fail the range checks of the caller.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    int d = 0;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      d = hex_value(c);
    } else if (radix == 10) {
      if (!is_ascii_digit(c)) return std::nullopt;
      d = c - '0';
    } else {
      if (c < '0' || c > '7') return std::nullopt;
      d = c - '0';
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  if (input.empty()) return false;
  if (input.back() == '.') input.remove_suffix(1);
  const auto dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const auto dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return std::nullopt;
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t a) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((a >> (8 * i)) & 0xFF);
    if (i) out.push_back('.');
  }
  return out;
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto c = [&](std::size_t at) -> int {
    return at < input.size() ? static_cast<unsigned char>(input[at]) : kEof;
  };
  if (c(p) == ':') {
    if (c(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (c(p) != kEof) {
    if (piece_index == 8) return std::nullopt;
    if (c(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex(c(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(c(p))));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece_index > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (c(p) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(c(p))) return std::nullopt;
        while (is_ascii_digit(c(p))) {
          const auto number = static_cast<unsigned>(c(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c(p) == ':') {
      ++p;
      if (c(p) == kEof) return std::nullopt;
    } else if (c(p) != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::optional<std::size_t> compress;
  std::size_t best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress && *compress == i) {
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nib = (v >> shift) & 15;
      if (nib || started || shift == 0) {
        out.push_back(kHex[nib]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

struct Host {
  std::string serialized;
  HostKind kind = HostKind::Domain;
};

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

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::string percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  append_encoded(out, input, set_of(set));
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() + 0 && is_ascii_hex(input[i + 1]) &&
        is_ascii_hex(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

Result<std::string> domain_to_ascii(std::string_view domain) {
  // Plain ASCII names without "xn--" labels only need lower-casing. Everything else
  // needs UTS #46 processing, which is not carried here: such names are refused.
  std::string out;
  out.reserve(domain.size());
  for (char ch : domain) {
    if (static_cast<unsigned char>(ch) >= 0x80)
      return fail("URL host needs IDNA processing, which is not supported");
    out.push_back(to_lower(ch));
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

bool Url::is_special() const { return is_special_scheme(scheme()); }

// ---- the basic URL parser -----------------------------------------------------------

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

class Parser {
 public:
  // Runs the parser. With a state override, `url` is modified in place; the result is
  // failure, or success (also for the standard's plain "return").
  static Status run(std::string_view raw, const UrlRecord* base, UrlRecord& url,
                    State state_override);
  // The record of a parsed URL, and the URL of a finished record.
  static UrlRecord to_record(const Url& url);
  static Url from_record(UrlRecord&& record);

  // The common shape in one pass: "scheme://host[:port][/path][?query][#fragment]" with a
  // special scheme other than file, a plain ASCII host, and no byte anywhere that the
  // general parser would strip, percent-encode or treat specially (no userinfo, no
  // backslash, no dot segment). Such an input is its own serialisation, so every
  // component is a slice of it. Returns false, leaving `url` untouched, for anything
  // else; the caller then runs the general parser, which gives the same result for the
  // inputs accepted here.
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
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? input_.substr(next) : std::string_view();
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
  void shorten_path() {
    if (file_ && path_size() == 1 &&
        is_normalized_windows_drive_letter(std::string_view(url_.path_).substr(1)))
      return;
    const auto slash = url_.path_.rfind('/');
    if (slash != std::string::npos) url_.path_.erase(slash);
  }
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

Status Parser::run(std::string_view raw, const UrlRecord* base, UrlRecord& url,
                   State state_override) {
  std::string storage;
  std::string_view input = raw;
  if (state_override == State::None) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
      input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
      input.remove_suffix(1);
  }
  const bool has_tab_or_newline =
      !input.empty() && (std::memchr(input.data(), '\t', input.size()) ||
                         std::memchr(input.data(), '\n', input.size()) ||
                         std::memchr(input.data(), '\r', input.size()));
  if (has_tab_or_newline) {
    storage.reserve(input.size());
    for (char ch : input)
      if (ch != '\t' && ch != '\n' && ch != '\r') storage.push_back(ch);
    input = storage;
  }
  // The input as a scalar value string: ill-formed UTF-8 becomes U+FFFD.
  if (utf8_valid_prefix(input) != input.size()) {
    storage = utf8_lossy(input);
    input = storage;
  }
  Parser p(input, base, url, state_override);
  p.special_ = is_special_scheme(url.scheme_);
  p.file_ = url.scheme_ == "file";
  if (state_override != State::None) p.state_ = state_override;
  return p.parse();
}

Status Parser::parse() {
  for (;; ++pointer_) {
    const int c = at(pointer_);
    switch (state_) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer_.push_back(to_lower(static_cast<char>(c)));
          state_ = State::Scheme;
        } else if (!has_override()) {
          state_ = State::NoScheme;
          --pointer_;
        } else {
          return fail("URL scheme is invalid");
        }
        break;

      case State::Scheme:
        if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(to_lower(static_cast<char>(c)));
          while (true) {
            const int d = at(pointer_ + 1);
            if (!(is_ascii_alnum(d) || d == '+' || d == '-' || d == '.')) break;
            buffer_.push_back(to_lower(static_cast<char>(d)));
            ++pointer_;
          }
        } else if (c == ':') {
          if (has_override()) {
            const bool buffer_special = is_special_scheme(buffer_);
            if (special() != buffer_special) return {};
            if ((!url_.username_.empty() || !url_.password_.empty() || url_.port_) &&
                buffer_ == "file")
              return {};
            if (file_ && url_.host_kind_ == HostKind::Empty) return {};
          }
          set_scheme(buffer_);
          if (has_override()) {
            if (url_.port_ && url_.port_ == default_port(url_.scheme_)) url_.port_.reset();
            return {};
          }
          buffer_.clear();
          if (file_) {
            state_ = State::File;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (at(pointer_ + 1) == '/') {
            state_ = State::PathOrAuthority;
            ++pointer_;
          } else {
            url_.path_.clear();
            url_.opaque_path_ = true;
            state_ = State::OpaquePath;
          }
        } else if (!has_override()) {
          buffer_.clear();
          state_ = State::NoScheme;
          pointer_ = -1;
        } else {
          return fail("URL scheme is invalid");
        }
        break;

      case State::NoScheme:
        if (!base_ || (base_->opaque_path_ && c != '#')) {
          return fail("URL is relative and has no usable base");
        } else if (base_->opaque_path_ && c == '#') {
          set_scheme(base_->scheme_);
          url_.path_ = base_->path_;
          url_.opaque_path_ = true;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (base_->scheme_ != "file") {
          state_ = State::Relative;
          --pointer_;
        } else {
          state_ = State::File;
          --pointer_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(pointer_ + 1) == '/') {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::Relative;
          --pointer_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::Relative:
        set_scheme(base_->scheme_);
        if (c == '/' || (special() && c == '\\')) {
          state_ = State::RelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state_ = State::Path;
            --pointer_;
          }
        }
        break;

      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          copy_authority_from_base();
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && at(pointer_ + 1) == '/') {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          --pointer_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --pointer_;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char ch : buffer_) {
            if (ch == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_encoded(password_token_seen_ ? url_.password_ : url_.username_,
                           static_cast<unsigned char>(ch), set_of(EncodeSet::Userinfo));
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return fail("URL has credentials but no host");
          pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          // Copy the run up to the next "@" or end of the authority in one go.
          const auto from = static_cast<std::size_t>(pointer_);
          std::size_t end = from + 1;
          const bool sp = special();
          while (end < input_.size()) {
            const char ch = input_[end];
            if (ch == '@' || ch == '/' || ch == '?' || ch == '#' || (sp && ch == '\\')) break;
            ++end;
          }
          buffer_.append(input_.substr(from, end - from));
          pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::Host:
      case State::Hostname:
        if (has_override() && file_) {
          --pointer_;
          state_ = State::FileHost;
        } else if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return fail("URL host is missing");
          if (override_ == State::Hostname) return fail("URL hostname contains a port");
          auto host = parse_host(buffer_, !special());
          if (!host) return Failure{host.error()};
          set_host(std::move(*host));
          buffer_.clear();
          state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --pointer_;
          if (special() && buffer_.empty()) return fail("URL host is missing");
          if (has_override() && buffer_.empty() &&
              (!url_.username_.empty() || !url_.password_.empty() || url_.port_))
            return {};
          auto host = parse_host(buffer_, !special());
          if (!host) return Failure{host.error()};
          set_host(std::move(*host));
          buffer_.clear();
          state_ = State::PathStart;
          if (has_override()) return {};
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_.push_back(static_cast<char>(c));
          // Plain host characters up to the next one that matters, in one go.
          const auto from = static_cast<std::size_t>(pointer_) + 1;
          std::size_t end = from;
          const bool sp = special();
          while (end < input_.size()) {
            const char ch = input_[end];
            if (ch == ':' || ch == '[' || ch == ']' || ch == '/' || ch == '?' || ch == '#' ||
                (sp && ch == '\\'))
              break;
            ++end;
          }
          buffer_.append(input_.substr(from, end - from));
          pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer_.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') ||
                   has_override()) {
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return fail("URL port is out of range");
            }
            const auto p16 = static_cast<std::uint16_t>(port);
            if (default_port(url_.scheme_) == p16) {
              url_.port_.reset();
            } else {
              url_.port_ = p16;
            }
            buffer_.clear();
            if (has_override()) return {};
          }
          if (has_override()) return fail("URL port is invalid");
          state_ = State::PathStart;
          --pointer_;
        } else {
          return fail("URL port is invalid");
        }
        break;

      case State::File:
        set_scheme("file");
        url_.host_ = std::string();
        url_.host_kind_ = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.host_kind_ = base_->host_kind_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state_ = State::Path;
            --pointer_;
          }
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            url_.host_kind_ = base_->host_kind_;
            if (!starts_with_windows_drive_letter(from_pointer())) {
              const std::string_view bp = base_->path_;
              const auto second = bp.find('/', 1);
              const std::string_view first =
                  bp.empty()
                      ? bp
                      : bp.substr(1, second == std::string_view::npos ? std::string_view::npos
                                                                      : second - 1);
              if (!bp.empty() && is_normalized_windows_drive_letter(first)) append_segment(first);
            }
          }
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (!has_override() && is_windows_drive_letter(buffer_)) {
            state_ = State::Path;
          } else if (buffer_.empty()) {
            url_.host_ = std::string();
            url_.host_kind_ = HostKind::Empty;
            if (has_override()) return {};
            state_ = State::PathStart;
          } else {
            auto host = parse_host(buffer_, !special());
            if (!host) return Failure{host.error()};
            if (host->serialized == "localhost") {
              host->serialized.clear();
              host->kind = HostKind::Empty;
            }
            set_host(std::move(*host));
            if (has_override()) return {};
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (!has_override() && c == '?') {
          url_.query_ = std::string();
          state_ = State::Query;
        } else if (!has_override() && c == '#') {
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --pointer_;
        } else if (has_override() && !url_.host_) {
          append_segment("");
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special() && c == '\\') ||
            (!has_override() && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special() && c == '\\');
          if (is_double_dot_segment(buffer_)) {
            shorten_path();
            if (!slash) append_segment("");
          } else if (is_single_dot_segment(buffer_) && !slash) {
            append_segment("");
          } else if (!is_single_dot_segment(buffer_)) {
            if (file_ && url_.path_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
            if (url_.path_.empty() && buffer_.size() > 64) {
              // A long first segment becomes the path without another copy.
              buffer_.insert(buffer_.begin(), '/');
              url_.path_.swap(buffer_);
            } else {
              append_segment(buffer_);
            }
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_ = std::string();
            state_ = State::Query;
          }
          if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          }
        } else {
          append_encoded(buffer_, static_cast<unsigned char>(c), set_of(EncodeSet::Path));
          const auto from = static_cast<std::size_t>(pointer_) + 1;
          const std::size_t run =
              plain_run(from, kPathStop[(special() ? 2u : 0u) + (has_override() ? 1u : 0u)],
                        [](unsigned char) { return false; });
          if (run > 64) buffer_.reserve(buffer_.size() + run + 16);
          buffer_.append(input_.substr(from, run));
          pointer_ += static_cast<std::ptrdiff_t>(run);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url_.query_ = std::string();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (c == ' ') {
          const int next = at(pointer_ + 1);
          if (next == '?' || next == '#') {
            url_.path_ += "%20";
          } else {
            url_.path_.push_back(' ');
          }
        } else if (c != kEof) {
          append_encoded(url_.path_, static_cast<unsigned char>(c), set_of(EncodeSet::C0Control));
        }
        break;

      case State::Query:
        if ((!has_override() && c == '#') || c == kEof) {
          if (!url_.query_) url_.query_ = std::string();
          url_.query_->reserve(url_.query_->size() + buffer_.size());
          append_encoded(*url_.query_, buffer_,
                         set_of(special() ? EncodeSet::SpecialQuery : EncodeSet::Query));
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          }
        } else if (c != kEof) {
          // Everything up to the fragment (or the end) belongs to the query.
          const auto from = static_cast<std::size_t>(pointer_);
          const auto end =
              has_override() ? input_.size() : std::min(input_.find('#', from), input_.size());
          buffer_.append(input_.substr(from, end - from));
          pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          if (!url_.fragment_) url_.fragment_ = std::string();
          append_encoded(*url_.fragment_, static_cast<unsigned char>(c),
                         set_of(EncodeSet::Fragment));
          const auto from = static_cast<std::size_t>(pointer_) + 1;
          const std::size_t run =
              plain_run(from, set_of(EncodeSet::Fragment), [](unsigned char) { return false; });
          url_.fragment_->append(input_.substr(from, run));
          pointer_ += static_cast<std::ptrdiff_t>(run);
        }
        break;

      case State::None:
        return fail("URL parser reached an impossible state");
    }
    // The loop ends when the pointer is on the end of input after a state has run;
    // states that step back make the loop go on.
    if (pointer_ >= 0 && static_cast<std::size_t>(pointer_) >= input_.size()) break;
  }
  return {};
}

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

UrlRecord Parser::to_record(const Url& url) {
  UrlRecord r;
  r.scheme_ = std::string(url.scheme());
  r.username_ = std::string(url.username());
  r.password_ = std::string(url.password());
  if (url.host_kind_ != HostKind::None) r.host_ = std::string(url.hostname());
  r.host_kind_ = url.host_kind_;
  r.port_ = url.port_;
  r.path_ = std::string(url.pathname());
  r.opaque_path_ = url.opaque_path_;
  if (auto q = url.query()) r.query_ = std::string(*q);
  if (auto f = url.fragment()) r.fragment_ = std::string(*f);
  return r;
}

Url Parser::from_record(UrlRecord&& r) {
  Url url;
  // The serialisation as a list of pieces; each offset is the sum of the sizes before it.
  constexpr auto kNone = static_cast<std::size_t>(-1);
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
  url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ =
      url.host_begin_ = url.host_end_ = at;
  std::string port_text;
  if (r.host_) {
    put("//");
    url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = at;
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
    big_len = big->size();
    std::size_t big_at = 0;
    for (std::size_t k = 0; k < big_piece; ++k) big_at += pieces[k].size();
    out = std::move(*big);
    out.resize(at);
    std::memmove(out.data() + big_at, out.data(), big_len);
  } else {
    big_piece = kNone;
    out.resize(at);
  }
  char* w = out.data();
  for (std::size_t k = 0; k < count; ++k) {
    if (k == big_piece) {
      w += big_len;
      continue;
    }
    if (!pieces[k].empty()) std::memcpy(w, pieces[k].data(), pieces[k].size());
    w += pieces[k].size();
  }
  return url;
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  if (base == nullptr) {
    // Built in place: the record is not moved again on the way out.
    Result<Url> plain{Url()};
    if (Parser::parse_plain(input, plain.value())) return plain;
  }
  std::optional<UrlRecord> base_record;
  if (base) base_record = Parser::to_record(*base);
  UrlRecord record;
  auto status = Parser::run(input, base_record ? &*base_record : nullptr, record, State::None);
  if (!status) return Failure{status.error()};
  return Parser::from_record(std::move(record));
}

// ---- getters ------------------------------------------------------------------------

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
  return "null";
}

std::string Url::protocol() const {
  std::string out(scheme());
  out.push_back(':');
  return out;
}

std::string Url::host() const {
  if (host_kind_ == HostKind::None) return {};
  std::string out(hostname());
  if (port_) {
    out.push_back(':');
    out += std::to_string(*port_);
  }
  return out;
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::search() const {
  const auto q = query();
  if (!q || q->empty()) return {};
  std::string out = "?";
  out += *q;
  return out;
}

std::string Url::hash() const {
  const auto f = fragment();
  if (!f || f->empty()) return {};
  std::string out = "#";
  out += *f;
  return out;
}

// ---- component canonicalisation for URL Pattern -------------------------------------

namespace {
UrlRecord dummy_url() {
  UrlRecord r;
  r.scheme_ = "https";
  r.host_ = "dummy.invalid";
  r.host_kind_ = HostKind::Domain;
  r.path_ = "/";
  return r;
}
}  // namespace

namespace canon {

Result<std::string> protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = Url::parse(std::string(value) + "://dummy.invalid/");
  if (!parsed) return fail("invalid protocol \"" + std::string(value) + "\"");
  return std::string(parsed->scheme());
}

// As for the other components, ill-formed UTF-8 becomes U+FFFD before it is encoded, so
// a pattern's username matches the one the URL parser makes of the same bytes.
Result<std::string> username(std::string_view value) {
  if (value.empty()) return std::string();
  return percent_encode(utf8_lossy(value), EncodeSet::Userinfo);
}

Result<std::string> password(std::string_view value) {
  if (value.empty()) return std::string();
  return percent_encode(utf8_lossy(value), EncodeSet::Userinfo);
}

}  // namespace canon

// Entry points that need the parser's internals.
class CanonAccess {
 public:
  static Result<std::string> hostname(std::string_view value) {
    if (value.empty()) return std::string();
    UrlRecord url = dummy_url();
    auto st = Parser::run(value, nullptr, url, State::Hostname);
    if (!st) return fail("invalid hostname \"" + std::string(value) + "\"");
    return url.host_.value_or(std::string());
  }
  static Result<std::string> port(std::string_view value, std::string_view protocol) {
    if (value.empty()) return std::string();
    UrlRecord url = dummy_url();
    url.scheme_ = std::string(protocol);
    auto st = Parser::run(value, nullptr, url, State::Port);
    if (!st) return fail("invalid port \"" + std::string(value) + "\"");
    return url.port_ ? std::to_string(*url.port_) : std::string();
  }
  static Result<std::string> pathname(std::string_view value) {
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
  static Result<std::string> opaque_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    UrlRecord url = dummy_url();
    url.path_.clear();
    url.opaque_path_ = true;
    auto st = Parser::run(value, nullptr, url, State::OpaquePath);
    if (!st) return fail("invalid pathname \"" + std::string(value) + "\"");
    return url.path_;
  }
  static Result<std::string> search(std::string_view value) {
    if (value.empty()) return std::string();
    UrlRecord url = dummy_url();
    url.query_ = std::string();
    auto st = Parser::run(value, nullptr, url, State::Query);
    if (!st) return fail("invalid search \"" + std::string(value) + "\"");
    return url.query_.value_or(std::string());
  }
  static Result<std::string> hash(std::string_view value) {
    if (value.empty()) return std::string();
    UrlRecord url = dummy_url();
    url.fragment_ = std::string();
    auto st = Parser::run(value, nullptr, url, State::Fragment);
    if (!st) return fail("invalid hash \"" + std::string(value) + "\"");
    return url.fragment_.value_or(std::string());
  }
};

namespace canon {

Result<std::string> hostname(std::string_view value, std::string_view /*protocol*/) {
  return CanonAccess::hostname(value);
}

Result<std::string> ipv6_hostname(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    if (!is_ascii_hex(ch) && ch != '[' && ch != ']' && ch != ':')
      return fail("invalid IPv6 hostname \"" + std::string(value) + "\"");
    out.push_back(to_lower(ch));
  }
  return out;
}

Result<std::string> port(std::string_view value, std::string_view protocol) {
  return CanonAccess::port(value, protocol);
}
Result<std::string> pathname(std::string_view value) { return CanonAccess::pathname(value); }
Result<std::string> opaque_pathname(std::string_view value) {
  return CanonAccess::opaque_pathname(value);
}
Result<std::string> search(std::string_view value) { return CanonAccess::search(value); }
Result<std::string> hash(std::string_view value) { return CanonAccess::hash(value); }

}  // namespace canon

}  // namespace tovra::url
