/*
 * Compiles a regular expression in ECMAScript style into a small instruction program and runs it
 * over UTF-8 input without backtracking. RegexpCompiler parses the source by recursive descent
 * into a Node tree, and emit() then writes the tree out as instructions and character sets in a
 * Regexp. Regexp::match moves a list of threads through the input one code point at a time, in
 * priority order, and succeeds only if a thread finishes at the end of the input. Character sets
 * are kept as sorted, disjoint ranges, which complement() and contains() depend on.
 */
#include "url/pattern_regexp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace tovra::url::detail {

namespace {

using CodeRange = Regexp::CodeRange;
using CodeSet = std::vector<CodeRange>;

constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;
// Marks a repetition without an upper bound. Counts read from the source are capped one below it,
// so a written number cannot be mistaken for it.
constexpr std::uint32_t kInfinite = std::numeric_limits<std::uint32_t>::max();
// Limits the instructions emitted, and with them the memory match() reserves, which is program
// size times slots for each of its two lists.
constexpr std::size_t kMaxProgram = 20000;
// Limits the recursion of the parser, and so the depth of the tree that nullable() and emit()
// walk. Groups and nested classes share the count.
constexpr int kMaxDepth = 64;

// Sorts by lower bound and merges ranges that overlap or touch, so a-c and d-f become a-f. The
// result has gaps between its ranges.
CodeSet normalize(CodeSet s) {
  std::sort(s.begin(), s.end(), [](const CodeRange& a, const CodeRange& b) { return a.lo < b.lo; });
  CodeSet out;
  for (const auto& r : s) {
    if (!out.empty() && r.lo <= out.back().hi + 1) {
      out.back().hi = std::max(out.back().hi, r.hi);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// Needs a normalised set. 5-9 gives 0-4 and 10 up to the maximum; an empty set gives the full
// range. The test on r.lo keeps r.lo - 1 from wrapping when a range starts at 0.
CodeSet complement(const CodeSet& s) {
  CodeSet out;
  std::uint32_t next = 0;
  for (const auto& r : s) {
    if (r.lo > next) out.push_back({next, r.lo - 1});
    next = r.hi + 1;
  }
  if (next <= kMaxCodePoint) out.push_back({next, kMaxCodePoint});
  return out;
}

// Tries each pair of ranges and keeps the overlap, so the cost is the product of the two sizes.
CodeSet intersect(const CodeSet& a, const CodeSet& b) {
  CodeSet out;
  for (const auto& x : a)
    for (const auto& y : b) {
      const std::uint32_t lo = std::max(x.lo, y.lo), hi = std::min(x.hi, y.hi);
      if (lo <= hi) out.push_back({lo, hi});
    }
  return normalize(std::move(out));
}

// The second set must be normalised, since it goes through complement().
CodeSet subtract(const CodeSet& a, const CodeSet& b) { return intersect(a, complement(b)); }

// Adds the other ASCII letter case of every letter in the set.
CodeSet case_close(const CodeSet& s) {
  // Cutting the set down to letters first lets whole ranges be shifted by 32, the distance between
  // the ASCII cases. The range X-c contributes x-z from its X-Z and A-C from its a-c.
  CodeSet extra = s;
  const CodeSet lower = intersect(s, CodeSet{{'a', 'z'}});
  const CodeSet upper = intersect(s, CodeSet{{'A', 'Z'}});
  for (const auto& r : lower) extra.push_back({r.lo - 32, r.hi - 32});
  for (const auto& r : upper) extra.push_back({r.lo + 32, r.hi + 32});
  return normalize(std::move(extra));
}

// upper_bound finds the first range that starts after cp, so the one before it is the only range
// that can hold cp. This fails on a set that is not normalised.
bool contains(const CodeSet& s, std::uint32_t cp) {
  auto it = std::upper_bound(s.begin(), s.end(), cp,
                             [](std::uint32_t v, const CodeRange& r) { return v < r.lo; });
  return it != s.begin() && std::prev(it)->hi >= cp;
}

// Like the sets below, built on first use and then shared by reference.
const CodeSet& digit_set() {
  static const CodeSet s{{'0', '9'}};
  return s;
}
// ASCII only, in step with the byte test that match() uses for word boundaries.
const CodeSet& word_set() {
  static const CodeSet s = normalize({{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
  return s;
}
// White space and line terminators as ECMAScript's \s defines them.
const CodeSet& space_set() {
  static const CodeSet s = normalize({{0x09, 0x0D},
                                      {0x20, 0x20},
                                      {0xA0, 0xA0},
                                      {0x1680, 0x1680},
                                      {0x2000, 0x200A},
                                      {0x2028, 0x2029},
                                      {0x202F, 0x202F},
                                      {0x205F, 0x205F},
                                      {0x3000, 0x3000},
                                      {0xFEFF, 0xFEFF}});
  return s;
}
// "." stops at line feed, carriage return and the two Unicode separators, so ".*" does not run
// across lines.
const CodeSet& dot_set() {
  static const CodeSet s = complement(normalize({{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}}));
  return s;
}

// One struct serves all kinds, and kind decides which fields count: set for Set, min, max and
// greedy for Repeat, capture for Group, where -1 means non-capturing. The parser stores a literal
// character as a Set of one code point, so that case folding can widen it like any other set.
struct Node {
  enum class Kind : std::uint8_t {
    Empty,
    Char,
    Set,
    Any,
    Concat,
    Alt,
    Repeat,
    Group,
    Begin,
    End,
    WordB,
    NotWordB
  };
  Kind kind = Kind::Empty;
  std::uint32_t cp = 0;
  CodeSet set;
  std::vector<Node> kids;
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  bool greedy = true;
  int capture = -1;
};

}  // namespace

// A compiler handles one expression, since pos_ and captures_ only run forward. Parsing must be
// finished before emission starts: loop registers are numbered after the 2 * captures_ capture
// slots, so the count has to be final by then. The source is only viewed and must stay alive
// meanwhile.
class RegexpCompiler {
 public:
  RegexpCompiler(std::string_view src, bool ignore_case) : src_(src), ignore_case_(ignore_case) {}

  Result<Regexp> run() {
    auto root = disjunction(0);
    if (!root) return Failure{root.error()};
    // disjunction() stops at the end or at a ")" it did not open, so anything left here is a stray
    // ")".
    if (pos_ != src_.size()) return error("unmatched \")\"");
    Regexp re;
    re.ignore_case_ = ignore_case_;
    re.captures_ = captures_;
    out_ = &re;
    auto st = emit(*root);
    out_ = nullptr;  // the record is about to move out of this frame
    if (!st) return Failure{st.error()};
    // Match comes last, so the step to pc + 1 from any earlier instruction stays inside the
    // program.
    re.program_.push_back({Regexp::Op::Match});
    return re;
  }

 private:
  // A character in double quotes. (Built with push_back: g++ 12 warns wrongly about
  // std::string(1, c) in concatenations at -O3.)
  static std::string quoted(char c) {
    std::string out = "\"";
    out.push_back(c);
    out.push_back('"');
    return out;
  }
  Failure error(const std::string& what) const {
    return fail("invalid regular expression /" + std::string(src_) + "/: " + what);
  }
  bool at_end() const { return pos_ >= src_.size(); }
  // Returns '\0' past the end, so look-ahead needs no bounds check of its own. A NUL in the source
  // reads the same, and only at_end() tells the two apart.
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
  }
  std::uint32_t take_code_point() {
    const DecodedCodePoint cp = decode_utf8_at(src_, pos_);
    pos_ += cp.length;
    return cp.value;
  }

  // Parses alternatives up to the end or a ")", which is left for the caller to check and consume.
  // A single alternative is returned as it is, without an Alt node.
  Result<Node> disjunction(int depth) {
    if (depth > kMaxDepth) return error("groups nested too deeply");
    std::vector<Node> alts;
    auto first = alternative(depth);
    if (!first) return first;
    alts.push_back(std::move(*first));
    while (peek() == '|' && !at_end()) {
      ++pos_;
      auto next = alternative(depth);
      if (!next) return next;
      alts.push_back(std::move(*next));
    }
    if (alts.size() == 1) return std::move(alts[0]);
    Node n;
    n.kind = Node::Kind::Alt;
    n.kids = std::move(alts);
    return n;
  }

  // An empty alternative gives a Concat without children, which matches the empty string, so "a|"
  // is valid.
  Result<Node> alternative(int depth) {
    Node seq;
    seq.kind = Node::Kind::Concat;
    while (!at_end() && peek() != '|' && peek() != ')') {
      auto t = term(depth);
      if (!t) return t;
      seq.kids.push_back(std::move(*t));
    }
    return seq;
  }

  // Reads one atom and then an optional quantifier, which wraps the atom in a Repeat node.
  Result<Node> term(int depth) {
    Node atom;
    bool quantifiable = true;
    const char c = peek();
    if (c == '^' || c == '$') {
      ++pos_;
      atom.kind = c == '^' ? Node::Kind::Begin : Node::Kind::End;
      quantifiable = false;
    } else if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      // Must be tested before the general backslash branch, which would send "\b" to atom_escape()
      // and fail.
      atom.kind = peek(1) == 'b' ? Node::Kind::WordB : Node::Kind::NotWordB;
      pos_ += 2;
      quantifiable = false;
    } else if (c == '(') {
      ++pos_;
      int capture = -1;
      if (peek() == '?') {
        if (peek(1) == ':') {
          pos_ += 2;
        } else if (peek(1) == '=' || peek(1) == '!' ||
                   (peek(1) == '<' && (peek(2) == '=' || peek(2) == '!'))) {
          return error("lookaround assertions are not supported");
        } else if (peek(1) == '<') {
          return error("named groups are not supported");
        } else {
          return error("invalid group");
        }
      } else {
        // Numbered at the opening parenthesis, before the inside is parsed, so in "((a)b)" the
        // outer group is 0 and the inner one 1. The numbers index the captures that match()
        // returns.
        capture = static_cast<int>(captures_++);
      }
      auto inner = disjunction(depth + 1);
      if (!inner) return inner;
      if (peek() != ')' || at_end()) return error("unterminated group");
      ++pos_;
      atom.kind = Node::Kind::Group;
      atom.capture = capture;
      atom.kids.push_back(std::move(*inner));
    } else if (c == '.') {
      ++pos_;
      atom.kind = Node::Kind::Set;
      atom.set = dot_set();
    } else if (c == '[') {
      ++pos_;
      auto s = char_class(depth + 1);
      if (!s) return Failure{s.error()};
      atom.kind = Node::Kind::Set;
      atom.set = std::move(*s);
    } else if (c == '\\') {
      ++pos_;
      auto s = atom_escape();
      if (!s) return Failure{s.error()};
      atom.kind = Node::Kind::Set;
      atom.set = std::move(*s);
    } else if (c == '*' || c == '+' || c == '?' || c == '{') {
      return error("nothing to repeat");
    } else if (c == '}' || c == ']') {
      return error(std::string("lone ") + quoted(c));
    } else {
      const std::uint32_t cp = take_code_point();
      atom.kind = Node::Kind::Set;
      atom.set = CodeSet{{cp, cp}};
    }
    // Case is folded into the sets at compile time; match() compares code points as they are and
    // never folds the input.
    if (atom.kind == Node::Kind::Set && ignore_case_) atom.set = case_close(atom.set);

    // Quantifier.
    std::uint32_t min = 0, max = 0;
    const char q = peek();
    if (at_end() || (q != '*' && q != '+' && q != '?' && q != '{')) return atom;
    if (!quantifiable) return error("nothing to repeat");
    if (q == '*') {
      min = 0;
      max = kInfinite;
      ++pos_;
    } else if (q == '+') {
      min = 1;
      max = kInfinite;
      ++pos_;
    } else if (q == '?') {
      min = 0;
      max = 1;
      ++pos_;
    } else {
      ++pos_;
      // Reads a decimal number, or nothing if no digit is there. The cap keeps long digit strings
      // from overflowing and from reaching kInfinite; emit() later refuses such a count as too
      // large.
      auto number = [this]() -> std::optional<std::uint32_t> {
        if (!(peek() >= '0' && peek() <= '9') || at_end()) return std::nullopt;
        std::uint64_t v = 0;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
          v = std::min<std::uint64_t>(v * 10 + static_cast<std::uint64_t>(peek() - '0'),
                                      kInfinite - 1);
          ++pos_;
        }
        return static_cast<std::uint32_t>(v);
      };
      // "{2}" sets both bounds to 2, "{2,}" leaves the upper one open and "{2,5}" sets each.
      // "{,5}" fails because a lower bound is required.
      auto lo = number();
      if (!lo) return error("incomplete quantifier");
      min = *lo;
      max = min;
      if (peek() == ',' && !at_end()) {
        ++pos_;
        if (peek() == '}') {
          max = kInfinite;
        } else {
          auto hi = number();
          if (!hi) return error("incomplete quantifier");
          max = *hi;
        }
      }
      if (peek() != '}' || at_end()) return error("incomplete quantifier");
      ++pos_;
      if (max < min) return error("numbers out of order in quantifier");
    }
    bool greedy = true;
    // A "?" after the quantifier makes it lazy; emit() then prefers leaving the loop over another
    // iteration.
    if (peek() == '?' && !at_end()) {
      greedy = false;
      ++pos_;
    }
    Node rep;
    rep.kind = Node::Kind::Repeat;
    rep.min = min;
    rep.max = max;
    rep.greedy = greedy;
    rep.kids.push_back(std::move(atom));
    return rep;
  }

  // After a backslash outside a class.
  Result<CodeSet> atom_escape() {
    if (at_end()) return error("\\ at end of pattern");
    const char c = peek();
    if (c == '-') return error("invalid escape");
    // "\0" is not caught here; class_escape() reads it as the NUL character.
    if (c >= '1' && c <= '9') return error("back references are not supported");
    if (c == 'k') return error("named back references are not supported");
    return class_escape(false);
  }

  // A character escape valid both inside and outside classes; `in_class` allows \- and \b.
  Result<CodeSet> class_escape(bool in_class) {
    // The caller has consumed the backslash and checked that a character follows. Success gives a
    // normalised set, of one code point except for \d, \s, \w and their negations.
    const char c = peek();
    ++pos_;
    auto single = [](std::uint32_t cp) { return CodeSet{{cp, cp}}; };
    switch (c) {
      case 'd':
        return digit_set();
      case 'D':
        return complement(digit_set());
      case 's':
        return space_set();
      case 'S':
        return complement(space_set());
      case 'w':
        return word_set();
      case 'W':
        return complement(word_set());
      case 'f':
        return single(0x0C);
      case 'n':
        return single(0x0A);
      case 'r':
        return single(0x0D);
      case 't':
        return single(0x09);
      case 'v':
        return single(0x0B);
      case 'c': {
        const char l = peek();
        if ((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z')) {
          ++pos_;
          // Letters of either case map to 1-26: "\cJ" and "\cj" both give 10, the line feed.
          return single(static_cast<std::uint32_t>(l) % 32);
        }
        return error("invalid control escape");
      }
      case '0':
        // "\0" must not be followed by a digit, so "\01" is an error and not an octal escape.
        if (peek() >= '0' && peek() <= '9') return error("invalid decimal escape");
        return single(0);
      case 'x': {
        auto v = hex(2);
        if (!v) return error("invalid \\x escape");
        return single(*v);
      }
      case 'u': {
        auto v = unicode_escape();
        if (!v) return error("invalid \\u escape");
        return single(*v);
      }
      case 'p':
      case 'P':
        return error("Unicode property escapes are not supported");
      case 'q':
        return error("class string disjunctions are not supported");
      case 'b':
        // Backspace inside a class. Outside one, term() has already taken "\b" as a word boundary.
        if (in_class) return single(0x08);
        break;
      case '-':
        if (in_class) return single('-');
        break;
      default:
        break;
    }
    // Syntax characters may be escaped anywhere, which covers what escape_regexp_string() writes.
    // An unknown escape such as "\a" is an error and not a literal "a".
    static constexpr std::string_view kSyntax = "^$\\.*+?()[]{}|/";
    if (kSyntax.find(c) != std::string_view::npos) {
      return single(static_cast<unsigned char>(c));
    }
    if (in_class && std::string_view("&-!#%,:;<=>@`~").find(c) != std::string_view::npos)
      return single(static_cast<unsigned char>(c));
    std::string what = "invalid escape \\";
    what.push_back(c);
    return error(what);
  }

  // Takes exactly the given number of digits. On failure pos_ may already stand past some of them,
  // so a caller that carries on must restore it.
  std::optional<std::uint32_t> hex(std::size_t digits) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char h = peek();
      int d = -1;
      if (h >= '0' && h <= '9') d = h - '0';
      if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
      if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
      if (d < 0 || at_end()) return std::nullopt;
      v = v * 16 + static_cast<std::uint32_t>(d);
      ++pos_;
    }
    return v;
  }

  std::optional<std::uint32_t> unicode_escape() {
    if (peek() == '{') {
      ++pos_;
      std::uint32_t v = 0;
      std::size_t n = 0;
      while (!at_end() && peek() != '}') {
        auto d = hex(1);
        if (!d) return std::nullopt;
        v = v * 16 + *d;
        // Checked after each digit, so v cannot overflow however many digits the braces hold.
        if (v > kMaxCodePoint) return std::nullopt;
        ++n;
      }
      if (n == 0 || at_end()) return std::nullopt;
      ++pos_;
      return v;
    }
    auto v = hex(4);
    if (!v) return std::nullopt;
    if (*v >= 0xD800 && *v <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      const std::size_t save = pos_;
      pos_ += 2;
      auto low = hex(4);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF)
        return 0x10000 + ((*v - 0xD800) << 10) + (*low - 0xDC00);
      pos_ = save;
    }
    return v;
  }

  // Only a single operand can be the end of a range, and cp has a meaning only for one.
  struct Operand {
    CodeSet set;
    bool single = false;
    std::uint32_t cp = 0;
  };

  // One operand of a class: a character, an escape or a nested class.
  Result<Operand> class_operand(int depth) {
    if (at_end()) return error("unterminated character class");
    const char c = peek();
    if (c == '[') {
      ++pos_;
      auto s = char_class(depth + 1);
      if (!s) return Failure{s.error()};
      return Operand{std::move(*s)};
    }
    if (c == '\\') {
      ++pos_;
      if (at_end()) return error("\\ at end of pattern");
      const char e = peek();
      auto s = class_escape(true);
      if (!s) return Failure{s.error()};
      // The shorthand classes are the only escapes that give more than one code point; the others
      // can serve as range ends, as in [\x41-\x5A].
      const bool is_single = std::string_view("dDsSwW").find(e) == std::string_view::npos;
      Operand op{std::move(*s), is_single};
      if (is_single) op.cp = op.set.front().lo;
      return op;
    }
    if (std::string_view("()[]{}/-|").find(c) != std::string_view::npos)
      return error(quoted(c) + " must be escaped in a character class");
    // A doubled punctuator is refused where an operand should start, so "[&&a]" fails. Between
    // operands, char_class() looks for "&&" and "--" itself.
    if (std::string_view("&!#$%*+,.:;<=>?@^`~").find(c) != std::string_view::npos && peek(1) == c)
      return error("reserved double punctuator in a character class");
    const std::uint32_t cp = take_code_point();
    return Operand{CodeSet{{cp, cp}}, true, cp};
  }

  // After "[": the class up to and including its "]".
  Result<CodeSet> char_class(int depth) {
    if (depth > kMaxDepth) return error("classes nested too deeply");
    bool negate = false;
    if (peek() == '^' && !at_end()) {
      negate = true;
      ++pos_;
    }
    CodeSet result;
    // "[]" leaves the set empty and matches nothing; "[^]" is its complement and matches any code
    // point.
    if (peek() != ']' || at_end()) {
      auto first = class_operand(depth);
      if (!first) return Failure{first.error()};
      // The operator after the first operand decides the form of the class. Operations run from
      // left to right with that one operator, and a range must be nested, as in [\w--[a-f]].
      if ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-')) {
        result = first->set;
        const char op = peek();
        while (peek() == op && peek(1) == op && !at_end()) {
          pos_ += 2;
          auto next = class_operand(depth);
          if (!next) return Failure{next.error()};
          result = op == '&' ? intersect(result, next->set) : subtract(result, next->set);
        }
      } else {
        // Union form: each operand is held back for one turn, because a "-" after it makes it the
        // start of a range. A "--" is left alone here and rejected below as a mixed operation.
        Operand cur = std::move(*first);
        while (true) {
          if (cur.single && peek() == '-' && peek(1) != '-' && !at_end()) {
            ++pos_;
            auto hi = class_operand(depth);
            if (!hi) return Failure{hi.error()};
            if (!hi->single) return error("invalid character class range");
            if (hi->cp < cur.cp) return error("range out of order in character class");
            result.push_back({cur.cp, hi->cp});
          } else {
            result.insert(result.end(), cur.set.begin(), cur.set.end());
          }
          if (at_end()) return error("unterminated character class");
          if (peek() == ']') break;
          if ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-'))
            return error("mixed set operations in a character class");
          auto next = class_operand(depth);
          if (!next) return Failure{next.error()};
          cur = std::move(*next);
        }
        result = normalize(std::move(result));
      }
    }
    if (peek() != ']' || at_end()) return error("unterminated character class");
    ++pos_;
    // Folding must come before negation. With ignore_case, [^a] first grows to a and A and then
    // excludes both; folding the complement instead would bring "a" back by way of "A".
    if (ignore_case_) result = case_close(result);
    return negate ? complement(result) : result;
  }

