// A page message's header, read before the message is parsed, and the intake that checks it
// and parses long messages off the UI thread while keeping the calls in order.

#include "shell/bridge/intake.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace tovra::shell {
namespace {

constexpr const char* kUrl = "https://tovra.ai/app/";

TEST(IpcHeader, ReadsWhatTheFullParseReads) {
  // Keys in any order, escaped, strings that hold quotes, brackets and backslashes, deep and
  // long values under other keys: the header is what parse_ipc_message finds.
  const std::string long_text(100'000, 'x');
  const std::string texts[] = {
      R"({"cmd":"get_csrf_state","id":1,"args":{}})",
      R"( { "args" : [1, {"a": "}]\"{["}], "id" : 2.5 , "cmd" : "c" } )",
      R"({"\u0063md":"escaped key","\u0069\u0064":3})",
      R"({"x":"\\","cmd":"a\"b\\","id":-4,"y":"\\\"}"})",
      R"({"args":{"id":99,"cmd":"inner"},"cmd":"outer","id":5})",
      R"({"cmd":"c","args":[[[[[[[[]]]]]]]],"id":6e0,"z":null,"t":true,"f":false})",
      "{\"cmd\":\"c\",\"args\":\"" + long_text + "\",\"id\":7}",
      R"({"cmd":"\ud83d\ude00","id":8})",
  };
  for (const std::string& text : texts) {
    auto header = read_ipc_header(kUrl, text);
    auto parsed = parse_ipc_message(kUrl, text);
    ASSERT_TRUE(std::holds_alternative<IpcHeader>(header)) << text;
    ASSERT_TRUE(std::holds_alternative<IpcCall>(parsed)) << text;
    EXPECT_EQ(std::get<IpcHeader>(header).cmd, std::get<IpcCall>(parsed).cmd) << text;
    EXPECT_EQ(std::get<IpcHeader>(header).id, std::get<IpcCall>(parsed).id) << text;
  }
}

TEST(IpcHeader, RefusesWhatItCannotReadByTheCallsIdWhereItHasOne) {
  const std::string lone =
      "invalid IPC message: a text holds a lone surrogate (half of a UTF-16 pair), which is no "
      "Unicode character";
  struct Case {
    std::string url;
    std::string text;
    Json id;
    std::string message;
  };
  const Case cases[] = {
      {"", R"({"cmd":"c","id":1})", nullptr, "invalid IPC message: no caller URL"},
      {kUrl, "", nullptr, "invalid IPC message: not a JSON object"},
      {kUrl, "[]", nullptr, "invalid IPC message: not a JSON object"},
      {kUrl, R"({"cmd":"c","id":1)", nullptr, "invalid IPC message: not a JSON object"},
      {kUrl, R"({"cmd":"c","id":1,"x":"unterminated})", nullptr,
       "invalid IPC message: not a JSON object"},
      {kUrl, R"({"cmd":"c","id":1}{})", nullptr, "invalid IPC message: not a JSON object"},
      {kUrl, R"({"cmd":"c"})", nullptr, "invalid IPC message: no call id"},
      {kUrl, R"({"cmd":"c","id":"1"})", nullptr, "invalid IPC message: no call id"},
      // Named twice, the parser would take the second: which one the check read is unclear.
      {kUrl, R"({"cmd":"get_csrf_state","id":1,"cmd":"other"})", nullptr,
       "invalid IPC message: a call id or command named twice"},
      {kUrl, R"({"cmd":"c","id":1,"\u0069d":2})", nullptr,
       "invalid IPC message: a call id or command named twice"},
      {kUrl, R"({"id":3})", 3, "invalid IPC message: no command name"},
      {kUrl, R"({"id":4,"cmd":["c"]})", 4, "invalid IPC message: no command name"},
      {kUrl, R"({"id":5,"cmd":"\ud800"})", 5, lone},
  };
  for (const Case& c : cases) {
    auto header = read_ipc_header(c.url, c.text);
    const auto* refusal = std::get_if<IpcRefusal>(&header);
    ASSERT_NE(refusal, nullptr) << c.text;
    EXPECT_EQ(refusal->id, c.id) << c.text;
    EXPECT_EQ(refusal->message, c.message) << c.text;
  }
}

