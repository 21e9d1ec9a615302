// What leaves the WebView2 window and what never enters it, on the engine double: dropped
// files (their paths for the window's drag-drop event, never the file in place of the page),
// mail and telephone addresses and window.open for the system's handler, and a window that
// fits the monitor's work area.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drop_double.h"
#include "engine_double.h"
#include "runtime_fixture.h"
#include "shell/groups/window_events.h"

namespace tovra::shell::webview2::testing {
namespace {

constexpr const wchar_t* kApp = L"https://tovra.ai/app/";

class WebView2Outbound : public WebView2Runtime {
 protected:
  // The window shows the web app's page (or another).
  void show(const std::wstring& page = kApp) {
    start();
    view().page_navigates(page);
    pump();
    pump();
    ASSERT_EQ(view().source, page);
  }
};

TEST_F(WebView2Outbound, DroppedFilesReachTheDragDropEventAndTheFileNeverLoads) {
  show();
  user_drops_files(view(), {L"C:\\data\\a.txt", L"C:\\data\\b c.png"}, 150, 75);
  EXPECT_TRUE(payloads(events_, window_events::kDragDrop).empty()) << "raised before the loop ran";
  pump();
  EXPECT_EQ(payloads(events_, window_events::kDragDrop),
            (std::vector<Json>{{{"paths", {"C:\\data\\a.txt", "C:\\data\\b c.png"}},
                                {"position", {{"x", 150}, {"y", 75}}}}}));
  // A drop message is no bridge message.
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(view().source, kApp);
}

TEST_F(WebView2Outbound, WithoutTheDropScriptADropStillNeverReplacesThePage) {
  context_.config.windows[0].drag_drop_enabled = false;
  show();
  user_drops_files(view(), {L"C:\\data\\a.txt"}, 1, 1);
  pump();
  pump();
  EXPECT_EQ(view().cancelled, (std::vector<std::wstring>{L"file:///C:/data/a.txt"}));
  EXPECT_EQ(view().source, kApp);
  EXPECT_TRUE(payloads(events_, window_events::kDragDrop).empty());
  EXPECT_TRUE(opened_outside_.empty());
}

TEST_F(WebView2Outbound, AMessageWithObjectsButNoDropIsNoDrop) {
  show();
  // Another JSON message, and a drop message whose objects are no files.
  view().post_message(Com<ICoreWebView2WebMessageReceivedEventArgs>::adopt(
      new ObjectMessageArgs(kApp, L"{\"other\":1}", {file_object(L"C:\\a.txt")})));
  view().post_message(Com<ICoreWebView2WebMessageReceivedEventArgs>::adopt(
      new ObjectMessageArgs(kApp, L"{\"tovraDrop\":{\"x\":\"1\"}}", {Com<IUnknown>()})));
  pump();
  EXPECT_TRUE(payloads(events_, window_events::kDragDrop).empty());
}

TEST_F(WebView2Outbound, MailAndTelephoneAddressesGoToTheSystemAndThePageStays) {
  show();
  struct Case {
    std::wstring page;
    std::wstring target;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {kApp, L"mailto:help@tovra.example", {"main mailto:help@tovra.example"}},
      {kApp, L"tel:+15550100", {"main tel:+15550100"}},
      {L"https://evil.example/", L"mailto:help@tovra.example", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wide_to_utf8(c.page + L" -> " + c.target));
    if (view().source != c.page) {
      view().page_navigates(c.page);
      pump();
      pump();
      ASSERT_EQ(view().source, c.page);
    }
    opened_outside_.clear();
    view().page_navigates(c.target);
    pump();
    pump();
    ASSERT_FALSE(view().cancelled.empty());
    EXPECT_EQ(view().cancelled.back(), c.target);
    EXPECT_EQ(view().source, c.page);
    EXPECT_EQ(opened_outside_, c.opened);
  }
}

TEST_F(WebView2Outbound, AMailAddressNoPersonAskedForOpensNothing) {
  show();
  view().page_navigates(kApp);
  pump();
  pump();
  // The page's timer sets its location to a mail address, again and again.
  for (int i = 0; i < 3; ++i)
    view().page_navigates(L"mailto:loop@tovra.example", Started::ByScript);
  pump();
  pump();
  EXPECT_EQ(view().cancelled.size(), 3U);
  EXPECT_EQ(view().source, kApp);
  EXPECT_TRUE(opened_outside_.empty());
}

TEST_F(WebView2Outbound, WindowOpenOfTheWebAppGoesToTheSystemBrowserAndNoViewOpens) {
  show();
  EXPECT_EQ(view().request_new_window(L"https://docs.example/guide"), TRUE);
  EXPECT_EQ(view().request_new_window(L"file:///C:/Windows/win.ini"), TRUE);
  EXPECT_EQ(view().request_new_window(L"javascript:alert(1)"), TRUE);
  EXPECT_EQ(opened_outside_, (std::vector<std::string>{"main https://docs.example/guide"}));
  EXPECT_EQ(environment_->controllers.size(), 1U);
}

TEST_F(WebView2Outbound, AForeignPagesWindowOpenOpensNothing) {
  show(L"https://evil.example/");
  EXPECT_EQ(view().request_new_window(L"https://docs.example/guide"), TRUE);
  EXPECT_TRUE(opened_outside_.empty());
}

// A request for a window is judged by who asks: only the top document, on a person's action,
// may send the web app's link to the system browser. A runtime that names no frame is judged
// by the top page and the action alone.
TEST_F(WebView2Outbound, OnlyTheTopDocumentsOwnClickOpensAWindowOutside) {
  show();
  struct Case {
    const char* name;
    WindowRequester requester;
    bool opens;
  };
  const Case cases[] = {
      {"a click in the page", {true, L"", true}, true},
      {"no user action", {false, L"", true}, false},
      {"the web app's own frame", {true, L"https://tovra.ai/app/frame", true}, false},
      {"a foreign frame", {true, L"https://ads.example/", true}, false},
      {"a runtime that names no frame", {true, L"", false}, true},
      {"a runtime that names no frame, no action", {false, L"", false}, false},
  };
  for (const Case& c : cases) {
    opened_outside_.clear();
    EXPECT_EQ(view().request_new_window(L"https://docs.example/guide", c.requester), TRUE)
        << c.name;
    EXPECT_EQ(opened_outside_.size(), c.opens ? 1U : 0U) << c.name;
  }
  EXPECT_EQ(environment_->controllers.size(), 1U);
}

// A window configured larger than the monitor (as 1280 x 800 is on a 1080p screen at 200 %):
// its frame fills the work area, centred, and its smallest size gives way to it.
TEST_F(WebView2Outbound, AWindowLargerThanTheWorkAreaIsClampedToIt) {
  WindowConfig& cfg = context_.config.windows[0];
  cfg.width = 4000;
  cfg.height = 3000;
  cfg.min_width = 3000;
  cfg.min_height = 2500;
  start();
  HWND hwnd = window();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor));
  const RECT& work = monitor.rcWork;
  RECT outer{};
  ASSERT_TRUE(::GetWindowRect(hwnd, &outer));
  EXPECT_GE(outer.left, work.left);
  EXPECT_GE(outer.top, work.top);
  EXPECT_LE(outer.right, work.right);
  EXPECT_LE(outer.bottom, work.bottom);
  // Filled to within a pixel of rounding, not merely inside.
  EXPECT_LE((work.right - work.left) - (outer.right - outer.left), 1);
  EXPECT_LE((work.bottom - work.top) - (outer.bottom - outer.top), 1);
  MINMAXINFO limits{};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_LE(limits.ptMinTrackSize.x, work.right - work.left);
  EXPECT_LE(limits.ptMinTrackSize.y, work.bottom - work.top);
  EXPECT_GT(limits.ptMinTrackSize.x, 0);
}

