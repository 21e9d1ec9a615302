// The "opener" command group: argument errors and refusals are answered at once on the
// calling thread; the system calls run, and the call is answered, on another thread.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/command_policy_builder.h"
#include "links.h"

namespace tovra::links {
namespace {

using shell::Json;

struct Answer {
  bool ok = false;
  Json value;
  std::thread::id thread;
};

// One call of the group and its answer.
struct Call {
  shell::Invoke invoke;
  std::future<Answer> answer;
};

Call make_call(std::string cmd, shell::InvokeBody body) {
  auto promise = std::make_shared<std::promise<Answer>>();
  Call call{shell::Invoke{std::move(cmd), std::move(body),
                          shell::Caller{"https://tovra.ai/app/", "main", "main"}, nullptr,
                          shell::Responder([promise](bool ok, Json value) {
                            promise->set_value({ok, std::move(value), std::this_thread::get_id()});
                          })},
            promise->get_future()};
  return call;
}

Answer wait(std::future<Answer>& answer) {
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the call was not answered";
    return {};
  }
  return answer.get();
}

// Records what the group hands to the desktop; open_url fails for URLs starting "https://fail".
struct DesktopLog {
  std::mutex mutex;
  std::vector<std::string> opened;
  std::vector<FolderItems> shown;
  std::vector<std::thread::id> threads;

  Desktop desktop() {
    return Desktop{
        [this](std::string_view url) -> Status {
          std::lock_guard lock(mutex);
          threads.push_back(std::this_thread::get_id());
          if (url.starts_with("https://fail")) return fail("the handler is gone");
          opened.emplace_back(url);
          return {};
        },
        [](std::string_view path) -> Result<std::string> {
          if (path.starts_with("/")) return std::string(path);
          return "/cwd/" + std::string(path);
        },
        [this](const std::string& folder, const std::vector<std::string>& items) -> Status {
          std::lock_guard lock(mutex);
          threads.push_back(std::this_thread::get_id());
          shown.push_back({folder, items});
          return {};
        }};
  }
};

class OpenerCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = config::build_command_policy();
    ASSERT_TRUE(built.ok());
    policy_ = std::move(built).value();
    group_ = opener_commands(policy_, log_.desktop());
  }

  // Runs one call through the group and returns its answer.
  Answer run(const std::string& command, shell::InvokeBody body) {
    Call call = make_call("plugin:opener|" + command, std::move(body));
    EXPECT_TRUE(group_(command, call.invoke, grants_)) << command;
    return wait(call.answer);
  }

  shell::CommandPolicy policy_;
  DesktopLog log_;
  shell::GroupHandler group_;
  shell::GrantList grants_;
};

TEST_F(OpenerCommands, OpenUrlOpensAllowedUrlsOffTheCallingThread) {
  const Answer answer = run("open_url", Json{{"url", "mailto:help@tovra.ai"}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, nullptr);
  std::lock_guard lock(log_.mutex);
  EXPECT_EQ(log_.opened, std::vector<std::string>{"mailto:help@tovra.ai"});
  ASSERT_EQ(log_.threads.size(), 1U);
  EXPECT_NE(log_.threads[0], std::this_thread::get_id());
  EXPECT_EQ(answer.thread, log_.threads[0]);
}

TEST_F(OpenerCommands, OpenUrlAnswersRefusalsArgumentErrorsAndSystemErrors) {
  struct Case {
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"url", "HTTPS://tovra.ai/"}}, "Not allowed to open url HTTPS://tovra.ai/"},
      {{{"url", "https://tovra.ai/"}, {"with", "firefox"}},
       "Not allowed to open url https://tovra.ai/ with firefox"},
      {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
      {{{"url", "/etc/passwd"}}, "Not allowed to open url /etc/passwd"},
      {Json::object(),
       "invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url "
       "missing required key url"},
      {{{"url", 5}},
       "invalid args `url` for command `plugin:opener|open_url`: invalid type: "
       "number 5, expected a string"},
      {{{"url", "https://tovra.ai/"}, {"with", true}},
       "invalid args `with` for command `plugin:opener|open_url`: invalid type: boolean true, "
       "expected a string"},
      {{{"url", "https://fail.example/"}}, "the handler is gone"},
  };
  for (const Case& c : cases) {
    const Answer answer = run("open_url", c.args);
    EXPECT_FALSE(answer.ok) << c.args.dump();
    EXPECT_EQ(answer.value, c.error) << c.args.dump();
  }
  std::lock_guard lock(log_.mutex);
  EXPECT_TRUE(log_.opened.empty()) << log_.opened.front();
  // Only the allowed URL reached the desktop.
  EXPECT_EQ(log_.threads.size(), 1U);
}

