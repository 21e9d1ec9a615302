// The bridge's order of work on one call: policy, channel fetch, groups, the program's
// dispatcher, not found; each call answered exactly once.

#include "shell/bridge/bridge.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/command_policy_builder.h"
#include "os/local_path.h"
#include "os/reveal.h"
#include "shell/bridge/ipc.h"
#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_surface.h"
#include "shell/groups/menu_service.h"

namespace tovra::shell {
namespace {

// Runs page commands through a bridge that has the real command groups but fake windows and menus
// and a recording dispatcher. The fixture builds the policy, then the bridge, then adds the
// groups; its call helper sends one command and collects the answers, which must number exactly
// one by the time the bridge returns. Events sent to pages and allowed closes land in lists that
// the tests read. Windows, listeners and image resources are shared by the calls of one test and
// made anew for the next. The last test covers the responder by itself, including drops and moves.
struct Answer {
  bool ok = false;
  Json value;
};

// The image group's threads, here both this one: each call is answered before it returns.
void run_now(std::function<void()> task) { task(); }

// Two windows side by side on two monitors, the second at scale 2.
class FakeWindows : public WindowNatives {
 public:
  // A fixed list, not taken from the map below: a test that adds a window to the map must extend
  // this too.
  std::vector<std::string> window_labels() const override { return {"main", "second"}; }
  std::optional<WindowSnapshot> window_snapshot(std::string_view label) const override {
    auto it = windows.find(std::string(label));
    // An unknown label gives no snapshot, which the window group reports as "window not found:
    // gone".
    if (it == windows.end()) return std::nullopt;
    return it->second;
  }
  std::vector<Monitor> monitors() const override { return screens; }
  std::optional<PhysicalPosition> cursor_position() const override {
    return PhysicalPosition{5, 6};
  }
  bool toggle_maximize(std::string_view label) override {
    auto it = windows.find(std::string(label));
    // False means there is no such window; the flag is flipped in the map itself, so a later
    // snapshot shows it.
    if (it == windows.end()) return false;
    it->second.maximized = !it->second.maximized;
    return true;
  }
  // False for any window, which the webview group answers with the text that the developer tools
  // are off.
  bool toggle_devtools(std::string_view) override { return false; }

  // Public so that tests can change it between calls. The main window's content starts 30 below
  // its outer top (80 - 50) and is 30 shorter than the whole (830 - 800), so a getter that mixes
  // up inner and outer values is caught.
  std::map<std::string, WindowSnapshot> windows = [] {
    WindowSnapshot main;
    main.title = "Tovra AI";
    main.outer_position = {100, 50};
    main.inner_position = {100, 80};
    main.outer_size = {1280, 830};
    main.inner_size = {1280, 800};
    main.theme = Theme::Dark;
    WindowSnapshot second;
    second.title = "Other";
    second.scale_factor = 2;
    second.outer_position = {2000, 0};
    second.outer_size = {400, 400};
    return std::map<std::string, WindowSnapshot>{{"main", main}, {"second", second}};
  }();
  // The left monitor's work area begins 32 down and is 1080 - 32 = 1048 high, so it differs from
  // the full size. The right one has no name and spans x from 1920 to 5759, which takes in the
  // second window at 2000.
  std::vector<Monitor> screens = {
      Monitor{"Left", {0, 0}, {1920, 1080}, {0, 32}, {1920, 1048}, 1.0, true},
      Monitor{std::nullopt, {1920, 0}, {3840, 2160}, {1920, 0}, {3840, 2160}, 2.0, false}};
};

// Menus that show nowhere: enough for the menu and tray groups to answer.
class NoMenus : public menu::MenuNatives {
 public:
  void set_events(menu::MenuEvents*) override {}
  void show_menu_bars(const std::map<std::string, menu::NodePtr, std::less<>>&,
                      const menu::NodePtr&) override {}
  Status popup(std::string_view, const menu::NodePtr&, std::optional<menu::Point>) override {
    return {};
  }
  Result<std::unique_ptr<menu::TrayIcon>> add_tray(const menu::TraySettings&) override {
    // The failure still counts as an answer from the tray group, which is enough for the test that
    // looks for commands not found.
    return fail("no notification area");
  }
};

// Groups added in SetUp work on the fixture's own members, so a test can change the fakes or the
// event bus directly and see the effect in the next call.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = config::build_command_policy();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // bridge without checking that it exists.
    ASSERT_TRUE(built.ok());
    policy_ = std::move(built).value();
    // The address given here is what makes a caller the program's own page: the tests see the same
    // commands refused for another host and for plain http.
    auto local = LocalPages::create("https://tovra.ai/app/", std::string(kPackagedAssetHost), {});
    ASSERT_TRUE(local.ok());
    bridge_.emplace(policy_, std::move(local).value());
    // The list is evaluated in full before the loop body first runs, so the groups are added in
    // the order written and a failure shows up only afterwards. The opener's group is left out,
    // and the not-found cases below depend on that.
    for (Status added :
         {add_app_group(*bridge_,
                        AppInfo{"Tovra AI", "0.3.0", "ai.tovra.desktop", "0.3.0-shell", "deb"},
                        events_),
          add_event_group(*bridge_, events_,
                          [this](const std::string& label) { allowed_closes_.push_back(label); }),
          add_image_group(*bridge_, resources_, {run_now, run_now, nullptr}),
          add_resources_group(*bridge_, resources_), add_path_group(*bridge_, "ai.tovra.desktop"),
          add_window_group(*bridge_, windows_), add_webview_group(*bridge_, windows_),
          add_menu_group(*bridge_, menus_), add_tray_group(*bridge_, menus_)}) {
      ASSERT_TRUE(added.ok()) << added.error().message;
    }
    bridge_->set_dispatcher([this](Invoke& call) {
      // Recorded before the name is compared, so a command that the dispatcher declines still
      // shows that it got this far.
      dispatched_.push_back(call.cmd);
      // Returning false leaves the call unanswered here; the bridge then rejects it as not found.
      if (call.cmd != "get_csrf_state") return false;
      call.responder.resolve("token");
      return true;
    });
  }

