// The event bus: who hears an emission, what a page receives, and listeners that go with
// their page.

#include "shell/groups/event_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra::shell {
namespace {

using Kind = EventTarget::Kind;

TEST(EventTarget, MatchingTable) {
  struct Case {
    EventTarget listener;
    EventTarget to;
    bool hears;
  };
  const std::vector<Case> cases = {
      {{Kind::Any, ""}, {Kind::Window, "main"}, true},
      {{Kind::Window, "main"}, {Kind::Any, ""}, true},
      {{Kind::Window, "main"}, {Kind::Window, "main"}, true},
      {{Kind::Window, "main"}, {Kind::Window, "second"}, false},
      {{Kind::Window, "main"}, {Kind::Webview, "main"}, false},
      {{Kind::AnyLabel, "main"}, {Kind::Webview, "main"}, true},
      {{Kind::Webview, "main"}, {Kind::AnyLabel, "main"}, true},
      {{Kind::AnyLabel, "main"}, {Kind::AnyLabel, "second"}, false},
      {{Kind::App, ""}, {Kind::App, ""}, true},
      {{Kind::App, ""}, {Kind::Window, "main"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(target_accepts(c.listener, c.to), c.hears)
        << static_cast<int>(c.listener.kind) << c.listener.label << " <- "
        << static_cast<int>(c.to.kind) << c.to.label;
  }
}

TEST(EventTarget, ParsesWhatPagesSend) {
  EXPECT_EQ(parse_event_target(nullptr).value(), EventTarget::any());
  EXPECT_EQ(parse_event_target("main").value(), (EventTarget{Kind::AnyLabel, "main"}));
  EXPECT_EQ(parse_event_target(Json{{"kind", "Window"}, {"label", "main"}}).value(),
            EventTarget::window("main"));
  EXPECT_EQ(parse_event_target(Json{{"kind", "App"}}).value(), (EventTarget{Kind::App, ""}));
  for (const Json& bad : {Json(7), Json{{"kind", "Window"}}, Json{{"kind", "Tab"}, {"label", "x"}},
                          Json{{"label", "main"}}}) {
    EXPECT_FALSE(parse_event_target(bad).ok()) << bad.dump();
  }
}

struct Delivered {
  std::string webview;
  Json message;
};

class EventBusTest : public ::testing::Test {
 protected:
  std::vector<Delivered> delivered_;
  EventBus bus_{[this](const std::string& webview, std::string text) {
    delivered_.push_back({webview, Json::parse(text)});
  }};
};

TEST_F(EventBusTest, DeliversToTheListenersThatHearTheTarget) {
  const ListenerId any = bus_.listen("main", "saved", EventTarget::any(), 11).value();
  const ListenerId own = bus_.listen("main", "saved", EventTarget::window("main"), 12).value();
  const ListenerId third =
      bus_.listen("second", "saved", EventTarget::window("second"), 13).value();
  bus_.listen("main", "other", EventTarget::any(), 14).value();

  ASSERT_TRUE(bus_.emit("saved", EventTarget::window("main"), Json{{"n", 1}}).ok());
  // One text for the page, naming each of its listeners that hears the event.
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].webview, "main");
  EXPECT_EQ(
      delivered_[0].message,
      (Json{{"event", "saved"}, {"listeners", {{any, 11}, {own, 12}}}, {"payload", {{"n", 1}}}}));

  delivered_.clear();
  ASSERT_TRUE(bus_.emit("saved", EventTarget::any(), nullptr).ok());
  ASSERT_EQ(delivered_.size(), 2u);
  EXPECT_EQ(delivered_[0].message["listeners"].size(), 2u);
  EXPECT_EQ(delivered_[1].webview, "second");
  EXPECT_EQ(delivered_[1].message["listeners"], Json::array({Json::array({third, 13})}));
}

TEST_F(EventBusTest, UnlistenTakesOnlyThePagesOwnListener) {
  const ListenerId id = bus_.listen("main", "saved", EventTarget::any(), 1).value();
  bus_.unlisten("second", "saved", id);  // another page's id
  bus_.unlisten("main", "other", id);    // the right id under another name
  ASSERT_TRUE(bus_.emit("saved", EventTarget::any(), 1).ok());
  EXPECT_EQ(delivered_.size(), 1u);
  bus_.unlisten("main", "saved", id);
  bus_.unlisten("main", "saved", id);  // gone already: no error
  ASSERT_TRUE(bus_.emit("saved", EventTarget::any(), 2).ok());
  EXPECT_EQ(delivered_.size(), 1u);
}

TEST_F(EventBusTest, APagesListenersGoWithItButNativeOnesStay) {
  std::vector<Json> heard;
  bus_.listen_native("menu-clicked", EventTarget::any(),
                     [&heard](std::string_view, const Json& payload) { heard.push_back(payload); });
  bus_.listen("main", "menu-clicked", EventTarget::any(), 1).value();
  bus_.listen("second", "menu-clicked", EventTarget::any(), 2).value();
  bus_.forget_page("main");
  ASSERT_TRUE(bus_.emit("menu-clicked", EventTarget::window("main"), "quit").ok());
  EXPECT_EQ(heard, std::vector<Json>{"quit"});
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].webview, "second");
}

TEST(EventBusLimits, BoundListenersPerPageAndPayloadSize) {
  int deliveries = 0;
  EventBus bus([&deliveries](const std::string&, std::string) { ++deliveries; },
               EventLimits{3, 16});
  for (std::uint64_t handler = 1; handler <= 3; ++handler) {
    ASSERT_TRUE(bus.listen("main", "saved", EventTarget::any(), handler).ok());
  }
  auto fourth = bus.listen("main", "saved", EventTarget::any(), 4);
  ASSERT_FALSE(fourth.ok());
  EXPECT_EQ(fourth.error().message, "a page may have at most 3 event listeners at once");
  EXPECT_TRUE(bus.listen("second", "saved", EventTarget::any(), 5).ok()) << "another page's own";

  ASSERT_TRUE(bus.emit("saved", EventTarget::any(), "fourteen bytes", EventSender::Page).ok());
  EXPECT_EQ(deliveries, 2);  // 16 bytes as JSON, once to each page
  auto large = bus.emit("saved", EventTarget::any(), "fifteen bytes!!", EventSender::Page);
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error().message,
            "an event's payload may be at most 16 bytes as JSON; this one is 17");
  EXPECT_EQ(deliveries, 2) << "nobody hears a refused payload";
  // The shell's own events (dropped files' paths, say) go out whatever their size.
  ASSERT_TRUE(bus.emit("saved", EventTarget::any(), "fifteen bytes!!").ok());
  EXPECT_EQ(deliveries, 4);
}

TEST_F(EventBusTest, RefusesEventNamesOutsideTheAlphabet) {
  for (const char* name : {"", "a b", "ä", "x\n", "tovra://drop?"}) {
    EXPECT_FALSE(bus_.listen("main", name, EventTarget::any(), 1).ok()) << name;
  }
  for (const char* name : {"tovra://resized", "my-event_2", "a/b:c"}) {
    EXPECT_TRUE(bus_.listen("main", name, EventTarget::any(), 1).ok()) << name;
  }
}

}  // namespace
}  // namespace tovra::shell
