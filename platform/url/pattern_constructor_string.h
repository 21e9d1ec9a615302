#pragma once

// The constructor string parser (URL Pattern Standard, #constructor-string-parsing):
// splits a string such as "https://example.com/:id/*" into its component patterns.

#include <string_view>

#include "base/result.h"
#include "url/url_pattern.h"

namespace tovra::url::detail {

// URL Pattern Standard, #parse-a-constructor-string
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace tovra::url::detail
