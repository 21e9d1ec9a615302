#include "sign_in/callback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "properties.h"

namespace tovra::sign_in {
namespace {

const std::string Token = "00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff";

TEST(PercentDecode, Cases) {
  struct Case {
    std::string_view value;
    std::string_view decoded;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"x%20y", "x y"},
      {"x+y", "x+y"},
      {"%41%62", "Ab"},
      {"%4a%4A", "JJ"},
      {"%zz", "%zz"},
      {"%4z", "%4z"},
      {"%", "%"},
      {"a%4", "a%4"},
      {"%%41", "%A"},
      {"%C3%A9", "\xC3\xA9"},
      {"%c3%a9", "\xC3\xA9"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%00", std::string_view("\0", 1)},
      {"%25", "%"},
      {"%E9", ""},           // a lone byte that is not UTF-8 on its own
      {"ok%C3", ""},         // a sequence cut short
      {"%C0%AF", ""},        // overlong form
      {"%ED%A0%80", ""},     // a surrogate
      {"%F4%90%80%80", ""},  // past U+10FFFF
      {"\xFF", ""},          // a raw invalid byte
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode_value(c.value), c.decoded) << c.value;
}

TEST(ParseCallbackQuery, Cases) {
  struct Case {
    std::string_view request;
    CallbackParams expected;  // token, state, email, name
  };
  const Case cases[] = {
      {"GET /callback?token=t&state=s&email=a%40b.c&name=Ann%20Lee HTTP/1.1\r\nHost: x\r\n\r\n",
       {"t", "s", "a@b.c", "Ann Lee"}},
      {"GET /callback?state=s HTTP/1.1", {"", "s", "", ""}},
      {"GET /callback HTTP/1.1\r\n", {}},                              // no query at all
      {"GET /callback??state=s HTTP/1.1", {"", "s", "", ""}},          // "??" removed whole
      {"GET /callback?state=s HTTP/1.1 HTTP/1.1", {"", "s", "", ""}},  // both versions cut
      {"GET /callback?state=s HTTP/1.0 HTTP/1.1", {"", "s", "", ""}},
      {"GET /callback?state=s HTTP/1.1 HTTP/1.0", {"", "s HTTP/1.1", "", ""}},  // 1.1 goes first
      {"GET /callback?state=s HTTP/2", {"", "s HTTP/2", "", ""}},  // other versions stay
      {"GET /callback?state=a&state=b", {"", "b", "", ""}},        // the last one wins
      {"GET /callback?state=a&state=", {}},                        // also when empty
      {"GET /callback?state=a&state", {}},                         // a key without "="
      {"GET /callback?state=a=b=c", {"", "a=b=c", "", ""}},
      {"GET /callback?&&state=s&", {"", "s", "", ""}},  // empty pieces
      {"GET /callback?x?state=s&state?=t&name=q?r", {"", "", "", "q?r"}},
      {"GET /callback?State=s&%73tate=t&token=u", {"u", "", "", ""}},  // keys are exact
      {"GET /callback?name=%E9&email=%C3%A9", {"", "", "\xC3\xA9", ""}},
      {"GET /callback?token=x+y", {"x+y", "", "", ""}},
      // Only the first line counts, and a CR goes only when an LF ended the line.
      {"GET /callback?state=s\r\nX: ?token=t", {"", "s", "", ""}},
      {"GET /callback?state=s\nX", {"", "s", "", ""}},
      {"GET /callback?state=s\r", {"", "s\r", "", ""}},
      {"GET /callback?state=s\r\r\n", {"", "s\r", "", ""}},
      {"GET /callback?token=t&state=s HTTP/1.1\r", {"t", "s HTTP/1.1\r", "", ""}},
  };
  for (const Case& c : cases) {
    const CallbackParams got = parse_callback_query(c.request);
    EXPECT_EQ(got.token, c.expected.token) << c.request;
    EXPECT_EQ(got.state, c.expected.state) << c.request;
    EXPECT_EQ(got.email, c.expected.email) << c.request;
    EXPECT_EQ(got.name, c.expected.name) << c.request;
  }
}

TEST(Responses, AreByteForByte) {
  const std::string_view forbidden_page =
      "<html><body style='font-family:system-ui;display:flex;align-items:center;justify-content"
      ":center;height:100vh;margin:0;background:#0f0f0f;color:#ef4444'><div style='text-align:c"
      "enter'><h2>Authentication Error</h2><p style='color:#78716c'>Invalid or expired session."
      " Please try again from the app.</p></div></body></html>";
  const std::string_view success_page =
      "<html><head><style>*{margin:0;padding:0;box-sizing:border-box}body{font-family:-apple-sy"
      "stem,BlinkMacSystemFont,system-ui,sans-serif;display:flex;align-items:center;justify-con"
      "tent:center;height:100vh;background:#0f0f0f;color:#f5f5f4}.card{text-align:center;backgr"
      "ound:#1a1a1a;padding:48px 40px;border-radius:20px;border:1px solid rgba(255,255,255,0.08"
      ");max-width:380px}.logo{width:64px;height:64px;margin:0 auto 16px;background:linear-grad"
      "ient(135deg,#6366f1,#06b6d4);border-radius:16px;display:flex;align-items:center;justify-"
      "content:center;font-size:32px}h2{font-size:22px;font-weight:700;margin-bottom:8px;backgr"
      "ound:linear-gradient(135deg,#6366f1,#06b6d4);-webkit-background-clip:text;-webkit-text-f"
      "ill-color:transparent}p{color:#78716c;font-size:14px;line-height:1.5}.countdown{margin-t"
      "op:16px;font-size:12px;color:#57534e}</style></head><body><div class='card'><div class='"
      "logo'>&#10003;</div><h2>Connected to Tovra AI</h2><p>You can close this window.<br>Retur"
      "ning to the app...</p><p class='countdown' id='cd'>Closing in 3s</p></div><script>let s="
      "3;const t=setInterval(()=>{s--;document.getElementById('cd').textContent='Closing in '+s"
      "+'s';if(s<=0){clearInterval(t);window.close();document.getElementById('cd').textContent="
      "'You can close this tab.';}},1000);</script></body></html>";
  EXPECT_EQ(ForbiddenResponse,
            "HTTP/1.1 403 Forbidden\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" +
                std::string(forbidden_page));
  EXPECT_EQ(SuccessResponse,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" +
                std::string(success_page));
  EXPECT_EQ(forbidden_page.size(), 319U);
  EXPECT_EQ(success_page.size(), 1290U);
  EXPECT_EQ(ForbiddenResponse.size(), 389U);
  EXPECT_EQ(SuccessResponse.size(), 1353U);
}

TEST(HandleCallback, AcceptsTheCurrentStateOnceAndRenewsIt) {
  CsrfState csrf(Token);
  const std::string request = "GET /callback?token=abc&state=" + Token + " HTTP/1.1\r\n\r\n";

  const CallbackOutcome first = handle_callback(request, csrf);
  EXPECT_TRUE(first.accepted);
  EXPECT_EQ(first.response, SuccessResponse);
  EXPECT_EQ(first.params, (CallbackParams{"abc", Token, "", ""}));
  EXPECT_NE(csrf.snapshot(), Token);
  EXPECT_EQ(csrf.snapshot().size(), 64U);

  const CallbackOutcome replay = handle_callback(request, csrf);
  EXPECT_FALSE(replay.accepted);
  EXPECT_EQ(replay.response, ForbiddenResponse);
}

TEST(HandleCallback, RefusesWithoutTouchingTheToken) {
  std::string one_off = Token;
  one_off[10] = 'e';
  std::string upper = Token;
  for (char& c : upper) c = c == 'f' ? 'F' : c;
  const std::string refused[] = {
      "GET /callback?token=t HTTP/1.1",
      "GET /callback?token=t&state= HTTP/1.1",
      "GET /callback?token=t&state HTTP/1.1",
      "GET /callback?token=t&state=" + one_off + " HTTP/1.1",
      "GET /callback?token=t&state=" + upper + " HTTP/1.1",
      "GET /callback?token=t&state=" + Token + "&state=" + one_off + " HTTP/1.1",
      "GET /callback?token=t&state=" + Token + " HTTP/2",
      "GET /callback HTTP/1.1",
  };
  CsrfState csrf(Token);
  for (const std::string& request : refused) {
    const CallbackOutcome outcome = handle_callback(request, csrf);
    EXPECT_FALSE(outcome.accepted) << request;
    EXPECT_EQ(outcome.response, ForbiddenResponse) << request;
    EXPECT_EQ(csrf.snapshot(), Token) << request;
  }
}

TEST(HandleCallback, AcceptsTheLastStateAndAStateWithoutToken) {
  for (const std::string& tail : {"?state=wrong&state=" + Token, "?state=" + Token + "&token="}) {
    CsrfState csrf(Token);
    const CallbackOutcome outcome = handle_callback("GET /callback" + tail + " HTTP/1.1", csrf);
    EXPECT_TRUE(outcome.accepted) << tail;
    EXPECT_EQ(outcome.response, SuccessResponse) << tail;
    EXPECT_TRUE(outcome.params.token.empty());
    EXPECT_FALSE(csrf.matches(Token)) << tail;
  }
}

// Inputs that once broke a fuzz target stay fixed.
TEST(FuzzCrashers, StillHoldTheProperties) {
  const std::filesystem::path root = TOVRA_SIGN_IN_CRASHERS_DIR;
  for (const char* target : {"callback_request", "percent_decoding"}) {
    ASSERT_TRUE(std::filesystem::is_directory(root / target)) << root / target;
    for (const auto& entry : std::filesystem::directory_iterator(root / target)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      const auto broken = std::string_view(target) == "callback_request"
                              ? fuzzing::check_callback_request(bytes)
                              : fuzzing::check_percent_decoding(bytes);
      EXPECT_FALSE(broken.has_value()) << entry.path() << ": " << broken.value_or("");
    }
  }
}

}  // namespace
}  // namespace tovra::sign_in
