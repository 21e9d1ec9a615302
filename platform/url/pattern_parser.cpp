/*
 * Parses a pattern string into a list of parts, and turns such a list either into an anchored
 * regular expression with its group names or back into a pattern string. Each parse uses a fresh
 * PatternParser, whose run() walks the token list once: plain text gathers in a pending buffer,
 * and a group first flushes that buffer through the encoding callback, so parts keep their order
 * in the source. Wildcard parts carry no expression text, so the generators rebuild it and must be
 * given the same Options as the parse.
 */
#include "url/pattern_parser.h"

#include "base/utf8.h"
#include "url/code_points.h"
#include "url/pattern_tokenizer.h"

namespace tovra::url::detail {

namespace {

// URL Pattern Standard, #escape-a-regexp-string
std::string escape_regexp_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    // Puts a backslash before regular expression syntax, "/" included, so "a.b" becomes "a\.b".
    // The hyphen is left alone, since the compiler refuses "\-" outside a character class.
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// URL Pattern Standard, #generate-a-segment-wildcard-regexp
std::string segment_wildcard_regexp(const Options& options) {
  // "/" gives "[^\/]+?". An empty delimiter gives "[^]+?", a negated empty class, which takes any
  // code point, line ends too.
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// URL Pattern Standard, #convert-a-modifier-to-a-string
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

// URL Pattern Standard, #pattern-parser
class PatternParser {
 public:
  // The options are held by reference and must outlive the parser. The wildcard text is built once
  // here because add_part compares each group's expression with it.
  PatternParser(EncodingCallback encode, const Options& options)
      : encode_(std::move(encode)),
        segment_wildcard_regexp_(segment_wildcard_regexp(options)),
        options_(options) {}

  // Good for one call: index_ and parts_ are not reset, and the parts are moved out at the end.
  Result<std::vector<Part>> run(std::string_view input) {
    auto tokens = tokenize(input, TokenizePolicy::Strict);
    if (!tokens) return Failure{tokens.error()};
    tokens_ = std::move(*tokens);
    input_ = input;
    while (index_ < tokens_.size()) {
      // A character is taken first because it may be the prefix of the group after it: in the
      // pathname pattern "/:id" the "/" belongs to the group.
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : std::string();
        // Only the configured prefix stays with the group. In "a:id" the "a" moves to the pending
        // text and the group gets an empty prefix.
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
      // The character read at the top had no group behind it, so it is text. An escaped one is
      // never tried as a prefix, so "\/:id" keeps "/" as fixed text.
      const Token* fixed = char_token;
      if (!fixed) fixed = try_consume(TokenType::EscapedChar);
      if (fixed) {
        pending_fixed_value_ += fixed->value;
        continue;
      }
      // Braces hold text, at most one group, then text. Nested braces fail, as consume_text stops
      // at the inner "{" where a "}" is required.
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
      // Text after the last group is flushed on the pass that takes the End token.
      if (auto st = maybe_add_part_from_pending(); !st) return Failure{st.error()};
      if (!try_consume(TokenType::End)) return error("unexpected token");
    }
    return std::move(parts_);
  }

 private:
  Failure error(const std::string& what) const {
    return fail("invalid pattern \"" + std::string(input_) + "\": " + what);
  }
  // Moves on only when the type fits; otherwise it returns null and leaves the index alone, so
  // callers can try one type after another. The pointer stays valid because tokens_ is not changed
  // once run() has filled it.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    if (const Token* t = try_consume(TokenType::OtherModifier)) return t;
    return try_consume(TokenType::Asterisk);
  }
  // An asterisk is a wildcard only where no name or expression came first. In ":id*" it is left
  // for try_consume_modifier, while "**" is a wildcard with a modifier.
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
  // Encodes the gathered text in one call, so the callback sees the whole run and not single
  // characters. Empty text adds no part.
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
    // Braces without a group or modifier change nothing, so their text joins the pending run:
    // "a{b}c" ends up as one fixed part "abc". With a modifier the text needs a part of its own.
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::None) {
      pending_fixed_value_ += prefix;
      return {};
    }
    if (auto st = maybe_add_part_from_pending(); !st) return st;
    if (!name_token && !regexp_or_wildcard) {
      // "{}?" adds no part.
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
    // An expression spelled like a wildcard becomes that wildcard, so "(.*)" and "*" give the same
    // part. This also lets the unnamed segment wildcard that generate_pattern_string writes out
    // parse back to its own type.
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
      // Only unnamed groups advance the counter: "(x):a(y)" gives "0", "a" and "1". The leading
      // digit is how generate_pattern_string tells these from custom names.
      name = std::to_string(next_numeric_name_++);
    }
    for (const auto& p : parts_)
      if (p.name == name) return error("duplicate group name \"" + name + "\"");
    // Prefix and suffix are literal text and go through the callback; the group's expression does
    // not.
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
  // Text not yet encoded; it must be flushed before a group part is appended, or the order would
  // change.
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

// Tells whether text placed straight after a name would be read as more of that name.
bool first_code_point_is_name_char(std::string_view s) {
  if (s.empty()) return false;
  return is_valid_name_code_point(decode_utf8_at(s, 0).value, false);
}

}  // namespace

// URL Pattern Standard, #escape-a-pattern-string
std::string escape_pattern_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    // Escapes pattern syntax only, a different set from escape_regexp_string: "a:b" becomes
    // "a\:b", while "." and "/" stay bare.
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// URL Pattern Standard, #parse-a-pattern-string
Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const EncodingCallback& encode,
                                               const Options& options) {
  return PatternParser(encode, options).run(input);
}

// URL Pattern Standard, #generate-a-regular-expression-and-name-list
std::pair<std::string, std::vector<std::string>> generate_regexp_and_names(
    const std::vector<Part>& parts, const Options& options) {
  // The anchors make the expression cover the whole component. Helper groups added below are
  // non-capturing, so the one capturing group written for a part lines up with its entry in names.
  std::string result = "^";
  std::vector<std::string> names;
  for (const auto& part : parts) {
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_regexp_string(part.value);
      } else {
        // The group makes the modifier act on the whole text: "{ab}?" gives "(?:ab)?", not "ab?".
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
        // The capture goes round the repetition, so it spans the full run and not just the last
        // iteration.
        result += "((?:" + regexp_value + ")";
        result += modifier_string(part.modifier);
        result += ")";
      }
      continue;
    }
    // The capture leaves out prefix and suffix, but the modifier covers them: "/:id?" gives
    // "(?:\/([^\/]+?))?". For "+" and "*", later iterations repeat suffix and prefix between
    // values, so "/:id+" on "/a/b" captures "a/b"; "*" then makes the whole optional.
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

// URL Pattern Standard, #generate-a-pattern-string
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
    // A suffix, or a prefix other than the configured one, can only be written inside braces.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // Without braces a name would run into what follows: name "a" then text "b" would read as
    // ":ab", and before an unnamed "(x)" it would become ":a(x)". Hence "{:a}b" and "{:a}(x)".
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == Modifier::None && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        needs_grouping = first_code_point_is_name_char(next->value);
      } else {
        needs_grouping = is_ascii_digit(next->name[0]);
      }
    }
    // Fixed text ending in the prefix character would lose it to this group when parsed again.
    // With prefix "/", text "/" and then group "id" is written "/{:id}".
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
      // "*" is used only where it cannot be read as the modifier of the group before it. After
      // "(x)" the wildcard is written "(.*)", because "(x)*" would mean repetition.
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
    // The backslash ends the name: name "a" with suffix "b" gives "{:a\b}", where ":ab" would be a
    // longer name.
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

}  // namespace tovra::url::detail
