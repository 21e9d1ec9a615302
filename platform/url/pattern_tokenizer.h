#pragma once

// The URL Pattern tokenizer (URL Pattern Standard, #tokenizing).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tovra::url::detail {

// URL Pattern Standard, #token-type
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

// URL Pattern Standard, #token
struct Token {
  TokenType type = TokenType::InvalidChar;
  std::size_t index = 0;
  std::string value;
};

// URL Pattern Standard, #tokenize-policy
enum class TokenizePolicy : std::uint8_t { Strict, Lenient };

// URL Pattern Standard, #tokenize
// Strict fails on the first invalid code point; lenient makes it an InvalidChar token.
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

// URL Pattern Standard, #is-a-valid-name-code-point
bool is_valid_name_code_point(std::uint32_t cp, bool first);

}  // namespace tovra::url::detail
