#include "url/url_pattern.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "url/pattern_canon.h"

namespace tovra::url {

namespace {

// ---- code points ----------------------------------------------------------------------

// IdentifierStart / IdentifierPart. ASCII exactly; beyond ASCII an approximation that
// takes letters and marks and leaves out the common punctuation, symbol and emoji blocks.
bool is_valid_name_code_point(std::uint32_t cp, bool first) {
  if (cp < 0x80) {
    const bool alpha = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    if (alpha || cp == '$' || cp == '_') return true;
    return !first && cp >= '0' && cp <= '9';
  }
  if (cp == 0x200C || cp == 0x200D) return !first;
  if (cp < 0xC0) return cp == 0xAA || cp == 0xB5 || cp == 0xBA;
  if (cp == 0xD7 || cp == 0xF7) return false;
  if (cp >= 0x2000 && cp <= 0x206F) return false;  // general punctuation
  if (cp >= 0x2190 && cp <= 0x2BFF) return false;  // arrows, mathematical and other symbols
  if (cp >= 0x2E00 && cp <= 0x2E7F) return false;  // supplemental punctuation
  if (cp >= 0x3000 && cp <= 0x3004) return false;  // CJK punctuation
  if (cp >= 0x3008 && cp <= 0x3020) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp >= 0xFE30 && cp <= 0xFE4F) return false;    // CJK compatibility forms
  if (cp >= 0xFF00 && cp <= 0xFF0F) return false;    // fullwidth punctuation
  if (cp >= 0xFFF0 && cp <= 0xFFFF) return false;    // specials
  if (cp >= 0x1F000 && cp <= 0x1FAFF) return false;  // emoji and pictographs
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;    // private use
  return cp <= 0x10FFFF;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ---- tokenizer ----------------------------------------------------------------------

enum class TokenType : std::uint8_t {
  Open,
  Close,
  Regexp,
  Name,
  Char,
  EscapedChar,
  OtherModifier,
  Asterisk,
  End,
  InvalidChar
};

struct Token {
  TokenType type = TokenType::InvalidChar;
  std::size_t index = 0;
  std::string value;
};

enum class TokenizePolicy : std::uint8_t { Strict, Lenient };

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      seek_and_get_next(index_);
      if (cp_ == '*') {
        add_default(TokenType::Asterisk);
        continue;
      }
      if (cp_ == '+' || cp_ == '?') {
        add_default(TokenType::OtherModifier);
        continue;
      }
      if (cp_ == '\\') {
        if (next_ == input_.size()) {
          if (!error(next_, index_)) return failure();
          continue;
        }
        const std::size_t escaped_index = next_;
        get_next();
        add_with_length(TokenType::EscapedChar, next_, escaped_index);
        continue;
      }
      if (cp_ == '{') {
        add_default(TokenType::Open);
        continue;
      }
      if (cp_ == '}') {
        add_default(TokenType::Close);
        continue;
      }
      if (cp_ == ':') {
        std::size_t name_position = next_;
        const std::size_t name_start = name_position;
        while (name_position < input_.size()) {
          seek_and_get_next(name_position);
          if (!is_valid_name_code_point(cp_, name_position == name_start)) break;
          name_position = next_;
        }
        if (name_position <= name_start) {
          if (!error(name_start, index_)) return failure();
          continue;
        }
        add_with_length(TokenType::Name, name_position, name_start);
        continue;
      }
      if (cp_ == '(') {
        int depth = 1;
        std::size_t regexp_position = next_;
        const std::size_t regexp_start = regexp_position;
        bool failed = false;
        while (regexp_position < input_.size()) {
          seek_and_get_next(regexp_position);
          if (cp_ >= 0x80) {
            if (!error(regexp_start, index_)) return failure();
            failed = true;
            break;
          }
          if (regexp_position == regexp_start && cp_ == '?') {
            if (!error(regexp_start, index_)) return failure();
            failed = true;
            break;
          }
          if (cp_ == '\\') {
            if (regexp_position == input_.size() - 1) {
              if (!error(regexp_start, index_)) return failure();
              failed = true;
              break;
            }
            get_next();
            if (cp_ >= 0x80) {
              if (!error(regexp_start, index_)) return failure();
              failed = true;
              break;
            }
            regexp_position = next_;
            continue;
          }
          if (cp_ == ')') {
            --depth;
            if (depth == 0) {
              regexp_position = next_;
              break;
            }
          } else if (cp_ == '(') {
            ++depth;
            if (regexp_position == input_.size() - 1) {
              if (!error(regexp_start, index_)) return failure();
              failed = true;
              break;
            }
            const std::size_t temporary_position = next_;
            get_next();
            if (cp_ != '?') {
              if (!error(regexp_start, index_)) return failure();
              failed = true;
              break;
            }
            next_ = temporary_position;
          }
          regexp_position = next_;
        }
        if (failed) continue;
        if (depth != 0) {
          if (!error(regexp_start, index_)) return failure();
          continue;
        }
        const std::size_t regexp_length = regexp_position - regexp_start - 1;
        if (regexp_length == 0) {
          if (!error(regexp_start, index_)) return failure();
          continue;
        }
        add(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
        continue;
      }
      add_default(TokenType::Char);
    }
    add_with_length(TokenType::End, index_, index_);
    return std::move(tokens_);
  }

