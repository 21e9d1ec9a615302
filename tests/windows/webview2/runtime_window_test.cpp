// The WebView2 backend as a window of the desktop on the engine double, whose view has a
// real child window: focus, keys typed into the view, the Edit menu, what runs inside the
// engine's events, the page scripts' timing, the process's identity and the engine's own
// refusal of the unserved host.

#include <shobjidl.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runtime_fixture.h"
#include "shell/webview2/engine.h"

namespace tovra::shell::webview2::testing {
namespace {

struct Chosen final : menu::MenuEvents {
  void item_chosen(const menu::Node& item) override { ids.push_back(item.id); }
  void tray_clicked(const menu::TrayIcon&, std::string_view, std::optional<menu::Point>) override {}
  std::vector<std::string> ids;
};

menu::NodePtr item(std::string id, const char* accelerator,
                   menu::Predefined predefined = menu::Predefined::Separator) {
  auto node = std::make_shared<menu::Node>();
  node->id = std::move(id);
  node->text = node->id;
  if (predefined != menu::Predefined::Separator) {
    node->kind = menu::ItemKind::Predefined;
    node->predefined = predefined;
  }
  node->accelerator = menu::parse_accelerator(accelerator).value();
  return node;
}

class ViewWindowOnTheDouble : public WebView2Runtime {
 protected:
  ControllerDouble& controller() { return *environment_->controllers.at(0).get(); }
  HWND view_window() { return controller().window ? controller().window->hwnd : nullptr; }

  void show() {
    ::ShowWindow(window(), SW_SHOWNORMAL);
    ::SetFocus(window());
  }

  // A menu bar with one submenu of the given items on the window.
  void menu_bar(std::vector<menu::NodePtr> items) {
    auto sub = std::make_shared<menu::Node>();
    sub->kind = menu::ItemKind::Submenu;
    sub->text = "Edit";
    sub->items = std::move(items);
    auto bar = std::make_shared<menu::Node>();
    bar->kind = menu::ItemKind::Menu;
    bar->items = {sub};
    runtime_->menu_natives()->set_events(&chosen_);
    runtime_->menu_natives()->show_menu_bars({{context_.config.windows[0].label, bar}}, nullptr);
  }

  // The bar goes with its window, as in a run; then the runtime.
  void TearDown() override {
    if (runtime_) runtime_->close_window(context_.config.windows[0].label);
    pump();
  }

  std::vector<UINT> keys_that_reached_the_page() const {
    std::vector<UINT> keys;
    for (const auto& [key, browser] : environment_->controllers.at(0)->page_keys)
      keys.push_back(key);
    return keys;
  }

