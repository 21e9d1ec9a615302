// The menu and tray groups through the command bridge, over a recording stand-in for the
// backend: what pages build, what they are refused, and what goes when a page goes.

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/command_policy_builder.h"
#include "shell/bridge/bridge.h"
#include "shell/groups/menu_service.h"

namespace tovra::shell {
namespace {

using menu::NodePtr;

// What the responder was given for one call: the result when ok is true, otherwise the error,
// which expect_error compares as a string.
struct Answer {
  bool ok = false;
  Json value;
};

// Keeps the last settings it was given. The log is borrowed from FakeNatives, so that vector has
// to outlive the icon, whose destructor still writes to it.
class FakeTray : public menu::TrayIcon {
 public:
  explicit FakeTray(std::vector<std::string>* log) : log_(log) {}
  ~FakeTray() override { log_->push_back("tray gone"); }
  Status update(const menu::TraySettings& settings) override {
    shown = settings;
    return {};
  }
  menu::TraySettings shown;

 private:
  std::vector<std::string>* log_;
};

class FakeNatives : public menu::MenuNatives {
 public:
  void set_events(menu::MenuEvents* sink) override { events = sink; }
  // Replaces the whole recorded map, so a window left out of a new call loses its entry in `bars`.
  // The nodes themselves are shared, not cloned, which lets a test see later edits through a
  // pointer it took earlier.
  void show_menu_bars(const std::map<std::string, NodePtr, std::less<>>& window_menus,
                      const NodePtr& app) override {
    bars = window_menus;
    app_menu = app;
    ++bars_shown;
  }
  // Answers true for any item, and with that answer the tests expect no new menu bar to follow.
  // The stored addresses own nothing, so they are good for comparing while the tree is alive.
  bool show_item_change(const menu::Node& item) override {
    changed_items.push_back(&item);
    return true;
  }
  Status popup(std::string_view window, const NodePtr& menu,
               std::optional<menu::Point> at) override {
    popups.push_back({std::string(window), menu, at});
    return {};
  }
  // The raw pointer is taken before ownership moves to the caller. It dangles as soon as the icon
  // is destroyed, so tests may use last_tray only while the icon exists.
  Result<std::unique_ptr<menu::TrayIcon>> add_tray(const menu::TraySettings& settings) override {
    if (!notification_area) return fail("this desktop has no notification area");
    auto icon = std::make_unique<FakeTray>(&log);
    icon->shown = settings;
    last_tray = icon.get();
    return std::unique_ptr<menu::TrayIcon>(std::move(icon));
  }

  struct Popup {
    std::string window;
    NodePtr menu;
    std::optional<menu::Point> at;
  };
  menu::MenuEvents* events = nullptr;
  std::map<std::string, NodePtr, std::less<>> bars;
  NodePtr app_menu;
  // Counts calls of show_menu_bars, which is how a test tells a bar shown anew from an item
  // changed in place.
  int bars_shown = 0;
  std::vector<const menu::Node*> changed_items;
  std::vector<Popup> popups;
  bool notification_area = true;
  FakeTray* last_tray = nullptr;
  std::vector<std::string> log;
};

struct Emitted {
  std::string window;
  std::string event;
  Json payload;
};

// Runs commands the way a page does: call() hands an Invoke to the bridge, the groups pass it to
// the MenuService, and FakeNatives records what reaches the backend. The other direction starts at
// natives_.events and ends in emitted_.
class MenuCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = config::build_command_policy();
    ASSERT_TRUE(built.ok());
    policy_ = std::move(built).value();
    auto local = LocalPages::create("https://tovra.ai/app/", std::string(kPackagedAssetHost), {});
    ASSERT_TRUE(local.ok());
    bridge_.emplace(policy_, std::move(local).value());
    // Both lambdas capture the fixture, so events land in emitted_ and images come from the test.
    // limits() is called in SetUp, when the object is fully constructed, so a derived fixture's
    // override takes effect.
    service_.emplace(
        natives_,
        [this](const std::string& window, std::string_view event, const Json& payload) {
          emitted_.push_back({window, std::string(event), payload});
        },
        resources_,
        [this](const std::string&, std::uint32_t rid) -> Result<std::shared_ptr<const Image>> {
          // Returns the same shared picture every time, while 77 below builds a new one-pixel
          // image for each request. Any other number fails with the text that
          // BadInputGetsClearErrors expects.
          if (rid == 78) return picture_;
          if (rid != 77) return fail("no image has the id " + std::to_string(rid));
          return std::make_shared<const Image>(Image{1, 1, {255, 0, 0, 255}});
        },
        limits());
    ASSERT_TRUE(add_menu_group(*bridge_, *service_).ok());
    ASSERT_TRUE(add_tray_group(*bridge_, *service_).ok());
  }