 private:
  Failure failure() const {
    return fail("invalid pattern \"" + std::string(input_) + "\": " + error_);
  }
  void get_next() {
    const DecodedCodePoint cp = decode_utf8_at(input_, next_);
    cp_ = cp.value;
    next_ += cp.length;
  }
  void seek_and_get_next(std::size_t index) {
    next_ = index;
    get_next();
  }
  void add(TokenType type, std::size_t next_position, std::size_t value_position,
           std::size_t value_length) {
    tokens_.push_back(
        Token{type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_with_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add(type, next_position, value_position, next_position - value_position);
  }
  void add_default(TokenType type) { add_with_length(type, next_, index_); }
  // Returns false in strict mode (the caller fails), true after adding an invalid-char
  // token in lenient mode.
  bool error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::Strict) {
      error_ = "unexpected character at offset " + std::to_string(index_);
      return false;
    }
    add_with_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_ = 0;
  std::uint32_t cp_ = 0;
  std::string error_;
};

// ---- parts --------------------------------------------------------------------------

enum class PartType : std::uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier : std::uint8_t { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type;
  std::string value;
  Modifier modifier;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string_view delimiter;
  std::string_view prefix;
  bool ignore_case = false;
};

constexpr Options kDefaultOptions{"", "", false};
constexpr Options kHostnameOptions{".", "", false};
constexpr Options kPathnameOptions{"/", "/", false};

using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

constexpr std::string_view kFullWildcardRegexp = ".*";

std::string escape_regexp_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string escape_pattern_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::string_view modifier_string(Modifier m) {
  switch (m) {
    case Modifier::ZeroOrMore:
      return "*";
    case Modifier::Optional:
      return "?";
    case Modifier::OneOrMore:
      return "+";
    case Modifier::None:
      break;
  }
  return "";
}

class PatternParser {
 public:
  PatternParser(EncodingCallback encode, const Options& options)
      : encode_(std::move(encode)),
        segment_wildcard_regexp_(segment_wildcard_regexp(options)),
        options_(options) {}