  // Sends one command as a page would and returns its answer. Without other arguments the caller
  // is the program's own page in the main window, with an empty argument object.
  Answer call(std::string cmd, InvokeBody body = Json::object(),
              std::string url = "https://tovra.ai/app/", std::string window = "main") {
    // The responder holds a reference to this local list, so an answer has to arrive before this
    // function returns. That is why the image group is given executors that run their tasks at
    // once.
    std::vector<Answer> answers;
    Invoke invoke;
    invoke.cmd = std::move(cmd);
    invoke.body = std::move(body);
    // One label fills both label fields of the caller.
    invoke.caller = {std::move(url), window, window};
    invoke.responder = Responder([&answers](bool ok, Json value) {
      answers.push_back({ok, std::move(value)});
    });
    bridge_->handle(std::move(invoke));
    EXPECT_EQ(answers.size(), 1u) << "each call is answered exactly once";
    // With no answer at all, a default one goes back, so the test fails on its expectations
    // instead of reading an empty list.
    return answers.empty() ? Answer{} : answers.front();
  }

  CommandPolicy policy_;
  FakeWindows windows_;
  WindowResources resources_;
  std::vector<std::pair<std::string, Json>> delivered_;
  // Delivered text is parsed at once, so tests compare JSON values and do not depend on key order
  // or spacing.
  EventBus events_{[this](const std::string& webview, std::string text) {
    delivered_.emplace_back(webview, Json::parse(text));
  }};
  std::vector<std::string> allowed_closes_;
  NoMenus no_menus_;
  // Must come after the menus and resources it is built from, since members are initialized in the
  // order they are declared.
  MenuService menus_{no_menus_, nullptr, resources_, nullptr};
  // Optional because it cannot be built before SetUp has the policy and the local pages. Standing
  // after the windows, resources, events and menus, it is destroyed before them.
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
      {"plugin:app|bundle_type", "deb"},
      {"plugin:app|supports_multiple_windows", true},
      {"plugin:window|title", "Tovra AI"},
  };
  for (const auto& c : cases) {
    const Answer a = call(c.cmd);
    EXPECT_TRUE(a.ok) << c.cmd;
    EXPECT_EQ(a.value, c.value) << c.cmd;
  }
  // Commands with a plugin prefix are answered by their groups and never offered to the program's
  // dispatcher.
  EXPECT_TRUE(dispatched_.empty());
}