  // Small limits, so that the tests reach them in a few calls.
  virtual menu::Limits limits() const { return menu::Limits{5, 4, 40, 30}; }

  // Adds "plugin:" when the name has no colon, so "menu|text" is sent as "plugin:menu|text". The
  // caller is always the window "main", and therefore every number made here belongs to that page.
  Answer call(const std::string& cmd, Json args = Json::object()) {
    std::optional<Answer> answer;
    Invoke invoke;
    invoke.cmd = cmd.find(':') == std::string::npos ? "plugin:" + cmd : cmd;
    invoke.body = std::move(args);
    invoke.caller = {"https://tovra.ai/app/", "main", "main"};
    // The responder writes to a local variable by reference, so the answer has to arrive before
    // handle() returns. The expectation after handle() fails the test if it has not.
    invoke.responder = Responder([&answer](bool ok, Json value) {
      EXPECT_FALSE(answer.has_value()) << "answered twice";
      answer = Answer{ok, std::move(value)};
    });
    bridge_->handle(std::move(invoke));
    EXPECT_TRUE(answer.has_value());
    // Without an answer this yields a refused, null Answer, so the test records the failure and
    // goes on instead of reading an empty optional.
    return answer.value_or(Answer{});
  }

  // The number of a new node; fails the test when it cannot be made.
  std::uint32_t make(Json args) {
    // A successful menu|new answers with an array whose first element is the number. After a
    // failure the result is 0, which is outside the valid range, since resource ids start from 1.
    Answer made = call("menu|new", std::move(args));
    EXPECT_TRUE(made.ok) << made.value;
    return made.ok ? made.value[0].get<std::uint32_t>() : 0;
  }

  // Compares the whole message, so a changed word in an error text shows up here as a failed test.
  void expect_error(const std::string& cmd, Json args, const std::string& message) {
    Answer answer = call(cmd, std::move(args));
    EXPECT_FALSE(answer.ok) << cmd << " answered " << answer.value;
    EXPECT_EQ(answer.value, message) << cmd;
  }

  // Members are destroyed from last to first: the service goes before the natives and resources it
  // was built with, and the bridge before the policy. Keep that order when adding members. The
  // optionals are there because their arguments are ready only in SetUp.
  CommandPolicy policy_;
  std::optional<CommandBridge> bridge_;
  WindowResources resources_;
  FakeNatives natives_;
  std::optional<MenuService> service_;
  std::vector<Emitted> emitted_;
  // A large picture under the number 78.
  std::shared_ptr<const Image> picture_ = std::make_shared<const Image>(
      Image{512, 256, std::vector<std::uint8_t>(std::size_t{512} * 256 * 4, 200)});
};