  Result<std::vector<Part>> run(std::string_view input) {
    auto tokens = Tokenizer(input, TokenizePolicy::Strict).run();
    if (!tokens) return Failure{tokens.error()};
    tokens_ = std::move(*tokens);
    input_ = input;
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : std::string();
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        if (auto st = maybe_add_part_from_pending(); !st) return Failure{st.error()};
        const Token* modifier = try_consume_modifier();
        if (auto st = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !st)
          return Failure{st.error()};
        continue;
      }
      const Token* fixed = char_token;
      if (!fixed) fixed = try_consume(TokenType::EscapedChar);
      if (fixed) {
        pending_fixed_value_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::Open)) {
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::Name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        if (!try_consume(TokenType::Close)) return error("expected \"}\"");
        const Token* modifier = try_consume_modifier();
        if (auto st = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier); !st)
          return Failure{st.error()};
        continue;
      }
      if (auto st = maybe_add_part_from_pending(); !st) return Failure{st.error()};
      if (!try_consume(TokenType::End)) return error("unexpected token");
    }
    return std::move(parts_);
  }

 private:
  Failure error(const std::string& what) const {
    return fail("invalid pattern \"" + std::string(input_) + "\": " + what);
  }
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    if (const Token* t = try_consume(TokenType::OtherModifier)) return t;
    return try_consume(TokenType::Asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = try_consume(TokenType::Regexp);
    if (!name_token && !t) t = try_consume(TokenType::Asterisk);
    return t;
  }
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* t = try_consume(TokenType::Char);
      if (!t) t = try_consume(TokenType::EscapedChar);
      if (!t) break;
      result += t->value;
    }
    return result;
  }
  Status maybe_add_part_from_pending() {
    if (pending_fixed_value_.empty()) return {};
    auto encoded = encode_(pending_fixed_value_);
    if (!encoded) return Failure{encoded.error()};
    pending_fixed_value_.clear();
    parts_.push_back(Part{PartType::FixedText, std::move(*encoded), Modifier::None, "", "", ""});
    return {};
  }
  Status add_part(const std::string& prefix, const Token* name_token,
                  const Token* regexp_or_wildcard, const std::string& suffix,
                  const Token* modifier_token) {
    Modifier modifier = Modifier::None;
    if (modifier_token) {
      if (modifier_token->value == "?")
        modifier = Modifier::Optional;
      else if (modifier_token->value == "*")
        modifier = Modifier::ZeroOrMore;
      else if (modifier_token->value == "+")
        modifier = Modifier::OneOrMore;
    }
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::None) {
      pending_fixed_value_ += prefix;
      return {};
    }
    if (auto st = maybe_add_part_from_pending(); !st) return st;
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return Failure{encoded.error()};
      parts_.push_back(Part{PartType::FixedText, std::move(*encoded), modifier, "", "", ""});
      return {};
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    PartType type = PartType::Regexp;
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    for (const auto& p : parts_)
      if (p.name == name) return error("duplicate group name \"" + name + "\"");
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return Failure{encoded_prefix.error()};
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return Failure{encoded_suffix.error()};
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                          std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return {};
  }

  EncodingCallback encode_;
  std::string segment_wildcard_regexp_;
  const Options& options_;
  std::vector<Token> tokens_;
  std::string_view input_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

std::pair<std::string, std::vector<std::string>> generate_regexp_and_names(
    const std::vector<Part>& parts, const Options& options) {
  std::string result = "^";
  std::vector<std::string> names;
  for (const auto& part : parts) {
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier_string(part.modifier);
      }
      continue;
    }
    names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::SegmentWildcard) {
      regexp_value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::FullWildcard) {
      regexp_value = kFullWildcardRegexp;
    }
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
        result += "(" + regexp_value + ")";
        result += modifier_string(part.modifier);
      } else {
        result += "((?:" + regexp_value + ")";
        result += modifier_string(part.modifier);
        result += ")";
      }
      continue;
    }
    if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
      result += "(?:" + escape_regexp_string(part.prefix) + "(" + regexp_value + ")" +
                escape_regexp_string(part.suffix) + ")";
      result += modifier_string(part.modifier);
      continue;
    }
    // Read as the standard writes it; this runs once per pattern, when it is compiled.
    // NOLINTBEGIN(performance-inefficient-string-concatenation)
    result += "(?:" + escape_regexp_string(part.prefix) + "((?:" + regexp_value +
              ")(?:" + escape_regexp_string(part.suffix) + escape_regexp_string(part.prefix) +
              "(?:" + regexp_value + "))*)" + escape_regexp_string(part.suffix) + ")";
    // NOLINTEND(performance-inefficient-string-concatenation)
    if (part.modifier == Modifier::ZeroOrMore) result += "?";
  }
  result += "$";
  return {std::move(result), std::move(names)};
}

bool first_code_point_is_name_char(std::string_view s) {
  if (s.empty()) return false;
  return is_valid_name_code_point(decode_utf8_at(s, 0).value, false);
}

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}";
      result += modifier_string(part.modifier);
      continue;
    }
    const bool custom_name = !is_ascii_digit(part.name[0]);
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == Modifier::None && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        needs_grouping = first_code_point_is_name_char(next->value);
      } else {
        needs_grouping = is_ascii_digit(next->name[0]);
      }
    }
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::FixedText && !previous->value.empty() &&
        !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::Regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      if (!custom_name &&
          (!previous || previous->type == PartType::FixedText ||
           previous->modifier != Modifier::None || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexp;
        result += ")";
      }
    }
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        first_code_point_is_name_char(part.suffix)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_string(part.modifier);
  }
  return result;
}