  // ---- code generation ----

  static bool nullable(const Node& n) {
    using K = Node::Kind;
    // Tells whether a node can match without taking input, which decides if a loop body needs a
    // progress check. Anchors and word boundaries fall under the default.
    switch (n.kind) {
      case K::Char:
      case K::Set:
      case K::Any:
        return false;
      case K::Concat:
        for (const auto& k : n.kids)
          if (!nullable(k)) return false;
        return true;
      case K::Alt:
        for (const auto& k : n.kids)
          if (nullable(k)) return true;
        return false;
      case K::Repeat:
        return n.min == 0 || nullable(n.kids[0]);
      case K::Group:
        return nullable(n.kids[0]);
      default:
        return true;
    }
  }

  // One optional iteration of a repetition. As in ECMAScript, an optional iteration
  // that matches the empty string does not count.
  Status emit_optional_iteration(const Node& kid) {
    if (!nullable(kid)) return emit(kid);
    // Mark stores the position in a register, and Progress drops the thread if it has not moved
    // since, so "(a*)*" cannot go round on nothing. Each emitted copy gets its own register, which
    // keeps nested loops apart.
    const auto reg = static_cast<std::uint32_t>(2 * captures_ + out_->registers_++);
    push({Regexp::Op::Mark, reg});
    auto st = emit(kid);
    if (!st) return st;
    push({Regexp::Op::Progress, reg});
    return {};
  }