// Numbers are given out in order of creation: save 1, wrap 2, copy 3, file 4, bar 5. The expected
// arrays below rely on that, so a make() added in between shifts them.
TEST_F(MenuCommandsTest, BuildsAMenuAndReadsItBack) {
  auto save = make(
      {{"kind", "MenuItem"}, {"id", "save"}, {"text", "Save"}, {"accelerator", "CmdOrCtrl+S"}});
  auto wrap = make({{"kind", "Check"}, {"id", "wrap"}, {"text", "Wrap"}, {"checked", true}});
  auto copy = make({{"kind", "Predefined"}, {"item", "copy"}});
  auto file = make({{"kind", "Submenu"}, {"text", "File"}, {"items", {save, wrap}}});
  auto bar = make({{"kind", "Menu"}, {"items", {file}}});
  ASSERT_TRUE(call("menu|append", {{"rid", bar}, {"items", {copy}}}).ok);
  // Positions count from 0, so 1 puts copy between save and wrap and the list reads 1, 3, 2. The
  // same copy item is already in the bar, and being in two menus is allowed.
  ASSERT_TRUE(call("menu|insert", {{"rid", file}, {"items", {copy}}, {"position", 1}}).ok);

  EXPECT_EQ(call("menu|items", {{"rid", file}}).value,
            Json::parse(R"([[1,"MenuItem"],[3,"Predefined"],[2,"Check"]])"));
  // wrap sits inside File, not directly in the bar, so the search by id has to go down into
  // submenus. An unknown id answers null instead of an error.
  EXPECT_EQ(call("menu|get", {{"rid", bar}, {"id", "wrap"}}).value, Json::parse(R"([2,"Check"])"));
  EXPECT_EQ(call("menu|get", {{"rid", bar}, {"id", "nothing"}}).value, Json());
  // No text was given for this item; the label comes from the predefined kind "copy".
  EXPECT_EQ(call("menu|text", {{"rid", copy}}).value, "Copy");
  EXPECT_EQ(call("menu|is_checked", {{"rid", wrap}}).value, true);

  ASSERT_TRUE(call("menu|set_as_window_menu", {{"rid", bar}}).ok);
  ASSERT_EQ(natives_.bars.count("main"), 1U);
  // Taken before the edits below. Finding the new text through this old pointer proves that the
  // backend's tree and the page's numbers refer to the same nodes.
  const NodePtr shown = natives_.bars["main"];
  ASSERT_TRUE(call("menu|set_text", {{"rid", save}, {"text", "Save All"}}).ok);
  ASSERT_TRUE(call("menu|set_enabled", {{"rid", save}, {"enabled", false}}).ok);
  EXPECT_EQ(shown->items[0]->items[0]->text, "Save All");
  EXPECT_FALSE(shown->items[0]->items[0]->enabled);
  EXPECT_EQ(shown->items[0]->items[0]->accelerator->key, "S");

  // Answers with the item it took out. That leaves two items in File, so position 9 is past the
  // end and answers null without failing.
  EXPECT_EQ(call("menu|remove_at", {{"rid", file}, {"position", 1}}).value,
            Json::parse(R"([3,"Predefined"])"));
  EXPECT_EQ(call("menu|remove_at", {{"rid", file}, {"position", 9}}).value, Json());
  ASSERT_TRUE(call("menu|remove", {{"rid", file}, {"item", save}}).ok);
  EXPECT_EQ(call("menu|items", {{"rid", file}}).value, Json::parse(R"([[2,"Check"]])"));
}