TEST_F(BridgeTest, WindowTitleReadsAnOptionalLabel) {
  EXPECT_EQ(call("plugin:window|title", Json{{"label", "second"}}).value, "Other");
  // An explicit null counts as no label, so the calling window is meant.
  EXPECT_EQ(call("plugin:window|title", Json{{"label", nullptr}}).value, "Tovra AI");

  const Answer missing = call("plugin:window|title", Json{{"label", "gone"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "window not found: gone");

  // A label of the wrong type is an error, even though leaving it out is allowed.
  const Answer wrong = call("plugin:window|title", Json{{"label", 7}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.value,
            "invalid args `label` for command `plugin:window|title`: invalid type: number 7, "
            "expected a string");

  // A bytes payload has no keys to look in, so even an optional argument is reported as an error
  // and not taken as absent.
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
  // The rows follow the order of decisions. A command that is not granted, or a caller with
  // another host or scheme, is refused before the dispatcher sees it. A granted plugin command
  // without a group is not found, again without the dispatcher. Names without the prefix are
  // passed on, and an unknown one, a different letter case or an empty name is not found only
  // after the dispatcher has declined.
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
      // Granted, but this bridge has no opener.
      {"plugin:opener|open_url", app, false, "Command plugin:opener|open_url not found", false},
      // The program's names go to its dispatcher, exactly as sent.
      {"get_csrf_state", app, true, "token", true},
      {"GET_CSRF_STATE", app, false, "Command GET_CSRF_STATE not found", true},
      {"no_such_command", app, false, "Command no_such_command not found", true},
      {"", app, false, "Command  not found", true},
  };
  for (const auto& c : cases) {
    // The record grows over the calls of one test, so it is emptied for the count to concern this
    // case alone.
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
        // Should the key ever reach this group, the answer would be a success and both
        // expectations in the loop below would fail.
        call.responder.resolve("leaked");
        return true;
      }));
  // The foreign page gets the same text as the program's own, not the ACL refusal it gets for
  // other commands.
  for (const char* url : {"https://tovra.ai/app/", "https://evil.test/"}) {
    const Answer a = call(std::string(kChannelFetchCommand), Json{{"id", 1}}, url);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "no channel data for this call");
  }
  EXPECT_TRUE(group_calls.empty());
  EXPECT_TRUE(dispatched_.empty());
}

TEST_F(BridgeTest, ASecondGroupOfTheSameNameIsRefused) {
  // The refused group would decline its calls, so had it replaced the first one, the name below
  // would not be found.
  EXPECT_FALSE(
      bridge_->add_group("app", [](std::string_view, Invoke&, const GrantList&) { return false; }));
  EXPECT_EQ(call("plugin:app|name").value, "Tovra AI");
}

TEST_F(BridgeTest, EveryServedCommandOfTheShellIsFoundAndEveryGrantedOneIsServed) {
  const std::vector<std::string> keys = served_keys();
  // Turning the list into a set drops repeats, so equal sizes prove that no key is listed twice.
  const std::set<std::string> served(keys.begin(), keys.end());
  EXPECT_EQ(served.size(), keys.size()) << "a key twice in the table";
  // The two loops compare the tables in both directions: a grant without a command behind it and a
  // command no page may call are both failures.
  for (const auto& [key, grants] : policy_.grants) {
    EXPECT_TRUE(served.contains(key)) << key << " is granted but not served";
  }
  for (const std::string& key : keys) {
    EXPECT_TRUE(policy_.grants.contains(key)) << key << " is served but not granted";
    if (key.starts_with("plugin:opener|")) continue;  // the opener's, not in this bridge
    // Called with no arguments, so many commands may well answer with an argument error. That is
    // fine here: what matters is that they answer, and not with the not-found text.
    const Answer a = call(key);
    EXPECT_NE(a.value, Json(not_found_text(key))) << key;
  }
}

