// What a page's notification may hand the desktop: cut titles and bodies, markup written as
// text, and a bound on how many come.

#include "shell/navigation/notification_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra::shell {
namespace {

TEST(NotificationText, CutsAtACharacterBoundaryWithAnEllipsis) {
  const struct {
    std::string text;
    std::size_t max;
    std::string cut;
  } cases[] = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"eleven char", 10, "eleven \u2026"},
      // "é" is two bytes; a cut inside one takes the whole character.
      {"abcde\u00e9\u00e9\u00e9", 9, "abcde\u2026"},
      {"abcdef\u00e9\u00e9", 9, "abcdef\u2026"},
      {"\u20ac\u20ac\u20ac\u20ac", 8, "\u20ac\u2026"},
      {"anything", 2, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_text(c.text, c.max), c.cut) << c.text;
  const std::string huge(64 * 1024 * 1024, 'x');
  EXPECT_EQ(cut_text(huge, kMaxNotificationBody).size(), kMaxNotificationBody);
}

TEST(NotificationText, EscapesWhatAServerReadsAsMarkup) {
  EXPECT_EQ(escape_markup(R"(<a href="https://x">win</a> & <img src='file:///etc/passwd'>)"),
            "&lt;a href=&quot;https://x&quot;&gt;win&lt;/a&gt; &amp; "
            "&lt;img src=&#39;file:///etc/passwd&#39;&gt;");
  EXPECT_EQ(escape_markup("plain text, caf\u00e9"), "plain text, caf\u00e9");
}

TEST(RateBound, LetsABurstThroughThenAFewASecond) {
  using namespace std::chrono_literals;
  RateBound bound(2, 5);
  const auto start = RateBound::Clock::time_point{} + 1h;
  int passed = 0;
  for (int i = 0; i < 3000; ++i) passed += bound.take(start) ? 1 : 0;
  EXPECT_EQ(passed, 5);
  EXPECT_FALSE(bound.take(start + 400ms));
  EXPECT_TRUE(bound.take(start + 500ms));
  EXPECT_FALSE(bound.take(start + 600ms));
  // A long quiet time fills the bucket to the burst, not past it.
  passed = 0;
  for (int i = 0; i < 100; ++i) passed += bound.take(start + 1h) ? 1 : 0;
  EXPECT_EQ(passed, 5);
  // A clock that goes back gives nothing.
  EXPECT_FALSE(bound.take(start));
}

}  // namespace
}  // namespace tovra::shell