// A picture placed in many items is kept once, at the size menus show; a change to an item's
// own fields goes to the backend as that, not as a new menu bar.
TEST_F(MenuCommandsTest, IconsAreSharedSmallCopiesAndItemChangesStayInPlace) {
  auto first = make({{"kind", "Icon"}, {"text", "One"}, {"icon", 78}});
  auto second = make({{"kind", "Icon"}, {"text", "Two"}, {"icon", 78}});
  auto submenu = make({{"kind", "Submenu"}, {"text", "File"}, {"items", {first, second}}});
  auto bar = make({{"kind", "Menu"}, {"items", {submenu}}});
  ASSERT_TRUE(call("menu|set_as_window_menu", {{"rid", bar}}).ok);
  const NodePtr file = natives_.bars["main"]->items[0];
  // A reference to the first item's own field, not a copy, so it follows later changes to that
  // item. It is last compared before set_icon clears the field further down.
  const auto& icon = file->items[0]->icon;
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon, file->items[1]->icon) << "one copy for both items";
  EXPECT_EQ(icon->width, MenuService::kMenuIconSide);
  // The source is 512 by 256, so the longer side shrinks to kMenuIconSide and the other to half of
  // it.
  EXPECT_EQ(icon->height, MenuService::kMenuIconSide / 2);
  // Moves the second item to another picture and back. The first item holds the small copy all the
  // while, so the service must find that one again and not scale the picture a second time.
  ASSERT_TRUE(call("menu|set_icon", {{"rid", second}, {"icon", 77}}).ok);
  ASSERT_TRUE(call("menu|set_icon", {{"rid", second}, {"icon", 78}}).ok);
  EXPECT_EQ(file->items[1]->icon, icon) << "the copy is found again";

  // Building the menu and changing the icons may already have been recorded, so the checks below
  // start from this count and an empty list.
  const int bars_before = natives_.bars_shown;
  natives_.changed_items.clear();
  ASSERT_TRUE(call("menu|set_text", {{"rid", first}, {"text", "Uno"}}).ok);
  ASSERT_TRUE(call("menu|set_enabled", {{"rid", second}, {"enabled", false}}).ok);
  ASSERT_TRUE(call("menu|set_icon", {{"rid", first}, {"icon", nullptr}}).ok);
  EXPECT_EQ(natives_.bars_shown, bars_before);
  // Three commands give three notices in the order of the calls: first, second, first. The first
  // item appears twice because separate changes are reported separately.
  EXPECT_EQ(natives_.changed_items,
            (std::vector<const menu::Node*>{file->items[0].get(), file->items[1].get(),
                                            file->items[0].get()}));
  EXPECT_EQ(file->items[0]->text, "Uno");
  EXPECT_EQ(file->items[0]->icon, nullptr);
  // A change of the tree is shown as a new bar.
  ASSERT_TRUE(call("menu|remove_at", {{"rid", submenu}, {"position", 0}}).ok);
  EXPECT_EQ(natives_.bars_shown, bars_before + 1);
}

// The Check item is made without "checked", so the final true comes from the choice itself: the
// service flips the state as well as sending the event.
TEST_F(MenuCommandsTest, ChoosingAnItemTellsThePageThatMadeIt) {
  auto wrap = make({{"kind", "Check"}, {"id", "wrap"}, {"text", "Wrap"}});
  auto bar = make({{"kind", "Menu"}, {"items", {make({{"kind", "Submenu"}, {"items", {wrap}}})}}});
  ASSERT_TRUE(call("menu|set_as_app_menu", {{"rid", bar}}).ok);
  ASSERT_NE(natives_.app_menu, nullptr);
  ASSERT_NE(natives_.events, nullptr);
  // Plays the backend's part, passing back a node from the very tree it was handed. The service
  // has to work out from that node which page to tell.
  natives_.events->item_chosen(*natives_.app_menu->items[0]->items[0]);

  ASSERT_EQ(emitted_.size(), 1U);
  EXPECT_EQ(emitted_[0].window, "main");
  EXPECT_EQ(emitted_[0].event, kMenuEvent);
  EXPECT_EQ(emitted_[0].payload, Json::parse(R"({"id":"wrap"})"));
  EXPECT_EQ(call("menu|is_checked", {{"rid", wrap}}).value, true);
}

// No window is named in the first call, so the menu opens over the caller's own, "main". The point
// takes whole and fractional numbers alike.
TEST_F(MenuCommandsTest, PopupGoesToTheCallersWindowOnly) {
  auto menu = make({{"kind", "Menu"}, {"items", {make({{"kind", "MenuItem"}, {"text", "A"}})}}});
  ASSERT_TRUE(call("menu|popup", {{"rid", menu}, {"at", {{"x", 10}, {"y", 20.5}}}}).ok);
  ASSERT_EQ(natives_.popups.size(), 1U);
  EXPECT_EQ(natives_.popups[0].window, "main");
  EXPECT_EQ(natives_.popups[0].at->y, 20.5);
  expect_error("menu|popup", {{"rid", menu}, {"window", "other"}},
               "a page can pop a menu up only over its own window");
}