  Chosen chosen_;
};

// The window's focus is the view's: typing works without a click into the page, at start
// and after the window is activated again.
// The loop can end (WM_QUIT) while a window waits for its view: the window is not made, the
// program's loop still hears the quit, and the view that comes later is closed, not handed
// to a window that is gone.
TEST_F(ViewWindowOnTheDouble, AViewThatComesAfterTheLoopEndedIsClosed) {
  WindowConfig second = context_.config.windows[0];
  second.label = "second";
  context_.config.windows.push_back(second);
  start();
  environment_->hold_controllers = true;
  ::PostQuitMessage(0);
  const Status made = runtime_->create_window(WindowPlan{&context_.config.windows[1], {}, nullptr});
  EXPECT_FALSE(made.ok());
  MSG quit;
  EXPECT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit is kept";
  ASSERT_EQ(environment_->controllers.size(), 2U);
  environment_->release();
  pump();
  EXPECT_TRUE(environment_->controllers[1]->closed);
  EXPECT_FALSE(environment_->controllers[0]->closed);
}

TEST_F(ViewWindowOnTheDouble, TheWindowsFocusGoesToTheView) {
  start();
  ASSERT_NE(view_window(), nullptr);
  show();
  EXPECT_EQ(::GetFocus(), view_window());
  type_key('A');
  pump();
  EXPECT_EQ(keys_that_reached_the_page(), std::vector<UINT>{'A'});
  // Focus leaves for another window of the app and comes back with activation.
  HWND other = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
  ::SetFocus(other);
  ::SetFocus(window());
  EXPECT_EQ(::GetFocus(), view_window());
  ::DestroyWindow(other);
}

// Predefined Edit items do their job in the engine as their keys do; the engine's own
// editing key is never taken from it.
TEST_F(ViewWindowOnTheDouble, EditItemsRunTheEnginesEditingCommands) {
  start();
  show();
  menu_bar({item("paste", "CmdOrCtrl+V", menu::Predefined::Paste),
            item("select", "CmdOrCtrl+Shift+A", menu::Predefined::SelectAll)});
  HMENU edit = ::GetSubMenu(::GetMenu(window()), 0);
  ::SendMessageW(window(), WM_COMMAND, MAKEWPARAM(::GetMenuItemID(edit, 0), 0), 0);
  pump();
  ASSERT_EQ(view().devtools_calls.size(), 2U);
  EXPECT_EQ(view().devtools_calls[0].first, L"Input.dispatchKeyEvent");
  EXPECT_NE(view().devtools_calls[0].second.find(L"\"commands\":[\"paste\"]"), std::wstring::npos)
      << wide_to_utf8(view().devtools_calls[0].second);
  EXPECT_TRUE(view().executed.empty());

  // Ctrl+V in the page stays the engine's; the item's own key that the engine does not bind
  // (Ctrl+Shift+A) is the item's, and it acts.
  ::SetFocus(window());
  type_key('V', true);
  EXPECT_EQ(keys_that_reached_the_page(), std::vector<UINT>{'V'});
  type_key('A', true, true);
  pump();
  EXPECT_EQ(keys_that_reached_the_page(), std::vector<UINT>{'V'});
  ASSERT_EQ(view().devtools_calls.size(), 4U);
  EXPECT_NE(view().devtools_calls[2].second.find(L"selectAll"), std::wstring::npos);
}

// Menus, dialogs and window teardown never run inside the engine's events: page commands
// and accelerators act from the window's loop after the event returned.
TEST_F(ViewWindowOnTheDouble, NothingModalRunsInsideTheEnginesEvents) {
  start();
  show();
  menu_bar({item("save", "CmdOrCtrl+S")});
  type_key('S', true);
  EXPECT_TRUE(chosen_.ids.empty()) << "the item acted inside AcceleratorKeyPressed";
  EXPECT_TRUE(keys_that_reached_the_page().empty());
  pump();
  EXPECT_EQ(chosen_.ids, std::vector<std::string>{"save"});

  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/"));
  pump();
  view().send_message(L"https://tovra.ai/app/", LR"({"cmd":"x","id":1})");
  EXPECT_TRUE(messages_.empty()) << "the command ran inside WebMessageReceived";
  pump();
  EXPECT_EQ(messages_.size(), 1U);
}

// A frame's message names the frame, never the top document, as its caller.
TEST_F(ViewWindowOnTheDouble, AFramesMessageNamesTheFrame) {
  start();
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/"));
  pump();
  view().frame_posts(L"https://ads.example/frame", LR"({"cmd":"get_csrf_state","id":1})");
  pump();
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].caller_url, "https://ads.example/frame");
}

// The first document runs every page script: the program's first load waits for the
// engine to confirm them.
TEST_F(ViewWindowOnTheDouble, TheFirstDocumentRunsEveryPageScript) {
  start({"window.a = 1;", "window.b = 2;"});
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/"));
  pump();
  ASSERT_EQ(view().document_scripts.size(), 1U);
  EXPECT_EQ(view().document_scripts[0], view().scripts.size());
  EXPECT_EQ(view().source, L"https://tovra.ai/app/");
}

// The taskbar groups the running program with the shortcut the setup program stamped.
TEST_F(ViewWindowOnTheDouble, TheProcessCarriesTheApplicationsId) {
  start();
  PWSTR id = nullptr;
  const HRESULT read = ::GetCurrentProcessExplicitAppUserModelID(&id);
  // Wine keeps no such id and says so; Windows answers.
  if (read == E_NOTIMPL) GTEST_SKIP() << "this Windows cannot read the process's id back";
  ASSERT_TRUE(SUCCEEDED(read));
  EXPECT_EQ(std::wstring(id), L"ai.tovra.test.desktop");
  ::CoTaskMemFree(id);
}

