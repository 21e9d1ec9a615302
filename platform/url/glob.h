#pragma once

#include <string_view>

namespace tovra::url {

// Glob matching of labels and URL texts: "*" matches any run of characters, "/"
// included; every other character matches itself; case-sensitive; the whole text must
// match. Runs in O(pattern × text) at worst, with no recursion.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tovra::url