// The messages quote numbers, given in order of creation: item 1, top 2, outer 3, inner 4. outer
// already lies in inner, which is what makes putting inner into outer a loop.
TEST_F(MenuCommandsTest, BadInputGetsClearErrors) {
  auto item = make({{"kind", "MenuItem"}, {"text", "A"}});
  auto top = make({{"kind", "Menu"}});
  auto outer = make({{"kind", "Submenu"}});
  auto inner = make({{"kind", "Submenu"}, {"items", {outer}}});
  ASSERT_TRUE(resources_.of("main").close(item).ok());  // what resources|close does

  // The six copies of top break two rules, since a Menu cannot be an item either, but the count is
  // reported: 0 held plus 6 given is over 5. The last case makes its Icon while this table is
  // being built, and the 5 in its message is the image number asked for.
  const std::vector<std::tuple<std::string, Json, std::string>> cases = {
      {"menu|append",
       {{"rid", top}, {"items", {item}}},
       "no menu or menu item has the id 1 (it was closed, or this page never made it)"},
      {"menu|text",
       {{"rid", 999}},
       "no menu or menu item has the id 999 (it was closed, or this page never made it)"},
      {"menu|append",
       {{"rid", outer}, {"items", {top}}},
       "the id 2 is a Menu, which cannot be an item of another menu (make it a Submenu)"},
      {"menu|append",
       {{"rid", outer}, {"items", {inner}}},
       "submenu 4 cannot go into menu 3: the menu would contain itself"},
      {"menu|append",
       {{"rid", outer}, {"items", {outer}}},
       "submenu 3 cannot go into menu 3: the menu would contain itself"},
      {"menu|append",
       {{"rid", top}, {"items", {top, top, top, top, top, top}}},
       "a menu holds at most 5 items; menu 2 has 0 and 6 more were given"},
      {"menu|append",
       {{"rid", top}},
       "invalid args `items` for command `plugin:menu|append`: "
       "command plugin:menu|append missing required key items"},
      {"menu|text",
       {{"rid", "1"}},
       "invalid args `rid` for command `plugin:menu|text`: invalid "
       "type: string \"1\", expected a resource id (a whole number "
       "from 1)"},
      {"menu|is_checked", {{"rid", inner}}, "the id 4 is a Submenu, not a Check item"},
      {"menu|new",
       {{"kind", "Window"}},
       "invalid args `kind` for command `plugin:menu|new`: unknown kind \"Window\"; expected "
       "Menu, Submenu, MenuItem, Check, Icon or Predefined"},
      {"menu|new",
       {{"kind", "Predefined"}, {"item", "launch"}},
       "invalid args `item` for command `plugin:menu|new`: no predefined item is called "
       "\"launch\""},
      {"menu|new",
       {{"kind", "MenuItem"}, {"accelerator", "Ctrl+"}},
       "invalid accelerator \"Ctrl+\": an empty part between \"+\" signs"},
      {"menu|set_as_window_menu", {{"rid", inner}}, "the id 4 is a Submenu, not a Menu"},
      {"menu|popup",
       {{"rid", top}, {"at", {{"x", 1e308}, {"y", 0}}}},
       "invalid args `at` for command `plugin:menu|popup`: x and y must be numbers from "
       "-1000000 to 1000000"},
      {"menu|popup",
       {{"rid", top}, {"at", {{"x", 0}, {"y", -2147483649.0}}}},
       "invalid args `at` for command `plugin:menu|popup`: x and y must be numbers from "
       "-1000000 to 1000000"},
      {"menu|popup",
       {{"rid", top}, {"at", {{"x", std::numeric_limits<double>::infinity()}, {"y", 0}}}},
       "invalid args `at` for command `plugin:menu|popup`: x and y must be numbers from "
       "-1000000 to 1000000"},
      {"menu|popup",
       {{"rid", top}, {"at", {{"x", std::numeric_limits<double>::quiet_NaN()}, {"y", 0}}}},
       "invalid args `at` for command `plugin:menu|popup`: x and y must be numbers from "
       "-1000000 to 1000000"},
      {"menu|set_icon", {{"rid", make({{"kind", "Icon"}})}, {"icon", 5}}, "no image has the id 5"},
  };
  // The cases share the same menus and run in order, so a refused command must leave them as they
  // were or a later message would change.
  for (const auto& [cmd, args, message] : cases) expect_error(cmd, args, message);
  EXPECT_EQ(call("menu|items", {{"rid", outer}}).value, Json::array());
  EXPECT_TRUE(natives_.popups.empty()) << "a refused point reached the backend";
}