// The engine itself refuses the unserved asset host, WebSockets too (which never pass
// WebResourceRequested), and workers' loads pass the filter.
TEST_F(ViewWindowOnTheDouble, TheUnservedHostIsRefusedWhateverAsksForIt) {
  start();
  struct Case {
    const wchar_t* url;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source;
    int status;
  };
  constexpr auto kDocument = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
  constexpr auto kWorker = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
  const Case loads[] = {
      {L"wss://assets.tovra.invalid/socket", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET, kDocument,
       ViewDouble::kNotResolved},
      {L"ws://user@assets.tovra.invalid.:8080/", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET,
       kDocument, ViewDouble::kNotResolved},
      {L"https://assets.tovra.invalid/sw.js", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, kWorker,
       403},
      {L"wss://tovra.ai/socket", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET, kDocument, 0},
  };
  for (const Case& c : loads) {
    EXPECT_EQ(view().request_resource(c.url, c.context, c.source), c.status) << wide_to_utf8(c.url);
  }
}

// A runtime that can keep a key only from the page and the browser together leaves it to
// both: the web app's own Ctrl+S and Ctrl+N still work there.
TEST_F(ViewWindowOnTheDouble, OnAnOlderRuntimeThePageStillGetsTheBrowsersKeys) {
  start();
  show();
  controller().key_args_version2 = false;
  for (const UINT key : std::initializer_list<UINT>{'S', 'N', 'U', 'H'}) {
    type_key(key, true, false);
    ASSERT_FALSE(controller().page_keys.empty()) << static_cast<char>(key);
    EXPECT_EQ(controller().page_keys.back().first, key) << static_cast<char>(key);
  }
}

// Alt+F4 in the page closes the window as it would anywhere else (the engine keeps the key
// from the window), and a held menu key chooses its item once, not once per repeat.
TEST_F(ViewWindowOnTheDouble, TheWindowsOwnKeysActAndAHeldMenuKeyActsOnce) {
  start();
  show();
  keep_open_ = true;
  type_key(VK_F4, false, false, true);
  pump();
  EXPECT_EQ(close_requests_, 1);
  EXPECT_TRUE(keys_that_reached_the_page().empty());
  menu_bar({item("reload", "CmdOrCtrl+K")});
  ::SetFocus(window());
  type_key('K', true);
  type_key('K', true, false, false, true);
  type_key('K', true, false, false, true);
  pump();
  EXPECT_EQ(chosen_.ids, std::vector<std::string>{"reload"});
  EXPECT_TRUE(keys_that_reached_the_page().empty());
}

// Focus that comes while the window cannot pass it on (minimised, or disabled under a modal
// dialog: the engine's MoveFocus fails then) reaches the view once the window is back.
TEST_F(ViewWindowOnTheDouble, FocusThatCameWhileTheViewCouldNotTakeItReachesItLater) {
  start();
  show();
  struct Case {
    const char* name;
    std::function<void()> away;
    std::function<void()> back;
  };
  const Case cases[] = {
      {"minimised", [this] { ::ShowWindow(window(), SW_MINIMIZE); },
       [this] { ::ShowWindow(window(), SW_SHOWNOACTIVATE); }},
      {"disabled", [this] { ::EnableWindow(window(), FALSE); },
       [this] { ::EnableWindow(window(), TRUE); }},
  };
  for (const Case& c : cases) {
    HWND other = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                   nullptr, nullptr, nullptr);
    ::SetFocus(other);
    c.away();
    const int failed = controller().failed_focus_moves;
    // The system's focus message while the window cannot pass it on.
    ::SendMessageW(window(), WM_SETFOCUS, 0, 0);
    EXPECT_EQ(controller().failed_focus_moves, failed + 1) << c.name;
    EXPECT_NE(::GetFocus(), view_window()) << c.name;
    c.back();
    EXPECT_EQ(::GetFocus(), view_window()) << c.name;
    ::DestroyWindow(other);
  }
}