bool has_line_terminator(std::string_view s) {
  if (s.empty()) return false;
  if (std::memchr(s.data(), '\n', s.size()) || std::memchr(s.data(), '\r', s.size())) return true;
  // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
  for (const char* p = s.data();
       (p = static_cast<const char*>(
            std::memchr(p, '\xE2', s.size() - static_cast<std::size_t>(p - s.data())))) != nullptr;
       ++p) {
    const std::size_t left = s.size() - static_cast<std::size_t>(p - s.data());
    if (left >= 3 && p[1] == '\x80' && (p[2] == '\xA8' || p[2] == '\xA9')) return true;
    if (left < 3) break;
  }
  return false;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

Result<UrlPattern::Component> compile_component(std::string_view input,
                                                const EncodingCallback& encode,
                                                const Options& options) {
  auto parts = PatternParser(encode, options).run(input);
  if (!parts) return Failure{parts.error()};
  auto [regexp_string, names] = generate_regexp_and_names(*parts, options);
  auto regexp = detail::Regexp::compile(regexp_string, options.ignore_case);
  if (!regexp) {
    return fail("pattern \"" + std::string(input) +
                "\" cannot be compiled: " + regexp.error().message);
  }
  UrlPattern::Component c;
  c.pattern = generate_pattern_string(*parts, options);
  c.names = std::move(names);
  c.regexp = std::move(*regexp);
  c.ignore_case = options.ignore_case;
  for (const auto& p : *parts) c.has_regexp_groups |= p.type == PartType::Regexp;
  // Fast paths for the shapes that the access policy uses; both give exactly what the
  // compiled expression would, without running it.
  std::size_t wildcards = 0;
  bool simple = true;
  for (const auto& p : *parts) {
    if (p.modifier != Modifier::None) simple = false;
    if (p.type == PartType::FullWildcard)
      ++wildcards;
    else if (p.type != PartType::FixedText)
      simple = false;
  }
  if (simple && wildcards == 0) {
    c.kind = UrlPattern::Component::Kind::Fixed;
    for (const auto& p : *parts) c.fixed += p.value;
  } else if (simple && wildcards == 1) {
    c.kind = UrlPattern::Component::Kind::Affix;
    bool before = true;
    for (const auto& p : *parts) {
      if (p.type == PartType::FullWildcard) {
        c.fixed += p.prefix;
        c.tail += p.suffix;
        before = false;
      } else {
        (before ? c.fixed : c.tail) += p.value;
      }
    }
  }
  return c;
}

// Encoding callbacks.
Result<std::string> encode_protocol(std::string_view v) { return canon::protocol(v); }
Result<std::string> encode_username(std::string_view v) { return canon::username(v); }
Result<std::string> encode_password(std::string_view v) { return canon::password(v); }
Result<std::string> encode_hostname(std::string_view v) { return canon::hostname(v); }
Result<std::string> encode_ipv6_hostname(std::string_view v) { return canon::ipv6_hostname(v); }
Result<std::string> encode_port(std::string_view v) { return canon::port(v, ""); }
Result<std::string> encode_pathname(std::string_view v) { return canon::pathname(v); }
Result<std::string> encode_opaque_pathname(std::string_view v) { return canon::opaque_pathname(v); }
Result<std::string> encode_search(std::string_view v) { return canon::search(v); }
Result<std::string> encode_hash(std::string_view v) { return canon::hash(v); }

constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp",   "file", "http",
                                                             "https", "ws",   "wss"};

bool protocol_component_matches_special_scheme(const UrlPattern::Component& c) {
  for (auto scheme : kSpecialSchemes)
    if (c.matches(scheme, nullptr)) return true;
  return false;
}

bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  if (input[0] == '{' && input[1] == '[') return true;
  if (input[0] == '\\' && input[1] == '[') return true;
  return false;
}

// ---- constructor string parser ------------------------------------------------------

enum class CState : std::uint8_t {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done
};

class ConstructorStringParser {
 public:
  explicit ConstructorStringParser(std::string_view input) : input_(input) {}