TEST_F(MenuCommandsTest, NestingAndCountsHaveLimits) {
  // Limits of this fixture: 5 items a menu, 4 levels, 40 numbers.
  std::uint32_t chain = make({{"kind", "Submenu"}});
  // Starts from one submenu and wraps it three times, giving a chain of four. That is allowed on
  // its own, but the Menu around it counts as a level too, which makes 5.
  for (int level = 2; level <= 4; ++level) chain = make({{"kind", "Submenu"}, {"items", {chain}}});
  auto top = make({{"kind", "Menu"}});
  expect_error("menu|append", {{"rid", top}, {"items", {chain}}},
               "menus nest at most 4 levels deep; this would make 5");
  // The limit holds from below too: deepening a submenu that a deep menu already holds.
  auto bottom = make({{"kind", "Submenu"}});
  // Three nested submenus with bottom innermost. Under top that is exactly 4 levels, so the append
  // passes. Adding a submenu to bottom must then be measured through the menus above it, not from
  // bottom alone.
  auto three =
      make({{"kind", "Submenu"}, {"items", {make({{"kind", "Submenu"}, {"items", {bottom}}})}}});
  ASSERT_TRUE(call("menu|append", {{"rid", top}, {"items", {three}}}).ok);
  expect_error("menu|append", {{"rid", bottom}, {"items", {make({{"kind", "Submenu"}})}}},
               "menus nest at most 4 levels deep; this would make 5");

  // The menus above have already used some of the 40 numbers, so the loop runs until the first
  // refusal instead of counting what is left.
  for (int i = 0; i < 40; ++i) {
    if (!call("menu|new", {{"kind", "MenuItem"}}).ok) break;
  }
  expect_error("menu|new", {{"kind", "MenuItem"}},
               "a page may hold at most 40 menus, menu items and tray icons at once");
}

TEST_F(MenuCommandsTest, EntriesCountEveryAppearanceOfAnItem) {
  // Limits of this fixture: 5 items a menu, 30 entries in a page's menus.
  const std::string too_many =
      "a page's menus show at most 30 entries, counting an item each time it appears (also in "
      "every copy of a submenu); this change would make more";
  auto leaf = make({{"kind", "MenuItem"}});
  // One item may be listed several times in the same menu, and each appearance counts, so this
  // submenu holds 4 entries from a single leaf.
  auto four = make({{"kind", "Submenu"}, {"items", {leaf, leaf, leaf, leaf}}});
  // Five copies of a submenu of four: 5 × (1 + 4) = 25 entries.
  auto holder = make({{"kind", "Submenu"}, {"items", {four, four, four, four, four}}});
  auto bar = make({{"kind", "Menu"}});
  // holder brings 1 + 25 = 26 entries and four brings 1 + 4 = 5, together 31. The append is
  // refused as a whole, although holder alone would fit.
  expect_error("menu|append", {{"rid", bar}, {"items", {holder, four}}}, too_many);  // 31
  EXPECT_EQ(call("menu|items", {{"rid", bar}}).value, Json::array()) << "all or nothing";
  // The 26 are holder itself and the 25 inside it. Submenus standing outside a Menu are not added
  // to the total; otherwise holder and four on their own would already push this past 30.
  ASSERT_TRUE(call("menu|append", {{"rid", bar}, {"items", {holder}}}).ok);  // 26
  ASSERT_TRUE(call("menu|set_as_window_menu", {{"rid", bar}}).ok);
  // One more item in the submenu is five more entries in the menu bar, which holds it five
  // times.
  expect_error("menu|append", {{"rid", four}, {"items", {leaf}}}, too_many);
  // The refused leaf would have raised the bar from 26 to 31, so the submenu must still have its
  // four items.
  EXPECT_EQ(call("menu|items", {{"rid", four}}).value.size(), 4U);
  // The menus of a page add up: 26 entries in one leave room for 4 in all the others.
  expect_error("menu|new", {{"kind", "Menu"}, {"items", {four}}}, too_many);
  // Four more entries bring the page to exactly 30, which is still allowed. The fifth leaf tried
  // next would make 31.
  auto context = make({{"kind", "Menu"}, {"items", {leaf, leaf, leaf, leaf}}});
  expect_error("menu|append", {{"rid", context}, {"items", {leaf}}}, too_many);
  // Closing a menu's number frees its entries.
  ASSERT_TRUE(resources_.of("main").close(context).ok());  // what resources|close does
  // With context closed the total is back to 26, so two more leaves make 28.
  EXPECT_TRUE(call("menu|new", {{"kind", "Menu"}, {"items", {leaf, leaf}}}).ok);
}

