#pragma once

// The constructor string parser (https://urlpattern.spec.whatwg.org/#constructor-string-parsing):
// splits a string such as "https://example.com/:id/*" into its component patterns.

#include <string_view>

#include "base/result.h"
#include "url/url_pattern.h"

namespace tovra::url::detail {

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace tovra::url::detail
