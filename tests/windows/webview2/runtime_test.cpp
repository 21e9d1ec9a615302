// The WebView2 backend on an engine double, with Wine's real Win32 windows: the window's
// geometry, the page scripts, the bridge's callers and replies, navigation from another
// thread, a navigation that never commits, subresources of the asset host, new-window requests,
// closing, and a runtime that is missing or fails to start; the window getters, the window's
// events and the events that go into the page. The page's lifecycle (failures, retries,
// process faults, moves within the page) is in page_lifecycle_test.cpp.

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
#include "runtime_fixture.h"
#include "shell/groups/window_events.h"
#include "shell/webview2/bridge_transport_script.h"
#include "shell/webview2/commit_timer.h"
#include "shell/webview2/drop_script.h"
#include "shell/webview2/runtime_webview2.h"
#include "shell/webview2/window_messages.h"
// After the SDK, which brings windows.h first.
#include <shlobj.h>

namespace tovra::shell::webview2::testing {
namespace {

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
  // The fragment guard before everything, with the reserved keys it guards.
  ASSERT_EQ(view().scripts.size(), 5U);
  EXPECT_NE(view().scripts[0].find(L"hashchange"), std::wstring::npos);
  EXPECT_NE(view().scripts[0].find(LR"(["state","token"])"), std::wstring::npos);
  // The drop script with them, as the window takes dropped files.
  EXPECT_EQ(std::vector<std::wstring>(view().scripts.begin() + 1, view().scripts.end()),
            (std::vector<std::wstring>{wide(kBridgeTransportScript), wide(kDropScript), L"first();",
                                       L"second();"}));
  auto& settings = view().settings->values;
  EXPECT_EQ(settings["zoom"], FALSE);
  EXPECT_EQ(settings["status_bar"], FALSE);
  EXPECT_EQ(settings["devtools"], FALSE);
  EXPECT_EQ(settings["web_message"], TRUE);
}

TEST_F(WebView2Runtime, CallerIsTheEnginesSourceAndNoReplyCrossesANavigation) {
  start();
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/"));
  pump();
  const std::wstring call = LR"({"cmd":"get_csrf_state","id":1,"url":"https://tovra.ai/app/"})";
  view().send_message(L"https://evil.test/page", call);
  view().send_message(L"https://tovra.ai/app/", call);
  EXPECT_TRUE(messages_.empty()) << "a command ran inside the engine's event";
  pump();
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
  pump();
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
  // The server has not answered yet when its redirect comes.
  view().network = [](const std::wstring&) { return Answer::of(Answer::NoAnswer); };
  const std::size_t cancelled = view().cancelled.size();
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/#state=given"));
  pump();
  EXPECT_EQ(view().cancelled.size(), cancelled);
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
// Only a navigation the engine drops (no answer, or replaced by the page's own) is asked for
// again; a commit, a failure (its screen shows), a download and a move within the page
// (the sign-in hand-off, which commits nothing) never are.
TEST_F(WebView2Runtime, OnlyANavigationThatNeverCommitsIsAskedForOnceMore) {
  Answer answer;
  network_ = [&answer](const std::wstring&) { return answer; };
  start();
  struct Case {
    const char* name;
    Answer answer;
    // Before the program's load: a page on screen, for the move within it.
    const char* shown;
    const char* url;
    // After the program's load has started: the page's own navigation replaces it.
    const wchar_t* page_goes_to;
    bool asked_again;
  };
  const Answer none = Answer::of(Answer::NoAnswer);
  const Case cases[] = {
      {"nothing arrives", none, nullptr, "https://tovra.ai/app/1#state=given", nullptr, true},
      {"replaced", none, nullptr, "https://tovra.ai/app/2#state=given",
       L"https://tovra.ai/app/elsewhere", true},
      {"committed", Answer{}, nullptr, "https://tovra.ai/app/3#state=given", nullptr, false},
      {"failed", Answer::failure(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT), nullptr,
       "https://tovra.ai/app/4#state=given", nullptr, false},
      {"download", Answer::of(Answer::Download), nullptr, "https://tovra.ai/app/5.zip", nullptr,
       false},
      {"hand-off", Answer{}, "https://tovra.ai/app/6#state=given", "https://tovra.ai/app/6#token=t",
       nullptr, false},
  };
  for (const Case& c : cases) {
    if (c.shown) {
      answer = Answer{};
      ASSERT_TRUE(runtime_->load_url("main", c.shown)) << c.name;
      pump();
      ::KillTimer(window(), CommitTimer::kId);
    }
    answer = c.answer;
    ASSERT_TRUE(runtime_->load_url("main", c.url)) << c.name;
    pump();
    if (c.page_goes_to) {
      view().page_navigates(c.page_goes_to);
      pump();
    }
    ::KillTimer(window(), kRetryTimerId);
    const std::size_t navigations = view().navigations.size();
    EXPECT_EQ(::KillTimer(window(), CommitTimer::kId) != FALSE, c.asked_again) << c.name;
    ::SendMessageW(window(), WM_TIMER, CommitTimer::kId, 0);
    ::SendMessageW(window(), WM_TIMER, CommitTimer::kId, 0);
    pump();
    ASSERT_EQ(view().navigations.size(), navigations + (c.asked_again ? 1 : 0)) << c.name;
    EXPECT_EQ(view().navigations.back(), wide(c.url)) << c.name;
    // Asked for again, the program's own load passes the hand-off guard.
    EXPECT_TRUE(view().cancelled.empty()) << c.name;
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
  // The second is the close's own check that the page agrees to go.
  ASSERT_EQ(view().navigations,
            (std::vector<std::wstring>{L"https://tovra.ai/app/#signed-in", L"about:blank"}));
  EXPECT_EQ(view().navigation_threads, (std::vector<DWORD>{ui_thread, ui_thread}));
  EXPECT_EQ(closed_, (std::vector<std::string>{"main"}));
  EXPECT_TRUE(environment_->controllers[0]->closed);
  EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(WebView2Runtime, ANewWindowRequestNeverOpensASecondView) {
  start();
  EXPECT_EQ(view().request_new_window(), TRUE);
  EXPECT_EQ(environment_->controllers.size(), 1U);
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

// Each getter reads its one fact on its own, never from an earlier reading: after the window
// moves, resizes or maximises, every field is the new one and the same as a snapshot's.
TEST_F(WebView2Runtime, EachGetterReadsItsFactAloneAndAfresh) {
  start();
  HWND hwnd = window();
  WindowNatives& natives = runtime_->natives();
  EXPECT_FALSE(natives.window_field("other", WindowField::Title).has_value());
  const auto as_snapshot_has_it = [&](const char* when) {
    auto snap = natives.window_snapshot("main");
    ASSERT_TRUE(snap.has_value());
    for (int f = 0; f <= static_cast<int>(WindowField::Theme); ++f) {
      const auto field = static_cast<WindowField>(f);
      EXPECT_EQ(natives.window_field("main", field), field_of(*snap, field))
          << "field " << f << " " << when;
    }
  };
  as_snapshot_has_it("at the start");
  ASSERT_TRUE(::SetWindowPos(hwnd, nullptr, 50, 60, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(natives.window_field("main", WindowField::OuterPosition),
            WindowValue(PhysicalPosition{50, 60}));
  EXPECT_EQ(natives.window_field("main", WindowField::OuterSize),
            WindowValue(PhysicalSize{1000, 700}));
  as_snapshot_has_it("after a move and a resize");
  ASSERT_TRUE(natives.toggle_maximize("main"));
  EXPECT_EQ(natives.window_field("main", WindowField::Maximized), WindowValue(true));
  as_snapshot_has_it("maximised");
  // Restored before the window goes: Wine's X11 driver can fail on a maximised window that
  // is destroyed at once (BadWindow from X_UnmapWindow), which ends the whole test program.
  ASSERT_TRUE(natives.toggle_maximize("main"));
  EXPECT_EQ(natives.window_field("main", WindowField::Maximized), WindowValue(false));
  as_snapshot_has_it("restored");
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
  pump();  // the page agrees to go first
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
  pump();
  EXPECT_TRUE(gone_.empty()) << "no page was there before the first";
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/settings"));
  EXPECT_TRUE(gone_.empty()) << "the page goes when the next one commits, not before";
  pump();
  EXPECT_EQ(gone_, (std::vector<std::string>{"main"}));
  const std::string text = R"({"event":"tovra://resized","id":3,"handler":7,"payload":null})";
  runtime_->deliver_event("main", text);
  runtime_->deliver_event("other", text);
  // A JSON object for the bridge transport (a string would be a reply); posting on the view
  // reaches its top document only.
  ASSERT_EQ(view().json_messages.size(), 1U);
  EXPECT_EQ(view().json_messages[0].first, 2U);
  EXPECT_EQ(Json::parse(wide_to_utf8(view().json_messages[0].second)), (Json{{"event", text}}));
  EXPECT_TRUE(view().replies.empty());

  view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  pump();
  // Gone with its process, once: neither the engine's error page nor the page loaded again
  // replaced anything the shell knew.
  EXPECT_EQ(gone_, (std::vector<std::string>{"main", "main"}));
  EXPECT_EQ(view().documents, 4U);
  EXPECT_FALSE(view().shows_error_page());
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
  refused.create_environment = [](const std::wstring&, const std::wstring&,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
    return E_ACCESSDENIED;
  };
  Engine failed = engine_on(environment, nullptr);
  failed.create_environment = [](const std::wstring&, const std::wstring&,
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