// Tab past the page's last element (Shift+Tab past its first) leaves the page; the window has
// nothing else to focus, so the focus comes back into the page at its other end.
TEST_F(ViewWindowOnTheDouble, TabLeavesThePageAndComesBackInAtItsOtherEnd) {
  start();
  show();
  for (const bool backwards : {false, true}) {
    controller().user_tabs_out(backwards);
    pump();
    EXPECT_EQ(controller().page_focus,
              backwards ? ControllerDouble::PageFocus::Last : ControllerDouble::PageFocus::First)
        << backwards;
    EXPECT_EQ(::GetFocus(), view_window()) << backwards;
  }
}

// Alt pressed and released alone opens the window's menu bar, as in any window with one; not
// without a bar, and not when another key came between (Alt+F is a key of its own).
TEST_F(ViewWindowOnTheDouble, AltAloneOpensTheMenuBar) {
  start();
  show();
  // The command is taken from the queue unhandled: the menu's own loop would wait for a click.
  const auto menu_opened = [this] {
    bool opened = false;
    MSG msg;
    while (::PeekMessageW(&msg, window(), WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE)) {
      opened = opened || (msg.wParam & 0xFFF0) == SC_KEYMENU;
    }
    return opened;
  };
  type_key(VK_MENU, false, false, true);
  release_key(VK_MENU, true);
  EXPECT_FALSE(menu_opened()) << "no menu bar";
  menu_bar({item("reload", "CmdOrCtrl+K")});
  ::SetFocus(window());
  type_key(VK_MENU, false, false, true);
  release_key(VK_MENU, true);
  EXPECT_TRUE(menu_opened());
  type_key(VK_MENU, false, false, true);
  type_key('F', false, false, true);
  release_key('F', true);
  release_key(VK_MENU, true);
  EXPECT_FALSE(menu_opened()) << "after Alt+F";
}

// The smaller habits of an app window.
TEST_F(ViewWindowOnTheDouble, TheViewFollowsItsWindow) {
  start();
  show();
  ASSERT_EQ(view().settings->values.count("swipe"), 1U);
  EXPECT_EQ(view().settings->values.at("swipe"), FALSE);
  // Browser keys that make no sense here are kept from the engine (the page still gets
  // them); find, print and select all stay.
  struct Key {
    UINT key;
    bool shift;
    BOOL browser;
  };
  const Key keys[] = {{'N', false, FALSE}, {'S', false, FALSE}, {'U', false, FALSE},
                      {'H', false, FALSE}, {'N', true, FALSE},  {'F', false, TRUE},
                      {'P', false, TRUE},  {'A', false, TRUE}};
  for (const Key& k : keys) {
    type_key(k.key, true, k.shift);
    ASSERT_FALSE(controller().page_keys.empty());
    EXPECT_EQ(controller().page_keys.back().first, k.key);
    EXPECT_EQ(controller().page_keys.back().second, k.browser) << static_cast<char>(k.key);
  }
  const int moves = controller().parent_moves;
  RECT frame{};
  ::GetWindowRect(window(), &frame);
  ::SetWindowPos(window(), nullptr, frame.left + 10, frame.top + 10, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_GT(controller().parent_moves, moves);
  ::ShowWindow(window(), SW_MINIMIZE);
  EXPECT_EQ(controller().visible, FALSE);
  ::ShowWindow(window(), SW_RESTORE);
  EXPECT_EQ(controller().visible, TRUE);
  runtime_->close_window("main");
  EXPECT_TRUE(controller().closed);
  EXPECT_TRUE(controller().closed_with_window);
}

TEST(WebView2Loader, AMissingLoaderIsNotAMissingRuntime) {
  const std::string text = loader_missing_text("Tovra AI", "not found");
  EXPECT_NE(text.find("WebView2Loader.dll"), std::string::npos);
  EXPECT_EQ(text.find("Runtime is not installed"), std::string::npos);
}

}  // namespace
}  // namespace tovra::shell::webview2::testing