TEST_F(BridgeTest, WindowGettersReadTheBackendsWindows) {
  struct Case {
    const char* cmd;
    Json args;
    Json value;
  };
  const Json left = {
      {"name", "Left"},
      {"position", {{"x", 0}, {"y", 0}}},
      {"size", {{"width", 1920}, {"height", 1080}}},
      {"workArea",
       {{"position", {{"x", 0}, {"y", 32}}}, {"size", {{"width", 1920}, {"height", 1048}}}}},
      {"scaleFactor", 1.0}};
  // Starts as a copy of the left monitor, so a field added there must also be set here if it
  // differs.
  Json right = left;
  right["name"] = nullptr;
  // The right monitor's work area is the whole monitor, so position and size are the same in both
  // places.
  right["position"] = right["workArea"]["position"] = {{"x", 1920}, {"y", 0}};
  right["size"] = right["workArea"]["size"] = {{"width", 3840}, {"height", 2160}};
  right["scaleFactor"] = 2.0;
  // An empty label means the main window at x 100, hence the left monitor; the second window at x
  // 2000 is on the right one. The point (10.5, 1079) is in the left monitor's last row, while x =
  // -1 is outside both and gives null. The webview has the size of the window's inner area and its
  // position is (0, 0).
  const std::vector<Case> cases = {
      {"plugin:window|get_all_windows", {}, {"main", "second"}},
      {"plugin:window|inner_size", {}, {{"width", 1280}, {"height", 800}}},
      {"plugin:window|outer_position", {}, {{"x", 100}, {"y", 50}}},
      {"plugin:window|scale_factor", {{"label", "second"}}, 2.0},
      {"plugin:window|theme", {}, "dark"},
      {"plugin:window|is_maximized", {}, false},
      {"plugin:window|activity_name", {}, nullptr},
      {"plugin:window|current_monitor", {}, left},
      {"plugin:window|current_monitor", {{"label", "second"}}, right},
      {"plugin:window|primary_monitor", {}, left},
      {"plugin:window|monitor_from_point", {{"x", 10.5}, {"y", 1079}}, left},
      {"plugin:window|monitor_from_point", {{"x", -1}, {"y", 0}}, nullptr},
      {"plugin:window|cursor_position", {}, {{"x", 5}, {"y", 6}}},
      {"plugin:webview|get_all_webviews",
       {},
       {{{"label", "main"}, {"windowLabel", "main"}},
        {{"label", "second"}, {"windowLabel", "second"}}}},
      {"plugin:webview|webview_size", {}, {{"width", 1280}, {"height", 800}}},
      {"plugin:webview|webview_position", {}, {{"x", 0}, {"y", 0}}},
  };
  for (const auto& c : cases) {
    // Empty braces in the table make a null value, which is replaced by an empty object, as a call
    // without arguments sends.
    const Answer a = call(c.cmd, c.args.is_null() ? Json::object() : c.args);
    EXPECT_TRUE(a.ok) << c.cmd << " " << a.value;
    EXPECT_EQ(a.value, c.value) << c.cmd << " " << c.args;
  }
  // The second window lies on the second monitor only partly; the primary stands in.
  windows_.screens[1].position = {3000, 0};
  // The window spans x 2000 to 2399, the left monitor ends at 1919 and the right one now starts at
  // 3000, so neither holds it and the primary is the answer.
  EXPECT_EQ(call("plugin:window|current_monitor", Json{{"label", "second"}}).value, left);
  EXPECT_EQ(call("plugin:window|available_monitors").value.size(), 2u);

  EXPECT_TRUE(call("plugin:window|internal_toggle_maximize").ok);
  // The flag was false in the table above; seeing true shows that getters read the window's
  // present state, not a copy kept from the start.
  EXPECT_EQ(call("plugin:window|is_maximized").value, true);
  EXPECT_EQ(call("plugin:webview|internal_toggle_devtools").value,
            "the developer tools are off in this build");
}