TEST(IpcHeader, AMessageOverTheBoundIsRefusedUnreadButByItsId) {
  std::string text = R"({"cmd":"plugin:image|new","id":12,"args":")";
  text.append(kIpcMaxBytes, 'a');
  text.append("\"}");
  const std::string message =
      "invalid IPC message: longer than " + std::to_string(kIpcMaxBytes) + " bytes";
  auto header = read_ipc_header(kUrl, text);
  ASSERT_TRUE(std::holds_alternative<IpcRefusal>(header));
  EXPECT_EQ(std::get<IpcRefusal>(header).id, 12);
  EXPECT_EQ(std::get<IpcRefusal>(header).message, message);
  auto parsed = parse_ipc_message(kUrl, text);
  ASSERT_TRUE(std::holds_alternative<IpcRefusal>(parsed));
  EXPECT_EQ(std::get<IpcRefusal>(parsed).id, 12);
  EXPECT_EQ(std::get<IpcRefusal>(parsed).message, message);
  // At the bound it is read.
  text.resize(kIpcMaxBytes - 2);
  text.append("\"}");
  EXPECT_TRUE(std::holds_alternative<IpcHeader>(read_ipc_header(kUrl, text)));
}

// A stand-in for the UI thread: tasks posted from the worker wait here until run.
class UiQueue {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }
  // Runs posted tasks until done() holds.
  void run_until(const std::function<bool()>& done) {
    while (!done()) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      auto task = std::move(tasks_.front());
      tasks_.erase(tasks_.begin());
      lock.unlock();
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::function<void()>> tasks_;
};

std::string long_message(int id, const std::string& cmd, bool well_formed) {
  std::string text = "{\"cmd\":\"" + cmd + "\",\"id\":" + std::to_string(id) + ",\"args\":[";
  for (std::size_t i = 0; text.size() < MessageIntake::kParsedInPlace * 2; ++i) text += "1,";
  text += well_formed ? "1]}" : "1,]}";
  return text;
}

TEST(MessageIntake, CallsKeepTheOrderOfTheirMessagesAndRefusedOnesAreNeverParsed) {
  UiQueue ui;
  std::vector<std::string> delivered;
  {
    MessageIntake intake([&ui](std::function<void()> task) { ui.post(std::move(task)); });
    // The page may make every call but "forbidden".
    auto admit = [](const IpcHeader& header) -> std::optional<std::string> {
      if (header.cmd == "forbidden") return "Command forbidden not allowed by ACL";
      return std::nullopt;
    };
    auto record = [&delivered](std::variant<IpcCall, IpcRefusal> parsed) {
      if (const auto* call = std::get_if<IpcCall>(&parsed)) {
        delivered.push_back("call " + call->id.dump() + " " + call->cmd);
      } else {
        const auto& refusal = std::get<IpcRefusal>(parsed);
        delivered.push_back("refused " + refusal.id.dump() + " " + refusal.message);
      }
    };
    intake.take(kUrl, long_message(1, "first", true), admit, record);
    intake.take(kUrl, R"({"cmd":"second","id":2})", admit, record);
    // Malformed past its header: a parse would say so, the refusal says the access check's.
    // A malformed one that passes is refused by the id its header gave.
    intake.take(kUrl, long_message(3, "forbidden", false), admit, record);
    intake.take(kUrl, long_message(4, "fourth", false), admit, record);
    intake.take(kUrl, R"({"cmd":"fifth","id":5})", admit, record);
    // Nothing can come before the long first message is parsed on the worker.
    EXPECT_TRUE(delivered.empty());
    ui.run_until([&delivered] { return delivered.size() == 5; });
  }
  EXPECT_EQ(delivered, (std::vector<std::string>{
                           "call 1 first",
                           "call 2 second",
                           "refused 3 Command forbidden not allowed by ACL",
                           "refused 4 invalid IPC message: not a JSON object",
                           "call 5 fifth",
                       }));
}

}  // namespace
}  // namespace tovra::shell
