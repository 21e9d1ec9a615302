// The window shell's backend-neutral parts: versions, start pages, bridge messages, reply
// order and the page scripts of a window.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/app.h"
#include "shell/bridge/ipc.h"
#include "shell/groups/semver.h"
#include "shell/navigation/start_page.h"

namespace tovra::shell {
namespace {

TEST(SemVer, ParsesValidVersions) {
  struct Case {
    const char* text;
    SemVer expected;
  };
  const Case cases[] = {
      {"0.3.0", {0, 3, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0+build.5", {1, 0, 0, "", "build.5"}},
      {"1.0.0-rc-1+001", {1, 0, 0, "rc-1", "001"}},  // build identifiers may lead with 0
      {"18446744073709551615.0.0", {18446744073709551615ULL, 0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    auto v = SemVer::parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().message;
    EXPECT_EQ(*v, c.expected) << c.text;
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemVer, RefusesInvalidVersions) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
                           "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "a.b.c", "1.2.3 ",
                           " 1.2.3", "-1.2.3", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(SemVer::parse(text).ok()) << '"' << text << '"';
  }
}

TEST(StartPage, IndexHtmlIsTheBaseItselfAndOtherPathsResolve) {
  const std::string base = "https://tovra.ai/app/";
  struct Case {
    const char* page;
    const char* expected;
  };
  const Case cases[] = {
      {"index.html", "https://tovra.ai/app/"},
      {"settings.html", "https://tovra.ai/app/settings.html"},
      {"./index.html", "https://tovra.ai/app/index.html"},
      {"Index.html", "https://tovra.ai/app/Index.html"},
      {"/root.html", "https://tovra.ai/root.html"},
      {"https://other.example/x", "https://other.example/x"},
  };
  for (const Case& c : cases) {
    auto resolved = resolve_start_page(c.page, base);
    ASSERT_TRUE(resolved.ok()) << c.page;
    EXPECT_EQ(*resolved, c.expected) << c.page;
  }
  EXPECT_FALSE(resolve_start_page("index.html", "not a url").ok());
  EXPECT_FALSE(resolve_start_page("https://[::1", base).ok());
}

// The call parsed from text sent by the document at url; a refusal fails the test with its
// message.
IpcCall parse_call(std::string_view url, std::string_view text) {
  auto parsed = parse_ipc_message(url, text);
  if (const auto* refusal = std::get_if<IpcRefusal>(&parsed)) {
    ADD_FAILURE() << text << ": refused: " << refusal->message;
    return {};
  }
  return std::get<IpcCall>(std::move(parsed));
}

TEST(IpcMessage, ParsesArgumentsAndBytes) {
  const IpcCall call = parse_call(
      "https://tovra.ai/app/", R"({"cmd":"open_in_browser","id":7,"args":{"url":"https://x/"}})");
  EXPECT_EQ(call.cmd, "open_in_browser");
  EXPECT_EQ(call.id, 7);
  EXPECT_EQ(call.url, "https://tovra.ai/app/");
  ASSERT_TRUE(std::holds_alternative<Json>(call.body));
  EXPECT_EQ(std::get<Json>(call.body), Json({{"url", "https://x/"}}));

  const IpcCall no_args = parse_call("u", R"({"cmd":"get_csrf_state","id":1})");
  EXPECT_EQ(std::get<Json>(no_args.body), Json::object());

  const IpcCall bytes = parse_call("u", R"({"cmd":"c","id":2,"bytes":"AAH/"})");
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(bytes.body));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes.body),
            (std::vector<std::uint8_t>{0x00, 0x01, 0xff}));
}

TEST(IpcMessage, CallerUrlIsNeverThePages) {
  // The URL is the one the engine reported; a "url" in the page's text changes nothing.
  const IpcCall call = parse_call("https://tovra.ai/app/",
                                  R"({"cmd":"c","id":1,"url":"https://evil.test/","args":"a\nb"})");
  EXPECT_EQ(call.url, "https://tovra.ai/app/");
  EXPECT_EQ(std::get<Json>(call.body), Json("a\nb"));
}

// A refusal names the call whenever the message carries a numeric id, so that call fails in
// the page rather than waiting for ever; without one there is no call to name.
TEST(IpcMessage, RefusesMalformedMessages) {
  struct Case {
    const char* url;
    const char* text;
    Json id;
  };
  const Case cases[] = {
      {"", "", nullptr},
      {"", R"({"cmd":"c","id":1})", nullptr},
      {"u", "", nullptr},
      {"u", "null", nullptr},
      {"u", "[]", nullptr},
      {"u", "\"text\"", nullptr},
      {"u", "{", nullptr},
      {"u", R"({"cmd":"c"})", nullptr},
      {"u", R"({"cmd":"c","id":"1"})", nullptr},
      {"u", R"({"id":1})", 1},
      {"u", R"({"cmd":5,"id":2})", 2},
      {"u", R"({"cmd":"c","id":3,"bytes":"***="})", 3},
      {"u", R"({"cmd":"c","id":4,"bytes":5})", 4},
      {"u", R"({"cmd":"c","id":5,"bytes":"AA==","args":{}})", 5},
  };
  for (const Case& c : cases) {
    auto parsed = parse_ipc_message(c.url, c.text);
    const auto* refusal = std::get_if<IpcRefusal>(&parsed);
    ASSERT_NE(refusal, nullptr) << c.text;
    EXPECT_EQ(refusal->id, c.id) << c.text;
    EXPECT_TRUE(refusal->message.starts_with("invalid IPC message: ")) << refusal->message;
  }
}

// A lone half of a UTF-16 pair (as JSON.stringify writes it) is no Unicode text: the call is
// refused, but by its id. Whole pairs and escaped backslashes are no such half.
TEST(IpcMessage, ALoneSurrogateIsRefusedByTheCallsId) {
  const std::string lone =
      "invalid IPC message: a text holds a lone surrogate (half of a UTF-16 pair), which is no "
      "Unicode character";
  const struct {
    const char* text;
    Json id;
  } refused[] = {
      {R"({"cmd":"c","id":6,"args":{"t":"\ud800"}})", 6},
      {R"({"cmd":"c","id":7,"args":{"t":"a\udc00b"}})", 7},
      {R"({"cmd":"c","args":{"\udbff":1},"id":8})", 8},
      {R"({"cmd":"c","id":9,"args":["\ud83d\ud83d\ude00"]})", 9},
      {R"({"cmd":"c","id":10,"args":["\\\ud800"]})", 10},
  };
  for (const auto& c : refused) {
    auto parsed = parse_ipc_message("u", c.text);
    const auto* refusal = std::get_if<IpcRefusal>(&parsed);
    ASSERT_NE(refusal, nullptr) << c.text;
    EXPECT_EQ(refusal->id, c.id) << c.text;
    EXPECT_EQ(refusal->message, lone) << c.text;
  }
  // A lone surrogate and no numeric id: nothing to answer.
  auto no_id = parse_ipc_message("u", R"({"cmd":"c","id":"1","args":"\ud800"})");
  ASSERT_NE(std::get_if<IpcRefusal>(&no_id), nullptr);
  EXPECT_EQ(std::get<IpcRefusal>(no_id).id, nullptr);

  const IpcCall pair = parse_call("u", R"({"cmd":"c","id":1,"args":["\ud83d\ude00","\\ud800"]})");
  EXPECT_EQ(std::get<Json>(pair.body), Json::array({"\xF0\x9F\x98\x80", "\\ud800"}));
}

enum class Nest { Arrays, Objects };

// A value nested levels containers deep: [[0]] or {"a":{"a":0}} for 2.
std::string nested(int levels, Nest kind) {
  const std::string open = kind == Nest::Arrays ? "[" : R"({"a":)";
  const std::string close = kind == Nest::Arrays ? "]" : "}";
  std::string text;
  text.reserve(static_cast<std::size_t>(levels) * (open.size() + close.size()) + 1);
  for (int i = 0; i < levels; ++i) text += open;
  text += '0';
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

// How many containers deep value goes along its first elements, counted without recursion.
int depth_of(const Json& value) {
  int depth = 0;
  for (const Json* v = &value; v->is_structured() && !v->empty(); v = &*v->begin()) ++depth;
  return depth;
}

// The message object counts as one level, so arguments may nest one level less than the
// limit. 45,601 arrays and 39,999 objects are the deepest arguments JavaScriptCore's
// JSON.stringify (WebKitGTK 2.50, 8 MiB stack) still turns into text; deeper ones throw in
// the page before anything is sent.
TEST(IpcMessage, RefusesNestingBeyondTheLimitWithTheCallsId) {
  struct Case {
    const char* name;
    int levels;  // of the arguments
    Nest kind;
  };
  const Case refused[] = {
      {"arrays one beyond", kIpcMaxDepth, Nest::Arrays},
      {"objects one beyond", kIpcMaxDepth, Nest::Objects},
      {"JSON.stringify's deepest arrays", 45'601, Nest::Arrays},
      {"JSON.stringify's deepest objects", 39'999, Nest::Objects},
  };
  for (const Case& c : refused) {
    // The id may come after the arguments; it is still found.
    const std::string text = "{\"cmd\":\"c\",\"args\":" + nested(c.levels, c.kind) + ",\"id\":9}";
    auto parsed = parse_ipc_message("https://tovra.ai/app/", text);
    const auto* refusal = std::get_if<IpcRefusal>(&parsed);
    ASSERT_NE(refusal, nullptr) << c.name;
    EXPECT_EQ(Json::parse(ipc_reply_text(refusal->id, false, refusal->message)),
              Json({{"id", 9},
                    {"ok", false},
                    {"value", "invalid IPC message: nested more than 128 levels deep"}}))
        << c.name;
  }

  // Deep values under a key nobody reads count too.
  auto unread =
      parse_ipc_message("u", "{\"cmd\":\"c\",\"id\":3,\"x\":" + nested(45'601, Nest::Arrays) + "}");
  ASSERT_TRUE(std::holds_alternative<IpcRefusal>(unread));
  EXPECT_EQ(std::get<IpcRefusal>(unread).id, 3);

  for (const Nest kind : {Nest::Arrays, Nest::Objects}) {
    const IpcCall at_limit =
        parse_call("u", "{\"cmd\":\"c\",\"id\":1,\"args\":" + nested(kIpcMaxDepth - 1, kind) + "}");
    ASSERT_TRUE(std::holds_alternative<Json>(at_limit.body));
    EXPECT_EQ(depth_of(std::get<Json>(at_limit.body)), kIpcMaxDepth - 1);
  }
}

TEST(IpcMessage, ReplyTextCarriesIdOkAndValue) {
  EXPECT_EQ(Json::parse(ipc_reply_text(3, true, "tok")),
            Json({{"id", 3}, {"ok", true}, {"value", "tok"}}));
  EXPECT_EQ(Json::parse(ipc_reply_text(4, false, nullptr)),
            Json({{"id", 4}, {"ok", false}, {"value", nullptr}}));
  // Invalid UTF-8 in a command's text is replaced, never thrown.
  auto text = ipc_reply_text(5, true, std::string("a\xff"));
  EXPECT_EQ(Json::parse(text)["value"], "a\xEF\xBF\xBD");
}

TEST(Base64, DecodesStrictly) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
  };
  const Case good[] = {
      {"", {}},
      {"Zg==", {'f'}},
      {"Zm8=", {'f', 'o'}},
      {"Zm9v", {'f', 'o', 'o'}},
      {"Zm9vYmFy", {'f', 'o', 'o', 'b', 'a', 'r'}},
      {"+/+/", {0xfb, 0xff, 0xbf}},
  };
  for (const Case& c : good) {
    auto bytes = decode_base64(c.text);
    ASSERT_TRUE(bytes.has_value()) << c.text;
    EXPECT_EQ(*bytes, c.bytes) << c.text;
  }
  for (const char* text :
       {"Z", "Zg=", "Zg", "Z===", "=Zg=", "Zg=a", "Zg==Zg==", "Zm9v\n", "Zm-_", "Zm 9"}) {
    EXPECT_FALSE(decode_base64(text).has_value()) << text;
  }
}

TEST(WindowScripts, PageScriptsInOrderThenTheOpenersClickScript) {
  AppContext context;
  context.page_scripts = {"api", "deep-link", "opener"};
  using Scripts = std::vector<std::string>;
  EXPECT_EQ(window_scripts(context, std::nullopt), (Scripts{"api", "deep-link", "opener"}));
  EXPECT_EQ(window_scripts(context, OpenerPlugin{LinkInterception::On, "click"}),
            (Scripts{"api", "deep-link", "opener", "click"}));
  EXPECT_EQ(window_scripts(context, OpenerPlugin{LinkInterception::Off, "click"}),
            (Scripts{"api", "deep-link", "opener"}));
  EXPECT_EQ(window_scripts(context, OpenerPlugin{LinkInterception::On, ""}),
            (Scripts{"api", "deep-link", "opener"}));
  context.config.global_page_api = false;
  EXPECT_EQ(window_scripts(context, OpenerPlugin{LinkInterception::On, "click"}),
            (Scripts{"click"}));
}

TEST(Builder, RefusesASecondStateOfTheSameType) {
  Builder app;
  EXPECT_TRUE(app.manage(std::make_shared<int>(1)).ok());
  EXPECT_FALSE(app.manage(std::make_shared<int>(2)).ok());
  EXPECT_TRUE(app.manage(std::make_shared<std::string>("x")).ok());
  EXPECT_EQ(*app.state().get<int>(), 1);
}

}  // namespace
}  // namespace tovra::shell