TEST_F(BridgeTest, ArgumentsAreCheckedWithTheBridgesTexts) {
  struct Case {
    const char* cmd;
    Json args;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"plugin:window|inner_size", {{"label", "gone"}}, "window not found: gone"},
      {"plugin:window|internal_toggle_maximize", {{"label", "gone"}}, "window not found: gone"},
      {"plugin:window|monitor_from_point",
       {{"x", "1"}, {"y", 0}},
       "invalid args `x` for command `plugin:window|monitor_from_point`: invalid type: string "
       "\"1\", expected a number"},
      {"plugin:window|monitor_from_point",
       {{"x", 1}},
       "invalid args `y` for command `plugin:window|monitor_from_point`: command "
       "plugin:window|monitor_from_point missing required key y"},
      {"plugin:path|join",
       {{"paths", "a/b"}},
       "invalid args `paths` for command `plugin:path|join`: invalid type: string \"a/b\", "
       "expected a sequence"},
      {"plugin:path|resolve_directory", {{"directory", "Attic"}}, "unknown base directory Attic"},
      {"plugin:image|new",
       {{"rgba", {1, 2, 300}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `plugin:image|new`: invalid type: number 300, expected u8"},
      {"plugin:image|new",
       {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "the RGBA data holds 3 bytes, not width × height × 4 = 4"},
      {"plugin:image|size",
       {{"rid", -1}},
       "invalid args `rid` for command `plugin:image|size`: invalid type: number -1, expected u32"},
      {"plugin:resources|close", {{"rid", 77}}, "no resource with id 77"},
      {"plugin:event|listen",
       {{"event", "saved"}, {"handler", 1}, {"target", {{"kind", "Tab"}}}},
       "unknown event target kind \"Tab\""},
      {"plugin:event|emit",
       {{"event", "tovra://resized"}},
       "events named tovra://… are the shell's own"},
      {"plugin:event|emit",
       {{"event", "no spaces"}},
       "invalid event name: only letters, digits, '-', '/', ':' and '_' are allowed"},
  };
  for (const auto& c : cases) {
    const Answer a = call(c.cmd, c.args);
    EXPECT_FALSE(a.ok) << c.cmd;
    EXPECT_EQ(a.value, c.error) << c.cmd << " " << c.args;
  }
}

TEST_F(BridgeTest, ImagesLiveInTheCallingWindowsTableUntilClosed) {
  // Two pixels of four bytes, so width 2 and height 1 need exactly these 8 numbers.
  const Json pixels = {255, 0, 0, 255, 0, 255, 0, 128};
  const Answer made = call("plugin:image|new", Json{{"rgba", pixels}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(made.ok) << made.value;
  // The id is valid only together with the calling window, here the main one, because each window
  // has its own table.
  const Json rid = {{"rid", made.value}};
  EXPECT_EQ(call("plugin:image|size", rid).value, (Json{{"width", 2}, {"height", 1}}));
  // The pixels go out as bytes, which the reply writes as the list of numbers the page reads.
  const Json bytes = call("plugin:image|rgba", rid).value;
  EXPECT_EQ(Json::parse(ipc_reply_text(1, true, bytes))["value"], pixels);
  // A transport that carries bytes takes them beside the text, whose value is then null; one
  // that does not gets the list. A value that is no bytes is in the text either way.
  const IpcReply apart = ipc_reply(1, true, bytes, true);
  ASSERT_TRUE(apart.bytes.has_value());
  EXPECT_EQ(Json(*apart.bytes), pixels);
  EXPECT_EQ(Json::parse(apart.text), (Json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
  const IpcReply listed = ipc_reply(1, true, bytes, false);
  EXPECT_FALSE(listed.bytes.has_value());
  EXPECT_EQ(Json::parse(listed.text)["value"], pixels);
  const IpcReply text = ipc_reply(2, false, "gone", true);
  EXPECT_FALSE(text.bytes.has_value());
  EXPECT_EQ(Json::parse(text.text), (Json{{"id", 2}, {"ok", false}, {"value", "gone"}}));
  // Another window's table does not hold it.
  EXPECT_FALSE(resources_.of("second").close(made.value.get<ResourceId>()).ok());
  // Closing answers with null and removes the image, so the same id is unknown in the next call.
  EXPECT_EQ(call("plugin:resources|close", rid).value, nullptr);
  EXPECT_EQ(call("plugin:image|size", rid).value, "no resource with id " + made.value.dump());
  // The four bytes spell "nope", which is no image format, so decoding is refused.
  EXPECT_EQ(call("plugin:image|from_bytes", std::vector<std::uint8_t>{'n', 'o', 'p', 'e'}).ok,
            false);
}

// image.fromPath opens only this computer's files: on Windows a share's or device's path is
// refused before anything is opened (it would send the user's credentials to the host).
TEST_F(BridgeTest, ImagesAreReadOnlyFromThisComputersFiles) {
  auto here = os::absolute_path("a.png");
  ASSERT_TRUE(here.ok());
  // Making a relative name absolute shows which path rules apply: on Windows the result has a
  // drive, elsewhere it does not.
  const bool windows_rules = os::on_windows_drive(*here);
  // Share and device paths in several spellings, the last with mixed separators, so that a check
  // for two backslashes alone would not do.
  for (const char* path :
       {R"(\\server\share\a.png)", "//server/share/a.png", R"(\\?\UNC\server\s\a.png)",
        R"(\\.\C:\a.png)", R"(\/server/share\a.png)"}) {
    const Answer answer = call("plugin:image|from_path", Json{{"path", path}});
    ASSERT_FALSE(answer.ok) << path;
    const std::string message = answer.value.get<std::string>();
    if (windows_rules) {
      // The expected text is built from the absolute form of the path with the same helper, so the
      // test follows its wording.
      EXPECT_EQ(message,
                os::off_this_computer(os::absolute_path(path).value(), os::LocalUse::Read));
    } else {
      EXPECT_TRUE(message.starts_with("cannot read ")) << message;  // no such file here
    }
  }
}

TEST_F(BridgeTest, PagesListenEmitAndAnswerACloseRequest) {
  const Answer id =
      call("plugin:event|listen", Json{{"event", "saved"}, {"handler", 9}, {"target", nullptr}});
  ASSERT_TRUE(id.ok) << id.value;
  // A listener in the other window, put straight on the bus; the counts below tell whether it was
  // reached.
  ASSERT_TRUE(events_.listen("second", "saved", EventTarget::window("second"), 3).ok());
  // A window target without a label is the calling window.
  ASSERT_TRUE(
      call("plugin:event|listen",
           Json{{"event", "tovra://resized"}, {"handler", 4}, {"target", {{"kind", "Window"}}}})
          .ok);
  ASSERT_TRUE(events_.emit("tovra://resized", EventTarget::window("second"), 1).ok());
  EXPECT_TRUE(delivered_.empty());
  ASSERT_TRUE(events_.emit("tovra://resized", EventTarget::window("main"), 2).ok());
  ASSERT_EQ(delivered_.size(), 1u);
  // Each entry pairs the listener's id with the page's handler number, so index 1 is the handler
  // 4.
  EXPECT_EQ(delivered_[0].second["listeners"][0][1], 4);
  delivered_.clear();
  EXPECT_TRUE(call("plugin:event|emit_to", Json{{"target", {{"kind", "Window"}, {"label", "main"}}},
                                                {"event", "saved"},
                                                {"payload", {{"n", 1}}}})
                  .ok);
  // One delivery although both windows listen for this event: the target names the main window
  // only.
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].first, "main");
  EXPECT_EQ(delivered_[0].second,
            (Json{{"event", "saved"}, {"listeners", {{id.value, 9}}}, {"payload", {{"n", 1}}}}));
  call("plugin:event|emit", Json{{"event", "saved"}});
  // Emitted without a target, the event reaches both windows: 1 + 2 = 3.
  EXPECT_EQ(delivered_.size(), 3u);
  call("plugin:event|unlisten", Json{{"event", "saved"}, {"eventId", id.value}});
  call("plugin:event|emit", Json{{"event", "saved"}});
  // With the main window's listener gone, only the second window's is left: 3 + 1 = 4.
  EXPECT_EQ(delivered_.size(), 4u);

  EXPECT_TRUE(call("plugin:event|emit", Json{{"event", "tovra://close-allowed"}}).ok);
  // The page sends no label; the window allowed to close is the one that made the call.
  EXPECT_EQ(allowed_closes_, std::vector<std::string>{"main"});
}

TEST(Responder, AnswersOnceAndRejectsWhenDroppedOrReplaced) {
  std::vector<std::pair<bool, Json>> answers;
  auto record = [&answers](bool ok, Json value) { answers.emplace_back(ok, std::move(value)); };
  {
    Responder r(record);
    // The first answer counts. The second value and the late rejection are dropped without an
    // error.
    r.resolve(1);
    r.resolve(2);
    r.reject("late");
    EXPECT_TRUE(r.answered());
  }
  { Responder dropped(record); }
  {
    Responder a(record);
    Responder b(record);
    // The responder being overwritten has not answered yet, so it rejects its own call before it
    // takes over the other.
    a = std::move(b);  // a's own call must not vanish
    // Moving hands over the duty to answer. The moved-from object counts as answered, so its
    // destructor sends nothing.
    Responder moved(std::move(a));
    EXPECT_TRUE(a.answered());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    moved.resolve(3);
  }
  // One answer for each call: the value 1, the dropped responder, the replaced one, and the value
  // 3 sent through the last owner.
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