  std::uint32_t here() const { return static_cast<std::uint32_t>(out_->program_.size()); }
  // Returns the index of the new instruction, so that its targets can be patched once they are
  // known.
  std::uint32_t push(Regexp::Inst inst) {
    out_->program_.push_back(inst);
    return here() - 1;
  }

  Status emit(const Node& n) {
    // Checked on entry as well as on exit, so "(a{1000}){1000}" fails soon after the limit and
    // does not first write out a million instructions.
    if (out_->program_.size() > kMaxProgram) return error("expression too large");
    using K = Node::Kind;
    using Op = Regexp::Op;
    switch (n.kind) {
      case K::Empty:
        break;
      case K::Char:
        push({Op::Char, n.cp});
        break;
      case K::Any:
        push({Op::Any});
        break;
      case K::Set:
        // A one-character set becomes a plain comparison. Other sets are stored once per emission,
        // so "[ab]{3}" adds three.
        if (n.set.size() == 1 && n.set[0].lo == n.set[0].hi) {
          push({Op::Char, n.set[0].lo});
        } else {
          out_->sets_.push_back(n.set);
          push({Op::Set, static_cast<std::uint32_t>(out_->sets_.size() - 1)});
        }
        break;
      case K::Concat:
        for (const auto& k : n.kids) {
          auto st = emit(k);
          if (!st) return st;
        }
        break;
      case K::Alt: {
        // "a|b" becomes: 0 Split to 1 or 3, 1 Char a, 2 Jmp 4, 3 Char b. The x branch has
        // priority, so earlier alternatives win. The last one needs no jump, as it falls through
        // to the end.
        std::vector<std::uint32_t> jumps;
        for (std::size_t i = 0; i < n.kids.size(); ++i) {
          if (i + 1 < n.kids.size()) {
            const std::uint32_t split = push({Op::Split});
            out_->program_[split].x = here();
            auto st = emit(n.kids[i]);
            if (!st) return st;
            jumps.push_back(push({Op::Jmp}));
            out_->program_[split].y = here();
          } else {
            auto st = emit(n.kids[i]);
            if (!st) return st;
          }
        }
        for (auto j : jumps) out_->program_[j].x = here();
        break;
      }
      case K::Group: {
        // Group k keeps its start in slot 2k and its end in 2k + 1. Copies of a repeated group
        // share these slots, so the last iteration stays recorded.
        if (n.capture >= 0) push({Op::Save, static_cast<std::uint32_t>(2 * n.capture)});
        auto st = emit(n.kids[0]);
        if (!st) return st;
        if (n.capture >= 0) push({Op::Save, static_cast<std::uint32_t>(2 * n.capture + 1)});
        break;
      }
      case K::Repeat: {
        const Node& kid = n.kids[0];
        // A repetition is written out as copies of its body, so the count is checked before any is
        // emitted. An open one needs min copies plus one for the loop; the cap on parsed counts
        // keeps min + 1 from wrapping.
        const std::uint32_t copies = n.max == kInfinite ? n.min + 1 : n.max;
        if (copies > kMaxProgram) return error("repetition count too large");
        for (std::uint32_t i = 0; i < n.min; ++i) {
          auto st = emit(kid);
          if (!st) return st;
        }
        if (n.max == kInfinite) {
          // "a+" becomes: 0 Char a, 1 Split to 2 or 4, 2 Char a, 3 Jmp 1. A lazy loop swaps the
          // two targets of the Split, so leaving comes first.
          const std::uint32_t split = push({Op::Split});
          const std::uint32_t body = here();
          auto st = emit_optional_iteration(kid);
          if (!st) return st;
          push({Op::Jmp, 0, split});
          const std::uint32_t out = here();
          out_->program_[split].x = n.greedy ? body : out;
          out_->program_[split].y = n.greedy ? out : body;
        } else {
          // "a{1,3}" becomes a, Split, a, Split, a, with both splits able to jump straight to the
          // end. That address is known only after the last copy, hence the second pass.
          std::vector<std::uint32_t> splits;
          for (std::uint32_t i = n.min; i < n.max; ++i) {
            const std::uint32_t split = push({Op::Split});
            splits.push_back(split);
            out_->program_[split].x = here();  // body, fixed up below for lazy
            auto st = emit_optional_iteration(kid);
            if (!st) return st;
          }
          const std::uint32_t out = here();
          for (auto s : splits) {
            // The body starts right after its Split.
            const std::uint32_t body = s + 1;
            out_->program_[s].x = n.greedy ? body : out;
            out_->program_[s].y = n.greedy ? out : body;
          }
        }
        break;
      }
      case K::Begin:
        push({Op::AssertBegin});
        break;
      case K::End:
        push({Op::AssertEnd});
        break;
      case K::WordB:
        push({Op::WordBoundary});
        break;
      case K::NotWordB:
        push({Op::NotWordBoundary});
        break;
    }
    if (out_->program_.size() > kMaxProgram) return error("expression too large");
    return {};
  }

