/*
 * Runs the URL parser as a state machine that reads the input byte by byte and writes straight
 * into a UrlRecord. Parser::run first cleans the input, then sets up a Parser on it and calls
 * parse, which loops over one switch until the end of input has been handled. States share
 * pointer_, buffer_ and a few flags, so a state has to leave buffer_ as the next one expects it,
 * in nearly all cases empty. A state override starts the machine in the middle on an existing
 * record, to change one component, and many branches return early for it.
 */
#include "url/url_parser.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "url/code_points.h"

namespace tovra::url::detail {

namespace {

// URL Standard, #windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  // Accepts both "C:" and "C|". The path state later rewrites the "|" form, so stored paths are
  // tested with the stricter check below.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
// URL Standard, #normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// URL Standard, #start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  // A drive letter counts only if the segment ends right after it: "C:/x" and "C|" match, "C:x"
  // does not.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// URL Standard, #single-dot-path-segment
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
// URL Standard, #double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  // Segments are compared before any percent-decoding, so the encoded spellings have to be listed.
  // The comparison ignores case, which lets "%2E" match as well.
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

}  // namespace

// Drops the last segment by cutting at the last slash: "/a/b" becomes "/a", "/a" becomes "", and
// "" stays as it is. In a file URL a lone "/C:" is kept, so ".." can't climb above the drive. The
// path_size() test has to come before substr(1), which would throw on an empty path.
void Parser::shorten_path() {
  if (file_ && path_size() == 1 &&
      is_normalized_windows_drive_letter(std::string_view(url_.path_).substr(1)))
    return;
  const auto slash = url_.path_.rfind('/');
  if (slash != std::string::npos) url_.path_.erase(slash);
}

// URL Standard, #concept-basic-url-parser
Status Parser::run(std::string_view raw, const UrlRecord* base, UrlRecord& url,
                   State state_override) {
  // Owns the cleaned copy when one is needed. The parser only holds a view of it, so it must live
  // until parse() has returned.
  std::string storage;
  std::string_view input = raw;
  // Only a whole URL loses its outer spaces and control bytes. With an override, a leading or
  // trailing space is part of the component's value.
  if (state_override == State::None) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, and would
    // be stripped as if they were control bytes.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
      input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
      input.remove_suffix(1);
  }
  // An empty view may have a null data pointer, which memchr must not be given, hence the
  // emptiness test first.
  const bool has_tab_or_newline =
      !input.empty() && (std::memchr(input.data(), '\t', input.size()) ||
                         std::memchr(input.data(), '\n', input.size()) ||
                         std::memchr(input.data(), '\r', input.size()));
  // Tabs and line breaks go wherever they stand, with an override too, so "ht\ntp:" reads as
  // "http:". Inputs without them skip the copy.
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
  // Both flags mirror url.scheme_. An override starts past the scheme states, so they have to be
  // taken from the existing record here; later changes go through set_scheme, which keeps them in
  // step.
  p.special_ = is_special_scheme(url.scheme_);
  p.file_ = url.scheme_ == "file";
  if (state_override != State::None) p.state_ = state_override;
  return p.parse();
}