// Runs the same setup with the default limits, because the repeated submenu needs menus of a
// thousand items, far beyond the small limits of the base fixture.
class MenuLimitsTest : public MenuCommandsTest {
 protected:
  menu::Limits limits() const override { return {}; }
};

TEST_F(MenuLimitsTest, ARepeatedSubmenuIsRefusedBeforeAnythingIsBuilt) {
  // A leaf, then submenus each holding the one before a thousand times: 1000^15 entries.
  std::uint32_t held = make({{"kind", "MenuItem"}, {"text", "x"}});
  std::vector<Answer> answers;
  // Level 0 gives a submenu of 1000 entries. Level 1 asks for a thousand copies of it, 1000 × 1001
  // = 1,001,000 entries, and is refused.
  for (int level = 0; level < 15; ++level) {
    answers.push_back(call("menu|new", {{"kind", "Submenu"},
                                        {"items", Json(std::vector<std::uint32_t>(1000, held))}}));
    // held moves on only after a success. Once level 1 is refused it stays at the first submenu,
    // so the later levels repeat the same refused request.
    if (answers.back().ok) held = answers.back().value[0].get<std::uint32_t>();
  }
  Answer top = call("menu|new", {{"kind", "Menu"}, {"items", {held}}});
  ASSERT_TRUE(answers[0].ok) << "a thousand items of one leaf are 1000 entries";
  EXPECT_FALSE(answers[1].ok);
  EXPECT_EQ(answers[1].value,
            "a page's menus show at most 10000 entries, counting an item each time it appears "
            "(also in every copy of a submenu); this change would make more");
  // If the menu was accepted, the tree that reaches the backend is counted too. With held at the
  // first submenu that is the submenu and its thousand leaves, 1001 entries.
  if (top.ok) {
    ASSERT_TRUE(call("menu|set_as_window_menu", {{"rid", top.value[0]}}).ok);
    EXPECT_LE(menu::entries_of(*natives_.bars.at("main"), 10000), 10000U);
  }
}

