#pragma once

// The regular expressions that URL Pattern compiles its components to, matched without
// backtracking: a Pike VM (a breadth-first simulation of the expression's automaton),
// so time is linear in the input for a given expression and no input can deepen any
// recursion.
//
// The syntax is the part of ECMAScript's regular expressions (with the `v` flag) that
// URL patterns produce and that custom groups commonly use: literals and escapes,
// `.`, character classes with ranges, nested classes, `&&` and `--`, `\d \w \s` and their
// negations, `(?:…)`, capturing `(…)`, `|`, `* + ? {n,m}` (greedy or lazy), `^ $ \b \B`.
// Lookaround, back references, named groups and Unicode property escapes are refused
// with an error that says so.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tovra::url::detail {

class Regexp {
 public:
  // Capture positions in bytes; npos when the group did not take part in the match.
  struct Span {
    std::size_t begin = std::string_view::npos;
    std::size_t end = std::string_view::npos;
  };

  static Result<Regexp> compile(std::string_view pattern, bool ignore_case);

  // Matches `input` from its first byte (the expression is expected to anchor itself
  // with ^ and $). On a match, `captures` (when given) receives one span per capturing
  // group, in the order of their opening parentheses.
  bool match(std::string_view input, std::vector<Span>* captures) const;

  std::size_t capture_count() const { return captures_; }

  struct CodeRange {
    std::uint32_t lo;
    std::uint32_t hi;
  };
  enum class Op : std::uint8_t {
    Char,
    Set,
    Any,
    Split,
    Jmp,
    Save,
    AssertBegin,
    AssertEnd,
    WordBoundary,
    NotWordBoundary,
    Mark,      // remembers the position in register `arg`
    Progress,  // goes on only when the position moved since the Mark of register `arg`
    Match
  };
  struct Inst {
    Op op;
    std::uint32_t arg = 0;  // code point, set index or save slot
    std::uint32_t x = 0;    // jump target (first choice for Split)
    std::uint32_t y = 0;    // second choice for Split
  };

 private:
  friend class RegexpCompiler;

  std::vector<Inst> program_;
  std::vector<std::vector<CodeRange>> sets_;
  std::size_t captures_ = 0;
  std::size_t registers_ = 0;  // loop-entry positions, after the capture slots
  bool ignore_case_ = false;
};

}  // namespace tovra::url::detail