  std::string_view src_;
  bool ignore_case_;
  std::size_t pos_ = 0;
  // Count of capturing groups; also fixes where loop registers begin.
  std::size_t captures_ = 0;
  // Set only while emit() runs.
  Regexp* out_ = nullptr;
};

Result<Regexp> Regexp::compile(std::string_view pattern, bool ignore_case) {
  return RegexpCompiler(pattern, ignore_case).run();
}

// Runs the threads side by side, so the work grows with input length times program size, not with
// the number of paths. The match must cover the whole input. On failure the caller's captures are
// left untouched.
bool Regexp::match(std::string_view input, std::vector<Span>* captures) const {
  const std::size_t nprog = program_.size();
  // Without a request for captures only the loop registers are tracked.
  const bool want_captures = captures != nullptr;
  // Instructions number registers after the capture slots, so first_slot is taken off when those
  // are not kept. Two groups and one register need five slots with captures, one without.
  const std::size_t first_slot = want_captures ? 0 : 2 * captures_;
  const std::size_t nslots = 2 * captures_ + registers_ - first_slot;
  constexpr std::size_t kUnset = std::string_view::npos;

  // A thread list: the threads' program counters in priority order, with their capture
  // slots side by side, and a marker per instruction so that each one is added once.
  struct List {
    // Thread t owns the nslots entries of slots that start at t * nslots. mark stores the position
    // at which an instruction was last added, so it need not be cleared between steps.
    std::vector<std::uint32_t> pcs;
    std::vector<std::size_t> slots;
    std::vector<std::size_t> mark;
  };
  List lists[2];
  for (auto& l : lists) {
    l.pcs.reserve(nprog);
    l.slots.reserve(nprog * nslots);
    l.mark.assign(nprog, kUnset);
  }
  // Either an instruction to visit, or an order to put a slot back to its old value.
  struct Frame {
    std::uint32_t pc;
    bool restore;
    std::uint32_t slot;
    std::size_t old;
  };
  std::vector<Frame> stack;
  std::vector<std::size_t> caps(nslots, kUnset);

  auto is_word = [&](std::size_t at) {
    // Works on bytes. Those of a non-ASCII character are 0x80 or above and so never count as word
    // characters.
    if (at >= input.size()) return false;
    const auto ch = static_cast<unsigned char>(input[at]);
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
           ch == '_';
  };
  auto word_before = [&](std::size_t at) { return at > 0 && is_word(at - 1); };

  // Follows the empty transitions from `pc0` at `pos`, adding the threads that wait for
  // input (or have matched) to `list`, in priority order.
  auto add = [&](List& list, std::uint32_t pc0, std::size_t pos) {
    stack.push_back({pc0, false, 0, 0});
    while (!stack.empty()) {
      const Frame f = stack.back();
      stack.pop_back();
      if (f.restore) {
        caps[f.slot] = f.old;
        continue;
      }
      const std::uint32_t pc = f.pc;
      // A thread of higher priority has already been here at this position, so the later one is
      // dropped. This also ends cycles of empty transitions.
      if (list.mark[pc] == pos) continue;
      list.mark[pc] = pos;
      const Inst& in = program_[pc];
      switch (in.op) {
        case Op::Jmp:
          stack.push_back({in.x, false, 0, 0});
          break;
        case Op::Split:
          // The stack takes y first so that x comes off first, with everything reachable from it,
          // which keeps the priority order.
          stack.push_back({in.y, false, 0, 0});
          stack.push_back({in.x, false, 0, 0});
          break;
        case Op::Save:
          if (want_captures) {
            // The restore frame lies under the continuation, so it runs once the paths through
            // this Save are done. A lower branch of an earlier Split then sees the old value.
            stack.push_back({0, true, in.arg, caps[in.arg]});
            caps[in.arg] = pos;
          }
          stack.push_back({pc + 1, false, 0, 0});
          break;
        case Op::Mark: {
          const auto slot = static_cast<std::uint32_t>(in.arg - first_slot);
          stack.push_back({0, true, slot, caps[slot]});
          caps[slot] = pos;
          stack.push_back({pc + 1, false, 0, 0});
          break;
        }
        case Op::Progress:
          // An iteration that took no input ends here; the way past the loop comes from its Split.
          if (caps[in.arg - first_slot] != pos) stack.push_back({pc + 1, false, 0, 0});
          break;
        case Op::AssertBegin:
          if (pos == 0) stack.push_back({pc + 1, false, 0, 0});
          break;
        case Op::AssertEnd:
          if (pos == input.size()) stack.push_back({pc + 1, false, 0, 0});
          break;
        case Op::WordBoundary:
        case Op::NotWordBoundary:
          // A boundary exists where exactly one side is a word character. Comparing with the
          // opcode turns the same test round for \B.
          if ((word_before(pos) != is_word(pos)) == (in.op == Op::WordBoundary))
            stack.push_back({pc + 1, false, 0, 0});
          break;
        // Char, Set, Any and Match stay in the list with a copy of the current slots.
        default:
          list.pcs.push_back(pc);
          list.slots.insert(list.slots.end(), caps.begin(), caps.end());
          break;
      }
    }
  };

  std::size_t pos = 0;
  List* cur = &lists[0];
  List* next = &lists[1];
  // Threads start only at position 0, so a match begins there even without "^".
  add(*cur, 0, 0);
  while (true) {
    if (cur->pcs.empty()) return false;
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // One more round runs at the end of the input, without a character, so that Match threads can
    // be seen there.
    const bool has_char = pos < input.size();
    if (has_char) {
      const DecodedCodePoint decoded = decode_utf8_at(input, pos);
      cp = decoded.value;
      len = decoded.length;
    }
    next->pcs.clear();
    next->slots.clear();
    for (std::size_t t = 0; t < cur->pcs.size(); ++t) {
      const Inst& in = program_[cur->pcs[t]];
      const std::size_t* tslots = cur->slots.data() + t * nslots;
      if (in.op == Op::Match) {
        // A thread that finishes early is dropped and the others go on, so "a|ab" still matches
        // "ab".
        if (pos != input.size()) continue;
        if (captures) {
          captures->assign(captures_, Span{});
          for (std::size_t g = 0; g < captures_; ++g) {
            // A group that took no part in the match keeps the default Span.
            if (tslots[2 * g] != kUnset && tslots[2 * g + 1] != kUnset)
              (*captures)[g] = Span{tslots[2 * g], tslots[2 * g + 1]};
          }
        }
        // The list is in priority order, so the first finished thread decides the captures.
        return true;
      }
      if (!has_char) continue;
      bool ok = false;
      if (in.op == Op::Char) {
        ok = cp == in.arg;
      } else if (in.op == Op::Set) {
        ok = contains(sets_[in.arg], cp);
      } else if (in.op == Op::Any) {
        ok = true;
      }
      if (ok) {
        // add() works on caps, so this thread's slots are loaded before its next transitions are
        // followed.
        std::copy(tslots, tslots + nslots, caps.begin());
        add(*next, cur->pcs[t] + 1, pos + len);
      }
    }
    if (!has_char) return false;
    pos += len;
    // Swapping pointers reuses both lists' buffers; the old one is cleared at the top of the next
    // round.
    std::swap(cur, next);
  }
}

}  // namespace tovra::url::detail
