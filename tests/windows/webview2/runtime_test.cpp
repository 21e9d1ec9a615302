// The WebView2 backend on an engine double, with Wine's real Win32 windows: the window's
// geometry, the page scripts, the bridge's callers and replies, navigation from another
// thread, a navigation that never commits, subresources of the asset host, new-window requests,
// page process failures, closing, and a runtime that is missing or fails to start; the window
// getters, the window's events and the events that go into the page.

#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine_double.h"
#include "shell/groups/window_events.h"
#include "shell/webview2/bridge_transport_script.h"
#include "shell/webview2/commit_timer.h"
#include "shell/webview2/runtime_webview2.h"
// After the SDK, which brings windows.h first.
#include <shlobj.h>

namespace tovra::shell::webview2::testing {
namespace {

struct Event {
  std::string label;
  std::string name;
  Json payload;
};

struct Message {
  std::string label;
  std::string caller_url;
  std::string text;
};

std::wstring wide(std::string_view text) { return {text.begin(), text.end()}; }
std::string wide_to_utf8(std::wstring_view text) { return {text.begin(), text.end()}; }

class WebView2Runtime : public ::testing::Test {
 protected:
  WebView2Runtime() {
    context_.config.product_name = "Tovra AI";
    context_.config.identifier = "ai.tovra.test.desktop";
    WindowConfig window;
    window.title = "Tovra AI test window";
    window.width = 1280;
    window.height = 800;
    window.min_width = 900;
    window.min_height = 600;
    window.center = true;
    window.devtools = false;
    context_.config.windows = {window};
    context_.config.security.reserved_fragment_keys = {"state"};
  }

  void start(std::vector<std::string> scripts = {}) {
    RuntimeEvents events;
    events.on_message = [this](const std::string& label, std::string url, std::string text,
                               std::function<void(std::string)> reply) {
      messages_.push_back({label, std::move(url), std::move(text)});
      replies_.push_back(std::move(reply));
    };
    events.on_window_closed = [this](const std::string& label) { closed_.push_back(label); };
    events.on_page_gone = [this](const std::string& label) { gone_.push_back(label); };
    events.on_window_event = [this](const std::string& label, std::string_view name, Json payload) {
      events_.push_back({label, std::string(name), std::move(payload)});
    };
    events.on_close_requested = [this](const std::string&) {
      ++close_requests_;
      return !keep_open_;
    };
    auto made = create_runtime(context_, std::move(events), engine_on(environment_, &profile_));
    ASSERT_TRUE(made.ok()) << made.error().message;
    runtime_ = std::move(*made);
    WindowPlan plan{&context_.config.windows[0], std::move(scripts), nullptr};
    auto created = runtime_->create_window(plan);
    ASSERT_TRUE(created.ok()) << created.error().message;
    ASSERT_EQ(environment_->controllers.size(), 1U);
  }

  ViewDouble& view() { return *environment_->controllers.at(0)->view.get(); }
  HWND window() { return environment_->parents.at(0); }

  AppContext context_;
  Com<EnvironmentDouble> environment_ = Com<EnvironmentDouble>::adopt(new EnvironmentDouble);
  std::wstring profile_;
  std::unique_ptr<Runtime> runtime_;
  std::vector<Message> messages_;
  std::vector<std::function<void(std::string)>> replies_;
  std::vector<std::string> closed_;
  std::vector<std::string> gone_;
  std::vector<Event> events_;
  int close_requests_ = 0;
  bool keep_open_ = false;
};

// The events of one name, in order.
std::vector<Json> payloads(const std::vector<Event>& events, std::string_view name) {
  std::vector<Json> found;
  for (const Event& event : events) {
    if (event.name == name) found.push_back(event.payload);
  }
  return found;
}

TEST_F(WebView2Runtime, WindowSizeMinimumAndCentreAsWindowsReportsThem) {
  start();
  HWND hwnd = window();
  const UINT dpi = ::GetDpiForWindow(hwnd);
  RECT client{};
  ASSERT_TRUE(::GetClientRect(hwnd, &client));
  EXPECT_EQ(client.right - client.left, ::MulDiv(1280, static_cast<int>(dpi), 96));
  EXPECT_EQ(client.bottom - client.top, ::MulDiv(800, static_cast<int>(dpi), 96));
  // The web view fills the client area.
  const RECT bounds = environment_->controllers[0]->bounds;
  EXPECT_EQ(bounds.right - bounds.left, client.right - client.left);
  EXPECT_EQ(bounds.bottom - bounds.top, client.bottom - client.top);

  RECT outer{};
  ASSERT_TRUE(::GetWindowRect(hwnd, &outer));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor));
  const RECT& work = monitor.rcWork;
  EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 1);
  EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 1);

  // The minimum is 900 x 600 of client area, in the window's own pixels.
  MINMAXINFO limits{};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  RECT minimum{0, 0, ::MulDiv(900, static_cast<int>(dpi), 96),
               ::MulDiv(600, static_cast<int>(dpi), 96)};
  ::AdjustWindowRectExForDpi(&minimum, static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)),
                             FALSE, static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE)),
                             dpi);
  EXPECT_EQ(limits.ptMinTrackSize.x, minimum.right - minimum.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, minimum.bottom - minimum.top);

  EXPECT_EQ(runtime_->window_title("main"), "Tovra AI test window");
  EXPECT_TRUE(profile_.ends_with(L"\\ai.tovra.test.desktop"))
      << std::string(profile_.begin(), profile_.end());
}

