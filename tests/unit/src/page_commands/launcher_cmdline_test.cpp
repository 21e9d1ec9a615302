// The Windows launcher command lines, checked as text here; tests/windows/launcher runs them
// through the real cmd under Wine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/process.h"

namespace tovra::os {
namespace {

// Compares the text of Windows command lines with exact expected strings, without starting a
// process. cmd_start_command_line wraps a URL for cmd's start, and quote_windows_arg quotes one
// program argument. URLs that cannot be passed on are checked by their error text.
TEST(CmdStartCommandLine, KeepsTheUrlInsideQuotesAndEveryPercentSignOutside) {
  struct Case {
    std::string url;
    std::string line;
  };
  // start takes a first quoted argument as the window title, so the empty pair of quotes keeps the
  // URL from being read as one. /v:off leaves !TMP! unexpanded.
  const std::string head = "cmd /d /v:off /c start \"\" ";
  // Each % closes the quotes, stands bare and opens them again. A quote in the URL becomes %22,
  // whose % is treated the same way.
  const std::vector<Case> cases = {
      {"https://a.test/", head + "\"https://a.test/\""},
      {"https://a.test/?a=1&b=2|c^d(e)<f>g!TMP! h",
       head + "\"https://a.test/?a=1&b=2|c^d(e)<f>g!TMP! h\""},
      {"https://a.test/%PATH%", head + "\"https://a.test/\"%\"PATH\"%\"\""},
      {"https://a.test/%%x", head + "\"https://a.test/\"%\"\"%\"x\""},
      {"https://a.test/\"&calc", head + "\"https://a.test/\"%\"22&calc\""},
      {"%", head + "\"\"%\"\""},
      {"", head + "\"\""},
  };
  for (const auto& c : cases) {
    auto line = cmd_start_command_line(c.url);
    ASSERT_TRUE(line.ok()) << c.url;
    EXPECT_EQ(*line, c.line) << c.url;
  }
}

TEST(CmdStartCommandLine, RefusesControlCharacters) {
  // The length 17 keeps the NUL: 15 characters of address, the NUL and x.
  for (std::string url : {std::string("https://a.test/\n&calc"), std::string("https://a.test/\r"),
                          std::string("https://a.test/\x1a"), std::string("https://a\x7f"),
                          std::string("https://a.test/\0x", 17)}) {
    auto line = cmd_start_command_line(url);
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error().message, "the URL contains control characters");
  }
}

TEST(QuoteWindowsArg, RoundTripsThroughTheRuntimeRules) {
  struct Case {
    std::string arg;
    std::string quoted;
  };
  // Backslashes are doubled only before a quote, the closing one included, so two of them and a
  // quote become five and a quote.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"https://a.test/?q=a&b", "https://a.test/?q=a&b"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_arg(c.arg), c.quoted) << c.arg;
}

}  // namespace
}  // namespace tovra::os
