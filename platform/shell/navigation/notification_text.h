#pragma once

// What a page's notification may put before the desktop's notification service: its title
// and body cut to a size any notification bubble has room for, the body escaped where the
// service reads markup, and no more notifications than a person can read.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/rate_bound.h"

namespace tovra::shell {

// The most bytes of UTF-8 a title and a body keep (docs/page-api.md says so to web app
// authors).
inline constexpr std::size_t kMaxNotificationTitle = 256;
inline constexpr std::size_t kMaxNotificationBody = 4096;

// text cut to at most max_bytes at a character boundary, with "…" (counted in max_bytes) in
// place of what was cut; text that fits comes back as it is. text is valid UTF-8.
std::string cut_text(std::string_view text, std::size_t max_bytes);

// text with the characters markup would read as its own (& < > " ') written as character
// references, so that it shows them instead: in a notification for a server that advertises
// "body-markup", and in the HTML of the failure screen (element content and quoted attribute
// values alike).
std::string escape_markup(std::string_view text);

// Page notifications: five at once, then two a second. The rest are dropped.
inline constexpr double kNotificationsPerSecond = 2;
inline constexpr double kNotificationBurst = 5;

}  // namespace tovra::shell