TEST_F(OpenerCommands, NullWithCountsAsNoProgram) {
  const Answer answer = run("open_url", Json{{"url", "tel:+1555"}, {"with", nullptr}});
  EXPECT_TRUE(answer.ok) << answer.value.dump();
}

TEST_F(OpenerCommands, RevealShowsEachFolderWithItsItems) {
  const Answer answer =
      run("reveal_item_in_dir", Json{{"paths", {"/tmp/a.txt", "b.txt", "/tmp/c.txt"}}});
  EXPECT_TRUE(answer.ok) << answer.value.dump();
  std::lock_guard lock(log_.mutex);
  EXPECT_EQ(log_.shown, (std::vector<FolderItems>{{"/tmp", {"/tmp/a.txt", "/tmp/c.txt"}},
                                                  {"/cwd", {"/cwd/b.txt"}}}));
  for (std::thread::id id : log_.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(OpenerCommands, RevealAnswersPathAndArgumentErrors) {
  const std::string prefix =
      "invalid args `paths` for command `plugin:opener|reveal_item_in_dir`: ";
  struct Case {
    shell::InvokeBody body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Json{{"paths", {"/"}}}, "Path doesn't have a parent: /"},
      {Json{{"paths", "/tmp/a"}}, prefix + "invalid type: string \"/tmp/a\", expected a sequence"},
      {Json{{"paths", {"/tmp/a", 3}}}, prefix + "invalid type: number 3, expected a string"},
      {Json::object(),
       prefix + "command plugin:opener|reveal_item_in_dir missing required key paths"},
      {std::vector<std::uint8_t>{1, 2},
       prefix + "command plugin:opener|reveal_item_in_dir expected a value for key paths but the "
                "IPC call used a bytes payload"},
  };
  for (const Case& c : cases) {
    const Answer answer = run("reveal_item_in_dir", c.body);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error);
  }
  std::lock_guard lock(log_.mutex);
  EXPECT_TRUE(log_.shown.empty());
}

TEST_F(OpenerCommands, OtherCommandsAreNotServed) {
  for (const char* command : {"open_path", "Open_url", "open_url ", ""}) {
    Call call = make_call(std::string("plugin:opener|") + command, Json{{"path", "/tmp"}});
    EXPECT_FALSE(group_(command, call.invoke, grants_)) << command;
    EXPECT_FALSE(call.invoke.responder.answered()) << "left for the bridge to answer";
  }
  std::lock_guard lock(log_.mutex);
  EXPECT_TRUE(log_.threads.empty());
}

// What the window hands on by itself (a page's plain mail link, its window.open) opens under
// the same scope as open_url, off the calling thread.
TEST_F(OpenerCommands, WhatTheWindowHandsOnOpensOnlyWithinTheScope) {
  for (const char* refused : {"HTTPS://example.com/", "ftp://example.com/", "file:///etc/passwd",
                              "javascript:alert(1)", ""}) {
    open_outside(policy_, refused, log_.desktop());
  }
  open_outside(policy_, "mailto:help@tovra.example", log_.desktop());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard lock(log_.mutex);
      if (!log_.opened.empty() || std::chrono::steady_clock::now() > deadline) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(log_.mutex);
  EXPECT_EQ(log_.opened, (std::vector<std::string>{"mailto:help@tovra.example"}));
  ASSERT_EQ(log_.threads.size(), 1U);
  EXPECT_NE(log_.threads[0], std::this_thread::get_id());
}

}  // namespace
}  // namespace tovra::links