// Follows one tray icon from creation to removal, then a second one that gets its id from the
// service, and last a desktop where none can be added.
TEST_F(MenuCommandsTest, TrayIconsFollowTheirSettings) {
  auto menu = make({{"kind", "Menu"}, {"items", {make({{"kind", "MenuItem"}, {"text", "Open"}})}}});
  Answer made =
      call("tray|new", {{"id", "status"}, {"icon", 77}, {"tooltip", "Tovra"}, {"menu", menu}});
  ASSERT_TRUE(made.ok) << made.value;
  const auto rid = made.value[0].get<std::uint32_t>();
  EXPECT_EQ(made.value[1], "status");
  // Valid until tray|remove_by_id below destroys the icon; `tray` must not be touched after that.
  FakeTray* tray = natives_.last_tray;
  EXPECT_EQ(tray->shown.tooltip, "Tovra");
  EXPECT_EQ(tray->shown.icon->rgba.size(), 4U);
  // Answers with the bare number, unlike tray|new, which answers with the number and the id. An
  // unknown id gives null, not an error.
  EXPECT_EQ(call("tray|get_by_id", {{"id", "status"}}).value, rid);
  EXPECT_EQ(call("tray|get_by_id", {{"id", "other"}}).value, Json());

  ASSERT_TRUE(call("tray|set_title", {{"rid", rid}, {"title", "Busy"}}).ok);
  ASSERT_TRUE(call("tray|set_visible", {{"rid", rid}, {"visible", false}}).ok);
  ASSERT_TRUE(call("tray|set_icon_as_template", {{"rid", rid}, {"as_template", true}}).ok);
  EXPECT_EQ(tray->shown.title, "Busy");
  EXPECT_FALSE(tray->shown.visible);
  // The id must be unique among existing tray icons, and a refusal here leaves the first icon in
  // place for the checks that follow.
  expect_error("tray|new", {{"id", "status"}}, "a tray icon with the id \"status\" exists already");
  expect_error("tray|set_menu", {{"rid", rid}, {"menu", 404}},
               "no menu or menu item has the id 404 (it was closed, or this page never made it)");

  // The backend knows just the icon object. The service adds the id and number to the payload, and
  // a missing position is sent as null.
  natives_.events->tray_clicked(*tray, "Middle", std::nullopt);
  ASSERT_EQ(emitted_.size(), 1U);
  EXPECT_EQ(emitted_[0].event, kTrayEvent);
  EXPECT_EQ(emitted_[0].payload,
            Json::parse(R"({"id":"status","rid":)" + std::to_string(rid) +
                        R"(,"type":"Click","button":"Middle","position":null})"));

  // Removal has to destroy the backend's icon, not merely forget the number. The log line comes
  // from FakeTray's destructor, so it shows that no owner is left.
  ASSERT_TRUE(call("tray|remove_by_id", {{"id", "status"}}).ok);
  EXPECT_EQ(natives_.log, std::vector<std::string>{"tray gone"});
  expect_error("tray|set_title", {{"rid", rid}, {"title", "x"}},
               "no tray icon has the id " + std::to_string(rid) +
                   " (it was removed, or this page never made it)");

  // resources|close frees a tray icon's number like any other, and the icon goes.
  Answer other = call("tray|new", Json::object());
  ASSERT_TRUE(other.ok) << other.value;
  // No id was given, so the service makes one. The count starts at 1 here even though an icon with
  // its own id existed before.
  EXPECT_EQ(other.value[1], "tray-1");
  ASSERT_TRUE(resources_.of("main").close(other.value[0].get<std::uint32_t>()).ok());
  EXPECT_EQ(natives_.log, (std::vector<std::string>{"tray gone", "tray gone"}));

  // Makes FakeNatives refuse the next icon. Its message has to reach the page unchanged.
  natives_.notification_area = false;
  expect_error("tray|new", Json::object(), "this desktop has no notification area");
}

// Gives the page a window menu, an app menu and a tray icon, so that each kind of thing a page can
// leave behind in the backend is checked.
TEST_F(MenuCommandsTest, EverythingGoesWithThePage) {
  auto bar = make({{"kind", "Menu"}});
  ASSERT_TRUE(call("menu|set_as_window_menu", {{"rid", bar}}).ok);
  ASSERT_TRUE(call("menu|set_as_app_menu", {{"rid", bar}}).ok);
  ASSERT_TRUE(call("tray|new", Json::object()).ok);
  // Takes the window's name, the same "main" that call() uses as its caller.
  service_->page_gone("main");
  // The bar must be withdrawn from the backend by a new call without it, because FakeNatives
  // changes its record only when told.
  EXPECT_TRUE(natives_.bars.empty());
  EXPECT_EQ(natives_.app_menu, nullptr);
  EXPECT_EQ(natives_.log, std::vector<std::string>{"tray gone"});
  // The page's numbers are gone as well: the same caller asking for number 1 gets the error for an
  // unknown item.
  expect_error("menu|text", {{"rid", bar}},
               "no menu or menu item has the id 1 (it was closed, or this page never made it)");
}

}  // namespace
}  // namespace tovra::shell