  Result<UrlPatternInit> run() {
    auto tokens = Tokenizer(input_, TokenizePolicy::Lenient).run();
    if (!tokens) return Failure{tokens.error()};
    tokens_ = std::move(*tokens);
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::End) {
        if (state_ == CState::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(CState::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(CState::Search, 1);
          } else {
            change_state(CState::Pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == CState::Authority) {
          rewind_and_set_state(CState::Hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(CState::Done, 0);
        break;
      }
      if (tokens_[token_index_].type == TokenType::Open) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case CState::Init:
          if (is_non_special_pattern_char(token_index_, ":"))
            rewind_and_set_state(CState::Protocol);
          break;
        case CState::Protocol:
          if (is_non_special_pattern_char(token_index_, ":")) {
            if (auto st = compute_protocol_matches_special_scheme(); !st)
              return Failure{st.error()};
            CState next_state = CState::Pathname;
            std::size_t skip = 1;
            if (next_is_authority_slashes()) {
              next_state = CState::Authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next_state = CState::Authority;
            }
            change_state(next_state, skip);
          }
          break;
        case CState::Authority:
          if (is_non_special_pattern_char(token_index_, "@")) {
            rewind_and_set_state(CState::Username);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(CState::Hostname);
          }
          break;
        case CState::Username:
          if (is_non_special_pattern_char(token_index_, ":")) {
            change_state(CState::Password, 1);
          } else if (is_non_special_pattern_char(token_index_, "@")) {
            change_state(CState::Hostname, 1);
          }
          break;
        case CState::Password:
          if (is_non_special_pattern_char(token_index_, "@")) change_state(CState::Hostname, 1);
          break;
        case CState::Hostname:
          if (is_non_special_pattern_char(token_index_, "[")) {
            ++ipv6_bracket_depth_;
          } else if (is_non_special_pattern_char(token_index_, "]")) {
            --ipv6_bracket_depth_;
          } else if (is_non_special_pattern_char(token_index_, ":") && ipv6_bracket_depth_ == 0) {
            change_state(CState::Port, 1);
          } else if (is_pathname_start()) {
            change_state(CState::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(CState::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(CState::Hash, 1);
          }
          break;
        case CState::Port:
          if (is_pathname_start()) {
            change_state(CState::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(CState::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(CState::Hash, 1);
          }
          break;
        case CState::Pathname:
          if (is_search_prefix()) {
            change_state(CState::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(CState::Hash, 1);
          }
          break;
        case CState::Search:
          if (is_hash_prefix()) change_state(CState::Hash, 1);
          break;
        case CState::Hash:
        case CState::Done:
          break;
      }
      token_index_ += token_increment_;
    }
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  std::optional<std::string>* member(CState s) {
    switch (s) {
      case CState::Protocol:
        return &result_.protocol;
      case CState::Username:
        return &result_.username;
      case CState::Password:
        return &result_.password;
      case CState::Hostname:
        return &result_.hostname;
      case CState::Port:
        return &result_.port;
      case CState::Pathname:
        return &result_.pathname;
      case CState::Search:
        return &result_.search;
      case CState::Hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  void change_state(CState new_state, std::size_t skip) {
    if (state_ != CState::Init && state_ != CState::Authority && state_ != CState::Done) {
      *member(state_) = make_component_string();
    }
    if (state_ != CState::Init && new_state != CState::Done) {
      const bool before_host = state_ == CState::Protocol || state_ == CState::Authority ||
                               state_ == CState::Username || state_ == CState::Password;
      const bool host_or_port = state_ == CState::Hostname || state_ == CState::Port;
      if (before_host &&
          (new_state == CState::Port || new_state == CState::Pathname ||
           new_state == CState::Search || new_state == CState::Hash) &&
          !result_.hostname) {
        result_.hostname = std::string();
      }
      if ((before_host || host_or_port) &&
          (new_state == CState::Search || new_state == CState::Hash) && !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if ((before_host || host_or_port || state_ == CState::Pathname) &&
          new_state == CState::Hash && !result_.search) {
        result_.search = std::string();
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(CState s) {
    rewind();
    state_ = s;
  }
  const Token& safe_token(std::size_t index) const {
    if (index < tokens_.size()) return tokens_[index];
    return tokens_.back();
  }
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& t = safe_token(index);
    if (t.value != value) return false;
    return t.type == TokenType::Char || t.type == TokenType::EscapedChar ||
           t.type == TokenType::InvalidChar;
  }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const Token& previous = safe_token(token_index_ - 1);
    return !(previous.type == TokenType::Name || previous.type == TokenType::Regexp ||
             previous.type == TokenType::Close || previous.type == TokenType::Asterisk);
  }
  std::string make_component_string() const {
    const Token& token = tokens_[token_index_];
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = token.index;
    return std::string(input_.substr(start, end - start));
  }
  Status compute_protocol_matches_special_scheme() {
    auto c = compile_component(make_component_string(), encode_protocol, kDefaultOptions);
    if (!c) return Failure{c.error()};
    if (protocol_component_matches_special_scheme(*c)) protocol_matches_special_scheme_ = true;
    return {};
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  CState state_ = CState::Init;
};

// ---- URLPatternInit processing ------------------------------------------------------

enum class InitType : std::uint8_t { Pattern, Url };

std::string process_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::Pattern) return std::string(input);
  return escape_pattern_string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url) return false;
  if (input.size() < 2) return false;
  if (input[0] == '\\' && input[1] == '/') return true;
  if (input[0] == '{' && input[1] == '/') return true;
  return false;
}

Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                    const std::optional<std::string>& defaults) {
  UrlPatternInit result;
  result.protocol = defaults;
  result.username = defaults;
  result.password = defaults;
  result.hostname = defaults;
  result.port = defaults;
  result.pathname = defaults;
  result.search = defaults;
  result.hash = defaults;
  std::optional<Url> base_url;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) return fail("invalid base URL \"" + *init.base_url + "\"");
    base_url = std::move(*parsed);
    const Url& b = *base_url;
    if (!init.protocol) result.protocol = process_base_url_string(b.scheme(), type);
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username)
      result.username = process_base_url_string(b.username(), type);
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username && !init.password)
      result.password = process_base_url_string(b.password(), type);
    if (!init.protocol && !init.hostname)
      result.hostname = process_base_url_string(b.hostname(), type);
    if (!init.protocol && !init.hostname && !init.port) result.port = b.port();
    if (!init.protocol && !init.hostname && !init.port && !init.pathname)
      result.pathname = process_base_url_string(b.pathname(), type);
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
      result.search = process_base_url_string(b.query().value_or(""), type);
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash)
      result.hash = process_base_url_string(b.fragment().value_or(""), type);
  }
  if (init.protocol) {
    std::string_view stripped = *init.protocol;
    if (!stripped.empty() && stripped.back() == ':') stripped.remove_suffix(1);
    if (type == InitType::Pattern) {
      result.protocol = std::string(stripped);
    } else {
      auto v = canon::protocol(stripped);
      if (!v) return Failure{v.error()};
      result.protocol = std::move(*v);
    }
  }
  if (init.username) {
    if (type == InitType::Pattern) {
      result.username = *init.username;
    } else {
      auto v = canon::username(*init.username);
      if (!v) return Failure{v.error()};
      result.username = std::move(*v);
    }
  }
  if (init.password) {
    if (type == InitType::Pattern) {
      result.password = *init.password;
    } else {
      auto v = canon::password(*init.password);
      if (!v) return Failure{v.error()};
      result.password = std::move(*v);
    }
  }
  if (init.hostname) {
    if (type == InitType::Pattern) {
      result.hostname = *init.hostname;
    } else {
      auto v = canon::hostname(*init.hostname);
      if (!v) return Failure{v.error()};
      result.hostname = std::move(*v);
    }
  }
  const std::string result_protocol = result.protocol.value_or("");
  if (init.port) {
    if (type == InitType::Pattern) {
      result.port = *init.port;
    } else {
      auto v = canon::port(*init.port, result_protocol);
      if (!v) return Failure{v.error()};
      result.port = std::move(*v);
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base_url->pathname(), type);
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (type == InitType::Pattern) {
      result.pathname = std::move(pathname);
    } else {
      auto v = (is_special_scheme(result_protocol) || result_protocol.empty())
                   ? canon::pathname(pathname)
                   : canon::opaque_pathname(pathname);
      if (!v) return Failure{v.error()};
      result.pathname = std::move(*v);
    }
  }
  if (init.search) {
    std::string_view stripped = *init.search;
    if (!stripped.empty() && stripped.front() == '?') stripped.remove_prefix(1);
    if (type == InitType::Pattern) {
      result.search = std::string(stripped);
    } else {
      auto v = canon::search(stripped);
      if (!v) return Failure{v.error()};
      result.search = std::move(*v);
    }
  }
  if (init.hash) {
    std::string_view stripped = *init.hash;
    if (!stripped.empty() && stripped.front() == '#') stripped.remove_prefix(1);
    if (type == InitType::Pattern) {
      result.hash = std::string(stripped);
    } else {
      auto v = canon::hash(stripped);
      if (!v) return Failure{v.error()};
      result.hash = std::move(*v);
    }
  }
  return result;
}

Options with_ignore_case(Options o, bool ignore_case) {
  o.ignore_case = ignore_case;
  return o;
}

}  // namespace

// ---- components ---------------------------------------------------------------------

bool UrlPattern::Component::matches(std::string_view input,
                                    std::vector<detail::Regexp::Span>* caps) const {
  switch (kind) {
    case Kind::Fixed:
      if (caps) caps->clear();
      return ignore_case ? ascii_iequal(input, fixed) : input == fixed;
    case Kind::Affix: {
      if (input.size() < fixed.size() + tail.size()) return false;
      const std::string_view head_in = input.substr(0, fixed.size());
      const std::string_view tail_in = input.substr(input.size() - tail.size());
      const bool ends = ignore_case ? ascii_iequal(head_in, fixed) && ascii_iequal(tail_in, tail)
                                    : head_in == fixed && tail_in == tail;
      if (!ends) return false;
      const std::size_t end = input.size() - tail.size();
      // "." does not match line terminators; canonical URL components never hold one,
      // but inputs given component by component are checked the long way.
      if (has_line_terminator(input.substr(fixed.size(), end - fixed.size()))) break;
      if (caps) caps->assign(1, detail::Regexp::Span{fixed.size(), end});
      return true;
    }
    case Kind::General:
      break;
  }
  return regexp.match(input, caps);
}

struct UrlPattern::Values {
  std::string_view protocol, username, password, hostname, port, pathname, search, hash;
};

// ---- public API ---------------------------------------------------------------------

Result<UrlPatternInit> UrlPattern::parse_constructor_string(std::string_view input) {
  return ConstructorStringParser(input).run();
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string,
                                       const UrlPatternOptions& options) {
  auto init = parse_constructor_string(constructor_string);
  if (!init) return Failure{init.error()};
  if (!init->protocol)
    return fail("pattern \"" + std::string(constructor_string) +
                "\" has no protocol and no base URL was given");
  return compile(*init, options);
}

Result<UrlPattern> UrlPattern::compile_relative(std::string_view constructor_string,
                                                std::string_view base_url,
                                                const UrlPatternOptions& options) {
  auto init = parse_constructor_string(constructor_string);
  if (!init) return Failure{init.error()};
  init->base_url = std::string(base_url);
  return compile(*init, options);
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init,
                                       const UrlPatternOptions& options) {
  auto processed = process_init(init, InitType::Pattern, std::nullopt);
  if (!processed) return Failure{processed.error()};
  UrlPatternInit& p = *processed;
  for (auto* m : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                  &p.search, &p.hash})
    if (!*m) *m = "*";
  if (is_special_scheme(*p.protocol)) {
    const auto dp = default_port(*p.protocol);
    if (dp && *p.port == std::to_string(*dp)) p.port = std::string();
  }
  UrlPattern pattern;
  auto set = [](Component& dst, Result<Component> src) -> Status {
    if (!src) return Failure{src.error()};
    dst = std::move(*src);
    return {};
  };
  Status st;
  if (!(st = set(pattern.protocol_,
                 compile_component(*p.protocol, encode_protocol, kDefaultOptions))))
    return Failure{st.error()};
  if (!(st = set(pattern.username_,
                 compile_component(*p.username, encode_username, kDefaultOptions))))
    return Failure{st.error()};
  if (!(st = set(pattern.password_,
                 compile_component(*p.password, encode_password, kDefaultOptions))))
    return Failure{st.error()};
  if (hostname_pattern_is_ipv6(*p.hostname)) {
    st = set(pattern.hostname_,
             compile_component(*p.hostname, encode_ipv6_hostname, kHostnameOptions));
  } else {
    st = set(pattern.hostname_, compile_component(*p.hostname, encode_hostname, kHostnameOptions));
  }
  if (!st) return Failure{st.error()};
  if (!(st = set(pattern.port_, compile_component(*p.port, encode_port, kDefaultOptions))))
    return Failure{st.error()};
  const Options compile_options = with_ignore_case(kDefaultOptions, options.ignore_case);
  if (protocol_component_matches_special_scheme(pattern.protocol_)) {
    st = set(pattern.pathname_,
             compile_component(*p.pathname, encode_pathname,
                               with_ignore_case(kPathnameOptions, options.ignore_case)));
  } else {
    st = set(pattern.pathname_,
             compile_component(*p.pathname, encode_opaque_pathname, compile_options));
  }
  if (!st) return Failure{st.error()};
  if (!(st = set(pattern.search_, compile_component(*p.search, encode_search, compile_options))))
    return Failure{st.error()};
  if (!(st = set(pattern.hash_, compile_component(*p.hash, encode_hash, compile_options))))
    return Failure{st.error()};
  return pattern;
}

bool UrlPattern::has_regexp_groups() const {
  return protocol_.has_regexp_groups || username_.has_regexp_groups ||
         password_.has_regexp_groups || hostname_.has_regexp_groups || port_.has_regexp_groups ||
         pathname_.has_regexp_groups || search_.has_regexp_groups || hash_.has_regexp_groups;
}

std::optional<UrlPatternResult> UrlPattern::match(const Values& v) const {
  struct Slot {
    const Component* component;
    std::string_view input;
    UrlPatternComponentResult UrlPatternResult::*out;
  };
  const std::array<Slot, 8> slots = {{
      {&protocol_, v.protocol, &UrlPatternResult::protocol},
      {&username_, v.username, &UrlPatternResult::username},
      {&password_, v.password, &UrlPatternResult::password},
      {&hostname_, v.hostname, &UrlPatternResult::hostname},
      {&port_, v.port, &UrlPatternResult::port},
      {&pathname_, v.pathname, &UrlPatternResult::pathname},
      {&search_, v.search, &UrlPatternResult::search},
      {&hash_, v.hash, &UrlPatternResult::hash},
  }};
  UrlPatternResult result;
  std::vector<detail::Regexp::Span> caps;
  for (const auto& s : slots) {
    if (!s.component->matches(s.input, &caps)) return std::nullopt;
    UrlPatternComponentResult& out = result.*(s.out);
    out.input = std::string(s.input);
    for (std::size_t i = 0; i < s.component->names.size(); ++i) {
      std::optional<std::string> value;
      if (i < caps.size() && caps[i].begin != std::string_view::npos)
        value = std::string(s.input.substr(caps[i].begin, caps[i].end - caps[i].begin));
      out.groups.emplace_back(s.component->names[i], std::move(value));
    }
  }
  return result;
}

namespace {
// A component that is a lone full wildcard ("*") matches any text without a line
// terminator, and the components of a parsed URL never hold one (tabs and newlines are
// stripped, other controls and non-ASCII bytes percent-encoded), so it is not run at all.
bool matches_everything(const UrlPattern::Component& c) {
  return c.kind == UrlPattern::Component::Kind::Affix && c.fixed.empty() && c.tail.empty();
}

bool matches_url_fast(const UrlPattern::Component* const (&components)[8],
                      const std::array<std::string_view, 8>& values) {
  for (std::size_t i = 0; i < 8; ++i)
    if (!matches_everything(*components[i]) && !components[i]->matches(values[i], nullptr))
      return false;
  return true;
}
}  // namespace

bool UrlPattern::test(const Url& url) const {
  const std::string port = url.port();
  const std::string_view query = url.query() ? std::string_view(*url.query()) : std::string_view();
  const std::string_view fragment =
      url.fragment() ? std::string_view(*url.fragment()) : std::string_view();
  const Component* const components[8] = {&protocol_, &username_, &password_, &hostname_,
                                          &port_,     &pathname_, &search_,   &hash_};
  const std::array<std::string_view, 8> values = {url.scheme(),   url.username(), url.password(),
                                                  url.hostname(), port,           url.pathname(),
                                                  query,          fragment};
  return matches_url_fast(components, values);
}

bool UrlPattern::test(std::string_view url) const {
  auto parsed = Url::parse(url);
  if (!parsed) return false;
  return test(*parsed);
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view url) const {
  auto r = exec(url, std::nullopt);
  return r ? std::move(*r) : std::nullopt;
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(
    std::string_view url, std::optional<std::string_view> base_url) const {
  std::optional<Url> base;
  if (base_url) {
    auto b = Url::parse(*base_url);
    if (!b) return std::optional<UrlPatternResult>();
    base = std::move(*b);
  }
  auto parsed = Url::parse(url, base ? &*base : nullptr);
  if (!parsed) return std::optional<UrlPatternResult>();
  const Url& u = *parsed;
  const std::string port = u.port();
  Values v{u.scheme(),
           u.username(),
           u.password(),
           u.hostname(),
           port,
           u.pathname(),
           u.query() ? std::string_view(*u.query()) : std::string_view(),
           u.fragment() ? std::string_view(*u.fragment()) : std::string_view()};
  return match(v);
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInit& input) const {
  auto applied = process_init(input, InitType::Url, std::string());
  if (!applied) return std::optional<UrlPatternResult>();
  const UrlPatternInit& a = *applied;
  Values v{*a.protocol, *a.username, *a.password, *a.hostname,
           *a.port,     *a.pathname, *a.search,   *a.hash};
  return match(v);
}

}  // namespace tovra::url