TEST_F(WebView2Runtime, ScriptsInOrderAfterTheBridgeAndTheEnginesExtrasOff) {
  start({"first();", "second();"});
  EXPECT_EQ(view().scripts,
            (std::vector<std::wstring>{wide(kBridgeTransportScript), L"first();", L"second();"}));
  auto& settings = view().settings->values;
  EXPECT_EQ(settings["zoom"], FALSE);
  EXPECT_EQ(settings["status_bar"], FALSE);
  EXPECT_EQ(settings["devtools"], FALSE);
  EXPECT_EQ(settings["web_message"], TRUE);
}

TEST_F(WebView2Runtime, CallerIsTheEnginesSourceAndNoReplyCrossesANavigation) {
  start();
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/"));
  const std::wstring call = LR"({"cmd":"get_csrf_state","id":1,"url":"https://tovra.ai/app/"})";
  view().send_message(L"https://evil.test/page", call);
  view().send_message(L"https://tovra.ai/app/", call);
  ASSERT_EQ(messages_.size(), 2U);
  EXPECT_EQ(messages_[0].caller_url, "https://evil.test/page");
  EXPECT_EQ(messages_[1].caller_url, "https://tovra.ai/app/");
  EXPECT_EQ(messages_[1].label, "main");
  EXPECT_EQ(messages_[1].text, R"({"cmd":"get_csrf_state","id":1,"url":"https://tovra.ai/app/"})");

  replies_[1]("answer one");
  EXPECT_EQ(view().replies,
            (std::vector<std::pair<std::size_t, std::wstring>>{{1, L"answer one"}}));
  // Answered after the view went on to another document: dropped, not handed to that one.
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/next"));
  replies_[0]("late answer");
  EXPECT_EQ(view().replies.size(), 1U);
  EXPECT_FALSE(runtime_->load_url("other", "https://tovra.ai/app/"));
}

TEST_F(WebView2Runtime, PagesNeitherForgeAHandOffNorReachTheUnservedAssetHost) {
  start();
  struct Case {
    const wchar_t* url;
    bool redirect;
    bool allowed;
  };
  const Case pages[] = {
      {L"https://tovra.ai/app/settings", false, true},
      {L"https://tovra.ai/app/#state=forged", false, false},
      {L"https://tovra.ai/app/?x#a=1&state=forged", true, false},
      {L"https://assets.tovra.invalid/index.html", false, false},
      {L"https://ASSETS.tovra.invalid./x", false, false},
  };
  for (const Case& c : pages) {
    EXPECT_EQ(view().start_navigation(c.url, c.redirect), c.allowed)
        << std::string(c.url, c.url + std::wcslen(c.url));
  }
  // The program's own load may carry the key, and so may its server's redirect.
  const std::size_t documents = view().documents;
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/#state=given"));
  EXPECT_EQ(view().documents, documents + 1);
  EXPECT_TRUE(view().start_navigation(L"https://tovra.ai/app/next#state=given", true));
}

// The page's own loads of the asset host (scripts, images, fetches, frames) are answered in
// the view and never reach the network; everything else goes on as the page asked.
TEST_F(WebView2Runtime, NoSubresourceLoadOfTheUnservedAssetHostLeavesTheView) {
  start();
  struct Case {
    const wchar_t* url;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    int status;  // 0: goes to the network
  };
  const Case loads[] = {
      {L"https://assets.tovra.invalid/app.js", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT, 403},
      {L"http://assets.tovra.invalid/logo.png", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE, 403},
      {L"https://assets.tovra.invalid:8443/api", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, 403},
      {L"https://assets.tovra.invalid./frame.html", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
       403},
      {L"https://user@assets.tovra.invalid/x.css", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET,
       403},
      {L"https://tovra.ai/app/main.js", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT, 0},
      {L"https://tovra.ai/search?q=assets.tovra.invalid", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH,
       0},
      {L"https://assets.tovra.invalid.example.com/x.js", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT,
       0},
  };
  for (const Case& c : loads) {
    EXPECT_EQ(view().request_resource(c.url, c.context), c.status)
        << std::string(c.url, c.url + std::wcslen(c.url));
  }
}

// Windows delivers the commit timer's WM_TIMER in the window's message loop; the test hands
// it over itself rather than waiting for it. KillTimer tells whether the timer was running.
TEST_F(WebView2Runtime, ANavigationThatNeverCommitsIsAskedForOnceMore) {
  start();
  struct Case {
    const char* name;
    std::function<void(ViewDouble&)> before_timer;
    bool asked_again;
  };
  const Case cases[] = {
      {"nothing arrives", nullptr, true},
      {"replaced",
       [](ViewDouble& v) {
         v.complete_navigation(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
       },
       true},
      {"committed", [](ViewDouble& v) { v.load_content(); }, false},
      {"completed",
       [](ViewDouble& v) { v.complete_navigation(COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN); }, false},
      {"failed",
       [](ViewDouble& v) {
         v.complete_navigation(COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED);
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The program's own load carries a reserved key: asked for again, it must pass as well.
    const std::string url = "https://tovra.ai/app/" + std::to_string(++n) + "#state=given";
    ASSERT_TRUE(runtime_->load_url("main", url)) << c.name;
    if (c.before_timer) c.before_timer(view());
    const std::size_t navigations = view().navigations.size();
    const std::size_t documents = view().documents;
    EXPECT_EQ(::KillTimer(window(), CommitTimer::kId) != FALSE, c.asked_again) << c.name;
    ::SendMessageW(window(), WM_TIMER, CommitTimer::kId, 0);
    ::SendMessageW(window(), WM_TIMER, CommitTimer::kId, 0);
    const std::size_t again = c.asked_again ? 1 : 0;
    ASSERT_EQ(view().navigations.size(), navigations + again) << c.name;
    EXPECT_EQ(view().navigations.back(), wide(url)) << c.name;
    EXPECT_EQ(view().documents, documents + again) << c.name;
  }
}

TEST_F(WebView2Runtime, NavigationFromAnotherThreadRunsOnTheUiThreadAndClosingEndsTheLoop) {
  start();
  const DWORD ui_thread = ::GetCurrentThreadId();
  HWND hwnd = window();
  std::thread listener([this, hwnd] {
    EXPECT_FALSE(runtime_->on_ui_thread());
    runtime_->post([this, hwnd] {
      runtime_->load_url("main", "https://tovra.ai/app/#signed-in");
      ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
  });
  runtime_->run_loop();
  listener.join();
  ASSERT_EQ(view().navigations, (std::vector<std::wstring>{L"https://tovra.ai/app/#signed-in"}));
  EXPECT_EQ(view().navigation_threads, (std::vector<DWORD>{ui_thread}));
  EXPECT_EQ(closed_, (std::vector<std::string>{"main"}));
  EXPECT_TRUE(environment_->controllers[0]->closed);
  EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(WebView2Runtime, ANewWindowRequestNeverOpensASecondView) {
  start();
  EXPECT_EQ(view().request_new_window(), TRUE);
  EXPECT_EQ(environment_->controllers.size(), 1U);
}

TEST_F(WebView2Runtime, AFailedPageProcessReloadsOnceWithinTenSeconds) {
  start();
  view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  EXPECT_EQ(view().reloads, 0);
  view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(view().reloads, 1);
  view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(view().reloads, 1);
}

TEST_F(WebView2Runtime, GettersReadTheWindowAndTheDesktopBackAsWin32HasThem) {
  start();
  HWND hwnd = window();
  WindowNatives& natives = runtime_->natives();
  EXPECT_EQ(natives.window_labels(), (std::vector<std::string>{"main"}));
  EXPECT_FALSE(natives.window_snapshot("other").has_value());
  auto snap = natives.window_snapshot("main");
  ASSERT_TRUE(snap.has_value());
  RECT client{};
  RECT outer{};
  POINT origin{0, 0};
  ::GetClientRect(hwnd, &client);
  ::GetWindowRect(hwnd, &outer);
  ::ClientToScreen(hwnd, &origin);
  EXPECT_EQ(snap->title, "Tovra AI test window");
  EXPECT_EQ(snap->scale_factor, ::GetDpiForWindow(hwnd) / 96.0);
  EXPECT_EQ(snap->inner_size, (PhysicalSize{static_cast<std::uint32_t>(client.right),
                                            static_cast<std::uint32_t>(client.bottom)}));
  EXPECT_EQ(snap->inner_position, (PhysicalPosition{origin.x, origin.y}));
  EXPECT_EQ(snap->outer_position, (PhysicalPosition{outer.left, outer.top}));
  EXPECT_EQ(snap->outer_size, (PhysicalSize{static_cast<std::uint32_t>(outer.right - outer.left),
                                            static_cast<std::uint32_t>(outer.bottom - outer.top)}));
  EXPECT_TRUE(snap->decorated && snap->resizable && snap->maximizable && snap->minimizable &&
              snap->closable && snap->enabled);
  EXPECT_FALSE(snap->visible) << "shown only once the loop runs";
  EXPECT_FALSE(snap->maximized || snap->minimized || snap->fullscreen || snap->always_on_top);

  ASSERT_TRUE(natives.toggle_maximize("main"));
  EXPECT_TRUE(::IsZoomed(hwnd));
  EXPECT_TRUE(natives.window_snapshot("main")->maximized);
  ASSERT_TRUE(natives.toggle_maximize("main"));
  EXPECT_FALSE(::IsZoomed(hwnd));
  EXPECT_FALSE(natives.toggle_maximize("other"));
  // Developer tools are off for this window.
  EXPECT_FALSE(natives.toggle_devtools("main"));
  EXPECT_EQ(view().devtools_opened, 0);

  const std::vector<Monitor> monitors = natives.monitors();
  ASSERT_EQ(monitors.size(), static_cast<std::size_t>(::GetSystemMetrics(SM_CMONITORS)));
  MONITORINFOEXW primary{};
  primary.cbSize = sizeof primary;
  ::GetMonitorInfoW(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary);
  const Monitor& first = monitors.at(0);
  EXPECT_TRUE(first.primary);
  EXPECT_EQ(first.name, wide_to_utf8(primary.szDevice));
  EXPECT_EQ(first.size, (PhysicalSize{static_cast<std::uint32_t>(primary.rcMonitor.right),
                                      static_cast<std::uint32_t>(primary.rcMonitor.bottom)}));
  EXPECT_EQ(first.work_position, (PhysicalPosition{primary.rcWork.left, primary.rcWork.top}));
  EXPECT_EQ(first.work_size.height,
            static_cast<std::uint32_t>(primary.rcWork.bottom - primary.rcWork.top));

  ASSERT_TRUE(::SetCursorPos(321, 123));
  POINT cursor{};
  ::GetCursorPos(&cursor);
  EXPECT_EQ(natives.cursor_position(), (PhysicalPosition{cursor.x, cursor.y}));
}

TEST_F(WebView2Runtime, TheThemeIsTheUsersAppsThemeAndItsChangeIsAnEvent) {
  constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme");
  start();
  EXPECT_EQ(runtime_->natives().window_snapshot("main")->theme, Theme::Light);
  const DWORD dark = 0;
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &dark,
                              sizeof dark),
            ERROR_SUCCESS);
  const auto* area = L"ImmersiveColorSet";
  ::SendMessageW(window(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area));
  EXPECT_EQ(runtime_->natives().window_snapshot("main")->theme, Theme::Dark);
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme");
  ::SendMessageW(window(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area));
  // Another setting's change says nothing.
  ::SendMessageW(window(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"));
  EXPECT_EQ(payloads(events_, window_events::kThemeChanged), (std::vector<Json>{"dark", "light"}));
}

TEST_F(WebView2Runtime, ResizeMoveFocusAndDroppedFilesAreTheWindowsEvents) {
  start();
  HWND hwnd = window();
  ::SetWindowPos(hwnd, nullptr, 40, 30, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  RECT outer{};
  ::GetWindowRect(hwnd, &outer);
  ASSERT_FALSE(payloads(events_, window_events::kResized).empty());
  EXPECT_EQ(payloads(events_, window_events::kResized).back(),
            (Json{{"width", client.right}, {"height", client.bottom}}));
  EXPECT_EQ(payloads(events_, window_events::kMoved).back(),
            (Json{{"x", outer.left}, {"y", outer.top}}));
  // The same place again says nothing.
  const std::size_t heard = events_.size();
  ::SetWindowPos(hwnd, nullptr, 40, 30, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(events_.size(), heard);

  // Activation and its loss, each heard once however often Win32 repeats it.
  events_.clear();
  ::SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
  ::SendMessageW(hwnd, WM_ACTIVATE, WA_CLICKACTIVE, 0);
  ::SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
  std::string heard_names;
  for (const Event& event : events_) heard_names += event.name + " ";
  EXPECT_EQ(heard_names, "tovra://focus tovra://blur ");

  // A drop of two files as the shell hands it over: DROPFILES, then the wide names.
  const std::wstring names =
      std::wstring(L"C:\\data\\a.txt") + L'\0' + L"C:\\data\\b c.png" + L'\0' + L'\0';
  HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = {12, 34};
  drop->fWide = TRUE;
  std::memcpy(drop + 1, names.data(), names.size() * sizeof(wchar_t));
  ::GlobalUnlock(memory);
  ::SendMessageW(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
  EXPECT_EQ(payloads(events_, window_events::kDragDrop),
            (std::vector<Json>{{{"paths", {"C:\\data\\a.txt", "C:\\data\\b c.png"}},
                                {"position", {{"x", 12}, {"y", 34}}}}}));
  for (const Event& event : events_) EXPECT_EQ(event.label, "main");
}

TEST_F(WebView2Runtime, ACloseRequestThePageKeepsLeavesTheWindowOpenUntilItIsClosed) {
  keep_open_ = true;
  start();
  HWND hwnd = window();
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(close_requests_, 1);
  EXPECT_TRUE(::IsWindow(hwnd));
  EXPECT_TRUE(closed_.empty());
  runtime_->close_window("main");
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(closed_, (std::vector<std::string>{"main"}));
  EXPECT_TRUE(environment_->controllers[0]->closed);
  EXPECT_EQ(close_requests_, 1) << "closing as the page allowed asks no one again";
}

TEST_F(WebView2Runtime, EventsGoToTheCurrentTopDocumentAndAPageGoneIsReported) {
  start();
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/"));
  EXPECT_EQ(gone_, (std::vector<std::string>{"main"}));
  const std::string text = R"({"event":"tovra://resized","id":3,"handler":7,"payload":null})";
  runtime_->deliver_event("main", text);
  runtime_->deliver_event("other", text);
  // A JSON object for the bridge transport (a string would be a reply); posting on the view
  // reaches its top document only.
  ASSERT_EQ(view().json_messages.size(), 1U);
  EXPECT_EQ(view().json_messages[0].first, 1U);
  EXPECT_EQ(Json::parse(wide_to_utf8(view().json_messages[0].second)), (Json{{"event", text}}));
  EXPECT_TRUE(view().replies.empty());

  view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(gone_, (std::vector<std::string>{"main", "main"}));
}

TEST(WebView2RuntimeStart, NoRuntimeOrOneThatFailsToStartIsAnErrorThatSaysSo) {
  AppContext context;
  context.config.product_name = "Tovra AI";
  context.config.identifier = "ai.tovra.test.desktop";
  auto environment = Com<EnvironmentDouble>::adopt(new EnvironmentDouble);
  struct Case {
    const char* name;
    Engine engine;
    std::string error;
  };
  Engine none = engine_on(environment, nullptr);
  none.available_version = [](std::wstring&) { return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); };
  Engine refused = engine_on(environment, nullptr);
  refused.create_environment = [](const std::wstring&,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
    return E_ACCESSDENIED;
  };
  Engine failed = engine_on(environment, nullptr);
  failed.create_environment = [](const std::wstring&,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    return done->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
  };
  const Case cases[] = {
      {"no runtime", none, missing_runtime_text("Tovra AI")},
      {"refused", refused, "the Microsoft Edge WebView2 Runtime failed to start (0x80070005)"},
      {"failed", failed, "the Microsoft Edge WebView2 Runtime failed to start (0x8007139F)"},
  };
  for (const Case& c : cases) {
    auto made = create_runtime(context, RuntimeEvents{}, c.engine);
    ASSERT_FALSE(made.ok()) << c.name;
    EXPECT_EQ(made.error().message, c.error) << c.name;
  }
  EXPECT_TRUE(environment->controllers.empty());
}

}  // namespace
}  // namespace tovra::shell::webview2::testing
