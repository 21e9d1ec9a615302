#include "url/glob.h"

#include <cstddef>

namespace tovra::url {

bool glob_match(std::string_view pattern, std::string_view text) {
  // The classic two-pointer walk: on a mismatch, go back to just after the last "*" and
  // let it swallow one more character. Each "*" only ever moves forward, so this is
  // linear for patterns with one "*" and O(p × t) at worst.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      if (p + 1 == pattern.size()) return true;  // a final "*" takes the rest
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace tovra::url
