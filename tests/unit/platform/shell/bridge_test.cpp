// The bridge's order of work on one call: policy, channel fetch, groups, the program's
// dispatcher, not found; each call answered exactly once.

#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/command_policy_builder.h"
#include "shell/groups/builtin_groups.h"

namespace tovra::shell {
namespace {

struct Answer {
  bool ok = false;
  Json value;
};

class FakeWindows : public WindowQueries {
 public:
  std::optional<std::string> window_title(std::string_view label) const override {
    auto it = titles.find(std::string(label));
    if (it == titles.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> titles = {{"main", "Tovra AI"}, {"second", "Other"}};
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = config::build_command_policy();
    ASSERT_TRUE(built.ok());
    policy_ = std::move(built).value();
    auto local = LocalPages::create("https://tovra.ai/app/", std::string(kPackagedAssetHost), {});
    ASSERT_TRUE(local.ok());
    bridge_.emplace(policy_, std::move(local).value());
    add_app_group(*bridge_, AppInfo{"Tovra AI", "0.3.0", "ai.tovra.desktop", "0.3.0-shell"});
    add_window_group(*bridge_, windows_);
    bridge_->set_dispatcher([this](Invoke& call) {
      dispatched_.push_back(call.cmd);
      if (call.cmd != "get_csrf_state") return false;
      call.responder.resolve("token");
      return true;
    });
  }

  Answer call(std::string cmd, InvokeBody body = Json::object(),
              std::string url = "https://tovra.ai/app/", std::string window = "main") {
    std::vector<Answer> answers;
    Invoke invoke;
    invoke.cmd = std::move(cmd);
    invoke.body = std::move(body);
    invoke.caller = {std::move(url), window, window};
    invoke.responder = Responder([&answers](bool ok, Json value) {
      answers.push_back({ok, std::move(value)});
    });
    bridge_->handle(std::move(invoke));
    EXPECT_EQ(answers.size(), 1u) << "each call is answered exactly once";
    return answers.empty() ? Answer{} : answers.front();
  }

  CommandPolicy policy_;
  FakeWindows windows_;
  std::optional<CommandBridge> bridge_;
  std::vector<std::string> dispatched_;
};

TEST_F(BridgeTest, GrantedGroupCommandsAreServed) {
  struct Case {
    const char* cmd;
    Json value;
  };
  const std::vector<Case> cases = {
      {"plugin:app|version", "0.3.0"},
      {"plugin:app|name", "Tovra AI"},
      {"plugin:app|identifier", "ai.tovra.desktop"},
      {"plugin:app|shell_version", "0.3.0-shell"},
      {"plugin:window|title", "Tovra AI"},
  };
  for (const auto& c : cases) {
    const Answer a = call(c.cmd);
    EXPECT_TRUE(a.ok) << c.cmd;
    EXPECT_EQ(a.value, c.value) << c.cmd;
  }
  EXPECT_TRUE(dispatched_.empty());
}

TEST_F(BridgeTest, WindowTitleReadsAnOptionalLabel) {
  EXPECT_EQ(call("plugin:window|title", Json{{"label", "second"}}).value, "Other");
  EXPECT_EQ(call("plugin:window|title", Json{{"label", nullptr}}).value, "Tovra AI");

  const Answer missing = call("plugin:window|title", Json{{"label", "gone"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "window not found: gone");

  const Answer wrong = call("plugin:window|title", Json{{"label", 7}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.value,
            "invalid args `label` for command `plugin:window|title`: invalid type: number 7, "
            "expected a string");

  const Answer bytes = call("plugin:window|title", std::vector<std::uint8_t>{1});
  EXPECT_FALSE(bytes.ok);
  EXPECT_EQ(bytes.value,
            "invalid args `label` for command `plugin:window|title`: command plugin:window|title "
            "expected a value for key label but the IPC call used a bytes payload");
}

TEST_F(BridgeTest, RefusalsNotFoundAndTheDispatcherInOrder) {
  struct Case {
    std::string cmd;
    std::string url;
    bool ok;
    Json value;
    bool reaches_dispatcher;
  };
  const std::string app = "https://tovra.ai/app/";
  const std::string foreign = "https://127.0.0.2/app/";
  const std::vector<Case> cases = {
      {"plugin:window|set_title", app, false, "Command plugin:window|set_title not allowed by ACL",
       false},
      {"plugin:deep-link|get_current", app, false,
       "Command plugin:deep-link|get_current not allowed by ACL", false},
      {"plugin:opener|open_path", app, false, "Command plugin:opener|open_path not allowed by ACL",
       false},
      {"plugin:window|title", foreign, false, "Command plugin:window|title not allowed by ACL",
       false},
      {"get_csrf_state", foreign, false, "Command get_csrf_state not allowed by ACL", false},
      {"get_csrf_state", "http://tovra.ai/app/", false, "Command get_csrf_state not allowed by ACL",
       false},
      // Granted, but no group serves it yet.
      {"plugin:app|bundle_type", app, false, "Command plugin:app|bundle_type not found", false},
      {"plugin:opener|open_url", app, false, "Command plugin:opener|open_url not found", false},
      // The program's names go to its dispatcher, exactly as sent.
      {"get_csrf_state", app, true, "token", true},
      {"GET_CSRF_STATE", app, false, "Command GET_CSRF_STATE not found", true},
      {"no_such_command", app, false, "Command no_such_command not found", true},
      {"", app, false, "Command  not found", true},
  };
  for (const auto& c : cases) {
    dispatched_.clear();
    const Answer a = call(c.cmd, Json::object(), c.url);
    EXPECT_EQ(a.ok, c.ok) << c.cmd << " " << c.url;
    EXPECT_EQ(a.value, c.value) << c.cmd << " " << c.url;
    EXPECT_EQ(dispatched_.size(), c.reaches_dispatcher ? 1u : 0u) << c.cmd << " " << c.url;
    if (c.reaches_dispatcher && !dispatched_.empty()) {
      EXPECT_EQ(dispatched_.front(), c.cmd);
    }
  }
}

TEST_F(BridgeTest, TheChannelFetchKeyReachesNoGroupAndNoProgramCommand) {
  std::vector<std::string> group_calls;
  // Even a group registered under the reserved name never sees the key.
  EXPECT_TRUE(
      bridge_->add_group("__tovra__", [&](std::string_view cmd, Invoke& call, const GrantList&) {
        group_calls.emplace_back(cmd);
        call.responder.resolve("leaked");
        return true;
      }));
  for (const char* url : {"https://tovra.ai/app/", "https://evil.test/"}) {
    const Answer a = call(std::string(kChannelFetchCommand), Json{{"id", 1}}, url);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "no channel data for this call");
  }
  EXPECT_TRUE(group_calls.empty());
  EXPECT_TRUE(dispatched_.empty());
}

TEST_F(BridgeTest, ASecondGroupOfTheSameNameIsRefused) {
  EXPECT_FALSE(
      bridge_->add_group("app", [](std::string_view, Invoke&, const GrantList&) { return false; }));
  EXPECT_EQ(call("plugin:app|name").value, "Tovra AI");
}

TEST(Responder, AnswersOnceAndRejectsWhenDroppedOrReplaced) {
  std::vector<std::pair<bool, Json>> answers;
  auto record = [&answers](bool ok, Json value) { answers.emplace_back(ok, std::move(value)); };
  {
    Responder r(record);
    r.resolve(1);
    r.resolve(2);
    r.reject("late");
    EXPECT_TRUE(r.answered());
  }
  { Responder dropped(record); }
  {
    Responder a(record);
    Responder b(record);
    a = std::move(b);  // a's own call must not vanish
    Responder moved(std::move(a));
    EXPECT_TRUE(a.answered());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    moved.resolve(3);
  }
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0], std::make_pair(true, Json(1)));
  EXPECT_FALSE(answers[1].first);
  EXPECT_EQ(answers[1].second, "the command ended without answering");
  EXPECT_FALSE(answers[2].first);
  EXPECT_EQ(answers[2].second, "the call was replaced before it was answered");
  EXPECT_EQ(answers[3], std::make_pair(true, Json(3)));
}

}  // namespace
}  // namespace tovra::shell
