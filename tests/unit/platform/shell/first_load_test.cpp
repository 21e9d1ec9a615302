// How a window gets its first page, and when the shell loads a page again on its own: the
// run against a runtime of the test's own, and the page watch's decisions.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/navigation/page_watch.h"
#include "shell/runtime.h"

namespace tovra::shell {
namespace {

// Records what the shell asks of it; its loop runs the posted tasks and ends when none are
// left, as if every window had then been closed.
class RecordingRuntime final : public Runtime {
 public:
  explicit RecordingRuntime(std::vector<std::string>* log) : log_(log) {}

  Status create_window(const WindowPlan& plan) override {
    log_->push_back("create " + plan.config->label);
    return {};
  }
  void post(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  bool on_ui_thread() const noexcept override { return true; }
  bool load_url(std::string_view label, const std::string& url) override {
    log_->push_back("load " + std::string(label) + " " + url);
    return true;
  }
  std::optional<std::string> window_title(std::string_view) const override { return ""; }
  WindowNatives& natives() override { return windows_; }
  void deliver_event(std::string_view, const std::string&) override {}
  void close_window(std::string_view) override {}
  void run_loop() override {
    log_->push_back("loop");
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
  }

 private:
  // The groups are built over these; no test here calls them.
  struct NoWindows final : WindowNatives {
    std::vector<std::string> window_labels() const override { return {}; }
    std::optional<WindowSnapshot> window_snapshot(std::string_view) const override { return {}; }
    std::vector<Monitor> monitors() const override { return {}; }
    std::optional<PhysicalPosition> cursor_position() const override { return {}; }
    bool toggle_maximize(std::string_view) override { return false; }
    bool toggle_devtools(std::string_view) override { return false; }
  };

  std::vector<std::string>* log_;
  std::deque<std::function<void()>> tasks_;
  NoWindows windows_;
};

AppContext two_windows() {
  AppContext context;
  context.config.pages_location = "https://tovra.ai/app/";
  WindowConfig main;
  WindowConfig other;
  other.label = "other";
  other.url = "other.html";
  context.config.windows = {main, other};
  return context;
}

std::vector<std::string> run_logged(Builder builder) {
  std::vector<std::string> log;
  Status status = std::move(builder).run_with(
      two_windows(), [&log](const AppContext&, RuntimeEvents) -> Result<std::unique_ptr<Runtime>> {
        return std::unique_ptr<Runtime>(std::make_unique<RecordingRuntime>(&log));
      });
  EXPECT_TRUE(status.ok()) << status.error().message;
  return log;
}

TEST(FirstLoad, EachWindowLoadsOnePageTheHooksNavigationOrElseItsStartPage) {
  Builder builder;
  builder.setup([](std::shared_ptr<AppHandle> app) -> Status {
    auto main = app->find_window("main");
    if (!main) return fail("no main window");
    return app->navigate(*main, "https://tovra.ai/app/#csrf_state=abc");
  });
  EXPECT_EQ(run_logged(std::move(builder)),
            (std::vector<std::string>{"create main", "create other",
                                      "load other https://tovra.ai/app/other.html", "loop",
                                      "load main https://tovra.ai/app/#csrf_state=abc"}));
}

TEST(FirstLoad, WithoutANavigationOfTheHookEveryWindowLoadsItsStartPage) {
  struct Case {
    const char* name;
    SetupHook hook;
  };
  std::vector<Case> cases;
  cases.push_back({"no hook", nullptr});
  cases.push_back(
      {"a hook that navigates nowhere", [](std::shared_ptr<AppHandle>) -> Status { return {}; }});
  cases.push_back({"a refused navigation", [](const std::shared_ptr<AppHandle>& app) -> Status {
                     (void)app->navigate(WindowRef{"main"}, "not a url");
                     (void)app->navigate(WindowRef{"gone"}, "https://tovra.ai/app/");
                     return {};
                   }});
  for (Case& c : cases) {
    Builder builder;
    if (c.hook) builder.setup(std::move(c.hook));
    EXPECT_EQ(
        run_logged(std::move(builder)),
        (std::vector<std::string>{"create main", "create other", "load main https://tovra.ai/app/",
                                  "load other https://tovra.ai/app/other.html", "loop"}))
        << c.name;
  }
}

TEST(PageWatch, ReloadsAfterACrashButNotAfterOneMomentsLater) {
  PageWatch watch;
  const auto t0 = PageWatch::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(watch.reload_after_crash(t0));
  EXPECT_FALSE(watch.reload_after_crash(t0 + std::chrono::seconds(9)));
  // The window is measured from the latest crash, not the first.
  EXPECT_FALSE(watch.reload_after_crash(t0 + std::chrono::seconds(18)));
  EXPECT_TRUE(watch.reload_after_crash(t0 + std::chrono::seconds(28)));
}

TEST(PageWatch, AnOverdueNavigationIsAskedForOnceMore) {
  PageWatch watch;
  const std::uint64_t first = watch.navigation_requested("https://tovra.ai/app/#csrf_state=1");
  EXPECT_EQ(watch.commit_overdue(first), "https://tovra.ai/app/#csrf_state=1");
  // Once: the retry is not retried.
  EXPECT_EQ(watch.commit_overdue(first), std::nullopt);

  // A navigation that committed is left alone.
  const std::uint64_t second = watch.navigation_requested("https://tovra.ai/app/#b");
  watch.settled();
  EXPECT_EQ(watch.commit_overdue(second), std::nullopt);

  // The timer of a navigation that a newer one replaced does nothing; the newer one's does.
  const std::uint64_t third = watch.navigation_requested("https://tovra.ai/app/#c");
  const std::uint64_t fourth = watch.navigation_requested("https://tovra.ai/app/#d");
  EXPECT_EQ(watch.commit_overdue(third), std::nullopt);
  EXPECT_EQ(watch.commit_overdue(fourth), "https://tovra.ai/app/#d");
}

}  // namespace
}  // namespace tovra::shell

namespace tovra::shell {
namespace {

// A slow command holds back no later answer: each call is answered when its command ends.
TEST(Answers, EachCallIsAnsweredWhenItsCommandFinishes) {
  std::vector<std::string> log;
  std::vector<Json> replies;
  Responder slow;
  Builder builder;
  builder.invoke_handler([&slow](Invoke& call) {
    if (call.cmd == "slow") {
      slow = std::move(call.responder);
    } else {
      call.responder.resolve("quick");
    }
    return true;
  });
  Status status = std::move(builder).run_with(
      two_windows(),
      [&](const AppContext&, RuntimeEvents events) -> Result<std::unique_ptr<Runtime>> {
        auto runtime = std::make_unique<RecordingRuntime>(&log);
        runtime->post([&replies, &slow, events] {
          auto reply = [&replies](const IpcReply& answer) {
            replies.push_back(Json::parse(answer.text));
          };
          events.on_message("main", "https://tovra.ai/app/", R"({"cmd":"slow","id":1})", reply);
          events.on_message("main", "https://tovra.ai/app/", R"({"cmd":"fast","id":2})", reply);
          slow.resolve("slow");
        });
        return std::unique_ptr<Runtime>(std::move(runtime));
      });
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(replies, (std::vector<Json>{{{"id", 2}, {"ok", true}, {"value", "quick"}},
                                        {{"id", 1}, {"ok", true}, {"value", "slow"}}}));
}

}  // namespace
}  // namespace tovra::shell