// Each turn handles the byte at pointer_ in the current state, then moves on by one. A state that
// does "--pointer_" hands the same byte to the next state. The end of input gets a turn of its own
// as kEof, which is where the last states flush buffer_. Changes go directly into url_, so a
// failure can leave the record partly updated; a caller that needs the old value must keep a copy.
Status Parser::parse() {
  for (;; ++pointer_) {
    const int c = at(pointer_);
    switch (state_) {
      // URL Standard, #scheme-start-state
      case State::SchemeStart:
        // Without an override, a first byte that is no letter just means the input has no scheme
        // and may be relative to the base.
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

      // URL Standard, #scheme-state
      case State::Scheme:
        if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(to_lower(static_cast<char>(c)));
          // Takes the rest of the scheme in one turn, stopping on its last byte so that the loop's
          // step lands on what follows. For "http:", pointer_ ends on "p" and the next turn sees
          // ":".
          while (true) {
            const int d = at(pointer_ + 1);
            if (!(is_ascii_alnum(d) || d == '+' || d == '-' || d == '.')) break;
            buffer_.push_back(to_lower(static_cast<char>(d)));
            ++pointer_;
          }
        } else if (c == ':') {
          if (has_override()) {
            const bool buffer_special = is_special_scheme(buffer_);
            // These three returns report success but leave the record alone: a scheme may not
            // change between special and non-special, become "file" while there are credentials or
            // a port, or leave "file" while the host is empty.
            if (special() != buffer_special) return {};
            if ((!url_.username_.empty() || !url_.password_.empty() || url_.port_) &&
                buffer_ == "file")
              return {};
            if (file_ && url_.host_kind_ == HostKind::Empty) return {};
          }
          set_scheme(buffer_);
          if (has_override()) {
            // A port that was explicit under the old scheme may be the default of the new one:
            // port 443 is dropped when "http" turns into "https".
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
          // What looked like a scheme had no ":" after it, as in "abc/d". Everything is read again
          // from the start as a relative reference; -1 becomes 0 with the loop's step.
          buffer_.clear();
          state_ = State::NoScheme;
          pointer_ = -1;
        } else {
          return fail("URL scheme is invalid");
        }
        break;

      // URL Standard, #no-scheme-state
      case State::NoScheme:
        // An opaque base path has no segments to resolve against, so the only reference it accepts
        // is a fragment.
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

      // URL Standard, #special-relative-or-authority-state
      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(pointer_ + 1) == '/') {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::Relative;
          --pointer_;
        }
        break;

      // URL Standard, #path-or-authority-state
      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;

      // URL Standard, #relative-state
      case State::Relative:
        // base_ is not null when this state is reached from another one: NoScheme has checked it,
        // and so has the branch leading to SpecialRelativeOrAuthority.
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
            // A new path replaces the last segment of the base and drops its query: "c" against
            // "/a/b?q" gives "/a/c". At the end of input none of this runs, so an empty reference
            // keeps the base's path and query.
            url_.query_.reset();
            shorten_path();
            state_ = State::Path;
            --pointer_;
          }
        }
        break;

      // URL Standard, #relative-slash-state
      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          // Only the authority is inherited. The path stays empty and is built from the input
          // alone, so "/x" against "/a/b" gives "/x".
          copy_authority_from_base();
          state_ = State::Path;
          --pointer_;
        }
        break;

      // URL Standard, #special-authority-slashes-state
      case State::SpecialAuthoritySlashes:
        if (c == '/' && at(pointer_ + 1) == '/') {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          --pointer_;
        }
        break;

      // URL Standard, #special-authority-ignore-slashes-state
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --pointer_;
        }
        break;

      // URL Standard, #authority-state
      case State::Authority:
        if (c == '@') {
          // A second "@" shows that the first belonged to the credentials, so it is put back in
          // encoded form. In "a@b@h" the username becomes "a" and then "a%40b", and the host is
          // "h".
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char ch : buffer_) {
            // Only the first ":" separates username from password; later ones are password text.
            // The flag outlives this turn, so text after a further "@" still goes to the password.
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

      // URL Standard, #host-state
      case State::Host:
      case State::Hostname:
        // File hosts have their own rules, so an override on a file URL is sent there before any
        // byte is consumed.
        if (has_override() && file_) {
          --pointer_;
          // Between brackets a ":" belongs to an IPv6 address, so in "[::1]:80" only the last one
          // starts the port.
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
          // Emptying the host would leave credentials or a port with nothing to attach to, so the
          // change is ignored and reported as success.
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
          // The flag has to be set one bracket at a time. That is why the run below stops at
          // brackets, and at ":" too, and leaves them to another turn.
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

      // URL Standard, #port-state
      case State::Port:
        if (is_ascii_digit(c)) {
          buffer_.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') ||
                   has_override()) {
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked after each digit, so the value never gets beyond 655359 and a long run of
              // digits can't wrap around. Leading zeros do no harm.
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

      // URL Standard, #file-state
      case State::File:
        // Input without a scheme also gets here through NoScheme, so the scheme has to be set. The
        // host starts as an empty string rather than absent.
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
            // A drive letter in the input replaces the base path altogether; otherwise only the
            // last segment goes. Against "/C:/a/b", "x" gives "/C:/a/x" but "D:/x" gives "/D:/x".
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

      // URL Standard, #file-slash-state
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            url_.host_kind_ = base_->host_kind_;
            // A path starting with a slash still stays on the base's drive: "/y" against "/C:/x"
            // gives "/C:/y". Here second is 3, so first is the two bytes "C:".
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

      // URL Standard, #file-host-state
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
            // For file URLs "localhost" means the same as no host, so both are stored as the empty
            // host.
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

      // URL Standard, #path-start-state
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

      // URL Standard, #path-state
      case State::Path:
        if (c == kEof || c == '/' || (special() && c == '\\') ||
            (!has_override() && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special() && c == '\\');
          // A dot segment in last place still leaves a trailing slash: "/a/b/.." is cut to "/a"
          // and then becomes "/a/". Followed by a slash it adds nothing, as the next segment
          // brings its own.
          if (is_double_dot_segment(buffer_)) {
            shorten_path();
            if (!slash) append_segment("");
          } else if (is_single_dot_segment(buffer_) && !slash) {
            append_segment("");
          } else if (!is_single_dot_segment(buffer_)) {
            // Every segment starts with "/", so an empty path_ means this is the first one. Only
            // there is "C|" a drive, and it is stored as "C:".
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
          // With an override these two bytes never get into this branch; they are treated as path
          // data below.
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
          // The index follows the order of kPathStop: 2 for special, plus 1 for an override. That
          // set already contains the delimiters, so the extra stop test has nothing to add.
          const std::size_t run =
              plain_run(from, kPathStop[(special() ? 2u : 0u) + (has_override() ? 1u : 0u)],
                        [](unsigned char) { return false; });
          if (run > 64) buffer_.reserve(buffer_.size() + run + 16);
          buffer_.append(input_.substr(from, run));
          pointer_ += static_cast<std::ptrdiff_t>(run);
        }
        break;

      // URL Standard, #cannot-be-a-base-url-path-state
      case State::OpaquePath:
        if (c == '?') {
          url_.query_ = std::string();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (c == ' ') {
          // Only the space right before the query or fragment is encoded: "a  ?x" gives "a %20?x".
          // Left raw, it would end the path, and run() would strip it if the URL were parsed again
          // without its query.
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

      // URL Standard, #query-state
      case State::Query:
        if ((!has_override() && c == '#') || c == kEof) {
          // The text is added to a query that already exists, so a caller that overrides this
          // state to replace the query has to empty it first.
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
          // With an override "#" is ordinary data and the whole input is taken. Otherwise find may
          // return npos, which min turns into the input size. pointer_ then stops one short, so
          // the next turn sees "#" or the end and does the encoding above.
          const auto end =
              has_override() ? input_.size() : std::min(input_.find('#', from), input_.size());
          buffer_.append(input_.substr(from, end - from));
          pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      // URL Standard, #fragment-state
      case State::Fragment:
        if (c != kEof) {
          if (!url_.fragment_) url_.fragment_ = std::string();
          // The first byte may need encoding, so it goes through append_encoded; the plain bytes
          // after it are then copied as one run. Each byte that needs encoding starts a new turn.
          append_encoded(*url_.fragment_, static_cast<unsigned char>(c),
                         set_of(EncodeSet::Fragment));
          const auto from = static_cast<std::size_t>(pointer_) + 1;
          const std::size_t run =
              plain_run(from, set_of(EncodeSet::Fragment), [](unsigned char) { return false; });
          url_.fragment_->append(input_.substr(from, run));
          pointer_ += static_cast<std::ptrdiff_t>(run);
        }
        break;

      // None only marks the absence of an override, and no state switches to it.
      case State::None:
        return fail("URL parser reached an impossible state");
    }
    // The loop ends when the pointer is on the end of input after a state has run;
    // states that step back make the loop go on.
    if (pointer_ >= 0 && static_cast<std::size_t>(pointer_) >= input_.size()) break;
  }
  return {};
}

}  // namespace tovra::url::detail
