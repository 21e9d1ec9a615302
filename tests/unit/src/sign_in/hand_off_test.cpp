#include "sign_in/hand_off.h"

#include <gtest/gtest.h>

#include "recording_app.h"

namespace tovra::sign_in {
namespace {

using testing::Navigation;
using testing::RecordingApp;

TEST(PercentEncode, Cases) {
  struct Case {
    std::string_view value;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"Ann Lee", "Ann%20Lee"},
      {"a@b.c", "a%40b.c"},
      {"\xC3\xA9", "%C3%A9"},
      {"a&b#c=d", "a%26b%23c%3Dd"},
      {"100%+", "100%25%2B"},
      {"/?:", "%2F%3F%3A"},
      {std::string_view("\0\x7F\xFF", 3), "%00%7F%FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_encode_value(c.value), c.encoded) << c.value;
}

TEST(HandOff, NavigatesMainWithTheEncodedValues) {
  struct Case {
    CallbackParams params;
    std::string_view url;
  };
  const Case cases[] = {
      {{"tok.1", "state", "ann@example.com", "Ann Lee"},
       "https://app.example/app/"
       "#auth_token=tok.1&auth_email=ann%40example.com&auth_name=Ann%20Lee"},
      {{"tok", "", "", ""}, "https://app.example/app/#auth_token=tok&auth_email=&auth_name="},
      {{"t&auth_name=x", "", "e#f", "Ren\xC3\xA9"},
       "https://app.example/app/"
       "#auth_token=t%26auth_name%3Dx&auth_email=e%23f&auth_name=Ren%C3%A9"},
  };
  for (const Case& c : cases) {
    RecordingApp app;
    hand_off_sign_in(app, "https://app.example/app/", c.params);
    EXPECT_EQ(app.navigations(), (std::vector<Navigation>{{"main", std::string(c.url)}}));
  }
}

TEST(HandOff, WithoutAWindowMainNavigatesNothing) {
  RecordingApp app({"settings"});
  hand_off_sign_in(app, "https://app.example/app/", {"tok", "", "", ""});
  EXPECT_TRUE(app.navigations().empty());
}

}  // namespace
}  // namespace tovra::sign_in
