#pragma once

// UTF-8 checks on bytes that come from the network.

#include <string>
#include <string_view>

namespace tovra::sign_in {

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// bytes as UTF-8 text, each maximal ill-formed subsequence replaced by U+FFFD (the
// Unicode Standard's recommended practice, as the WHATWG decoder does).
std::string utf8_lossy(std::string_view bytes);

}  // namespace tovra::sign_in