// On a dark desktop the view starts in the theme's dark, not white: the colour is in the process
// environment before the view is made, and stays after the first page (white then would flash).
// The window's client area is erased in the same dark. The theme's change reaches the view and the
// views still to come.
TEST_F(WebView2Outbound, TheViewAndTheWindowFollowTheDesktopsDarkFromTheStart) {
  constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  const DWORD dark = 0;
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &dark,
                              sizeof dark),
            ERROR_SUCCESS);
  start();
  const ControllerDouble& controller = *environment_->controllers[0].get();
  EXPECT_EQ(controller.initial_background, L"FF202020");
  const auto& set = controller.backgrounds;
  ASSERT_EQ(set.size(), 1U);
  EXPECT_EQ(set[0].A, 255);
  EXPECT_LT(set[0].R + set[0].G + set[0].B, 3 * 0x40);

  // The window's erase, drawn into a bitmap of its own (what the screen shows depends on
  // the display's timing; what the window paints does not).
  HWND hwnd = window();
  HDC screen = ::GetDC(hwnd);
  HDC dc = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 64, 64);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  ::SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const COLORREF pixel = ::GetPixel(dc, 10, 10);
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  ::ReleaseDC(hwnd, screen);
  EXPECT_LT(GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel), 3 * 0x40);

  view().page_navigates(kApp);
  pump();
  pump();
  EXPECT_EQ(set.size(), 1U) << "no white after the first page";

  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme");
  const auto* area = L"ImmersiveColorSet";
  ::SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area));
  ASSERT_EQ(set.size(), 2U);
  EXPECT_EQ(set[1].R + set[1].G + set[1].B, 3 * 255);
  wchar_t next[16] = {};
  ::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", next, 16);
  EXPECT_STREQ(next, L"FFFFFFFF") << "for the views still to come";
}

TEST_F(WebView2Outbound, ALightDesktopLeavesTheEnginesWhite) {
  constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme");
  start();
  EXPECT_TRUE(environment_->controllers[0]->backgrounds.empty());
  // What a dark theme left in the environment is not kept.
  EXPECT_EQ(environment_->controllers[0]->initial_background, L"FFFFFFFF");
}

}  // namespace
}  // namespace tovra::shell::webview2::testing
