#pragma once

// Processing a URLPatternInit (URL Pattern Standard, #process-a-urlpatterninit):
// the components of a pattern or of an input, filled in from the base URL and, for an
// input, canonicalised.

#include <optional>
#include <string>

#include "base/result.h"
#include "url/url_pattern.h"

namespace tovra::url::detail {

enum class InitType : std::uint8_t { Pattern, Url };

// URL Pattern Standard, #process-a-urlpatterninit
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                    const std::optional<std::string>& defaults);

}  // namespace tovra::url::detail
