/*
 * Splits a URL pattern string into tokens in one left-to-right pass over its UTF-8 bytes. The loop
 * in run reads the code point at index_ and picks a branch by it; a branch that succeeds ends in
 * add, which stores a token and moves index_ past it. While a name or group is being scanned only
 * cp_ and next_ move, so index_ still marks where the token began. Faults go through error, which
 * ends the run in strict mode, or stores an InvalidChar token and lets scanning resume in lenient
 * mode.
 */
#include "url/pattern_tokenizer.h"

#include <utility>

#include "base/utf8.h"

namespace tovra::url::detail {

// URL Pattern Standard, #is-a-valid-name-code-point
// IdentifierStart / IdentifierPart. ASCII exactly; beyond ASCII an approximation that
// takes letters and marks and leaves out the common punctuation, symbol and emoji blocks.
bool is_valid_name_code_point(std::uint32_t cp, bool first) {
  if (cp < 0x80) {
    const bool alpha = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    if (alpha || cp == '$' || cp == '_') return true;
    // A digit may follow but not lead, so ":1" gives no name while ":a1" gives "a1".
    return !first && cp >= '0' && cp <= '9';
  }
  // These two joiners lie inside the 0x2000 to 0x206F block refused below, so they must be handled
  // before it.
  if (cp == 0x200C || cp == 0x200D) return !first;
  if (cp < 0xC0) return cp == 0xAA || cp == 0xB5 || cp == 0xBA;
  if (cp == 0xD7 || cp == 0xF7) return false;
  if (cp >= 0x2000 && cp <= 0x206F) return false;  // general punctuation
  if (cp >= 0x2190 && cp <= 0x2BFF) return false;  // arrows, mathematical and other symbols
  if (cp >= 0x2E00 && cp <= 0x2E7F) return false;  // supplemental punctuation
  if (cp >= 0x3000 && cp <= 0x3004) return false;  // CJK punctuation
  // The gap between this range and the one above leaves 0x3005 to 0x3007 accepted.
  if (cp >= 0x3008 && cp <= 0x3020) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp >= 0xFE30 && cp <= 0xFE4F) return false;    // CJK compatibility forms
  if (cp >= 0xFF00 && cp <= 0xFF0F) return false;    // fullwidth punctuation
  if (cp >= 0xFFF0 && cp <= 0xFFFF) return false;    // specials
  if (cp >= 0x1F000 && cp <= 0x1FAFF) return false;  // emoji and pictographs
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;    // private use
  return cp <= 0x10FFFF;
}

namespace {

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
        // A backslash at the very end has nothing to escape; lenient mode makes it a one-byte
        // invalid token.
        if (next_ == input_.size()) {
          if (!error(next_, index_)) return failure();
          continue;
        }
        // The value starts after the backslash, so "\." gives ".", while the token's index stays
        // on the backslash.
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
          // name_position stays on the rejected code point although next_ is already past it, so
          // that code point is read again as the next token. In ":id/x" the name is "id" and "/"
          // follows as a Char.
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
          // In lenient mode only the "(" becomes an invalid token. index_ then sits just after it,
          // so the text of the group is tokenized again as ordinary pattern.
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
            // The escaped code point is consumed here so that "\)" or "\(" does not change depth.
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
            // Looks one code point past an inner "(": without a "?" there it would open a
            // capturing group, which is refused. next_ is then put back so the "?" is scanned in
            // its turn.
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
        // The input ran out before the outer group was closed.
        if (depth != 0) {
          if (!error(regexp_start, index_)) return failure();
          continue;
        }
        // regexp_position is already past the closing ")", hence the minus one. For "(\d+)" the
        // start is 1 and the position 5, which leaves the 3 bytes "\d+"; "()" gives 0 and is
        // refused.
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
    // The End token has an empty value, and its index is the input's size.
    add_with_length(TokenType::End, index_, index_);
    // The tokens are moved out, so run can be used once per Tokenizer.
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
    // The index is that of the leading ":", "(" or backslash even when the value starts after it,
    // so it must be read before index_ moves on.
    tokens_.push_back(
        Token{type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_with_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add(type, next_position, value_position, next_position - value_position);
  }
  // Needs next_ to sit just past the code point at index_, so it does not fit after scanning
  // ahead.
  void add_default(TokenType type) { add_with_length(type, next_, index_); }
  // Returns false in strict mode (the caller fails), true after adding an invalid-char
  // token in lenient mode.
  bool error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::Strict) {
      // index_ is the start of the token being read, so a fault deep inside a group is reported at
      // its "(".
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

}  // namespace

// URL Pattern Standard, #tokenize
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace tovra::url::detail
