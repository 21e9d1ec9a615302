// The menu and tray groups over the Win32 menus, with Wine's real windows, menus and
// notification area: what a page builds is read back through Win32, and commands,
// accelerators and tray clicks reach the page as events.

#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <optional>
#include <string>
#include <vector>

#include "config/command_policy_builder.h"
#include "shell/bridge/bridge.h"
#include "shell/groups/menu_service.h"
#include "shell/webview2/menus_win32.h"

namespace tovra::shell {
namespace {

using webview2::MenuWindow;
using webview2::Win32Menus;

struct Emitted {
  std::string window;
  std::string event;
  Json payload;
};

std::wstring item_text(HMENU menu, UINT position) {
  wchar_t text[128] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  info.dwTypeData = text;
  info.cch = 127;
  EXPECT_TRUE(::GetMenuItemInfoW(menu, position, TRUE, &info));
  return text;
}

MENUITEMINFOW item_info(HMENU menu, UINT position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STATE | MIIM_FTYPE | MIIM_ID | MIIM_BITMAP | MIIM_SUBMENU;
  EXPECT_TRUE(::GetMenuItemInfoW(menu, position, TRUE, &info));
  return info;
}

class MenusWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &MenusWin32Test::window_proc;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.lpszClassName = L"TovraMenusTestWindow";
    ::RegisterClassExW(&cls);
    window_.label = "main";
    window_.hwnd = ::CreateWindowExW(0, cls.lpszClassName, L"menus", WS_OVERLAPPEDWINDOW, 0, 0, 640,
                                     480, nullptr, nullptr, cls.hInstance, nullptr);
    ASSERT_NE(window_.hwnd, nullptr);
    window_.edit = [this](std::string_view command) { edits_.emplace_back(command); };
    ::SetWindowLongPtrW(window_.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    auto built = config::build_command_policy();
    ASSERT_TRUE(built.ok());
    policy_ = std::move(built).value();
    auto local = LocalPages::create("https://tovra.ai/app/", std::string(kPackagedAssetHost), {});
    ASSERT_TRUE(local.ok());
    bridge_.emplace(policy_, std::move(local).value());
    natives_.emplace([this] { return std::vector<MenuWindow*>{&window_}; }, "Tovra AI",
                     Image{1, 1, {0, 0, 255, 255}});
    service_.emplace(
        *natives_,
        [this](const std::string& window, std::string_view event, const Json& payload) {
          emitted_.push_back({window, std::string(event), payload});
        },
        resources_,
        [](const std::string&, std::uint32_t rid) -> Result<std::shared_ptr<const Image>> {
          if (rid != 77) return fail("no image has the id " + std::to_string(rid));
          return std::make_shared<const Image>(Image{2, 2, std::vector<std::uint8_t>(16, 200)});
        });
    ASSERT_TRUE(add_menu_group(*bridge_, *service_).ok());
    ASSERT_TRUE(add_tray_group(*bridge_, *service_).ok());
  }

  void TearDown() override {
    service_.reset();
    natives_.reset();
    if (window_.hwnd) ::DestroyWindow(window_.hwnd);
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<MenusWin32Test*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == WM_COMMAND && self->natives_ && self->natives_->command(hwnd, wparam)) {
      return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  Json call(const std::string& cmd, Json args) {
    std::optional<Json> answer;
    Invoke invoke;
    invoke.cmd = "plugin:" + cmd;
    invoke.body = std::move(args);
    invoke.caller = {"https://tovra.ai/app/", "main", "main"};
    invoke.responder = Responder([&answer, cmd](bool ok, Json value) {
      EXPECT_TRUE(ok) << cmd << " answered " << value;
      answer = std::move(value);
    });
    bridge_->handle(std::move(invoke));
    EXPECT_TRUE(answer.has_value()) << cmd;
    return answer.value_or(Json());
  }

  std::uint32_t make(Json args) {
    return call("menu|new", std::move(args))[0].get<std::uint32_t>();
  }

  // Builds File > Save (Ctrl+Shift+K), Wrap (checked), separator, Logo (icon), Gone
  // (disabled), Copy; and shows it as the window's menu bar.
  void build_bar() {
    save_ = make({{"kind", "MenuItem"},
                  {"id", "save"},
                  {"text", "Save & Go"},
                  {"accelerator", "CmdOrCtrl+Shift+K"}});
    wrap_ = make({{"kind", "Check"}, {"id", "wrap"}, {"text", "Wrap"}, {"checked", true}});
    auto separator = make({{"kind", "Predefined"}, {"item", "separator"}});
    auto logo = make({{"kind", "Icon"}, {"id", "logo"}, {"text", "Logo"}, {"icon", 77}});
    auto gone = make({{"kind", "MenuItem"}, {"id", "gone"}, {"text", "Gone"}, {"enabled", false}});
    auto copy = make({{"kind", "Predefined"}, {"item", "copy"}});
    auto file = make({{"kind", "Submenu"},
                      {"text", "File"},
                      {"items", {save_, wrap_, separator, logo, gone, copy}}});
    auto bar = make({{"kind", "Menu"}, {"items", {file}}});
    call("menu|set_as_window_menu", {{"rid", bar}});
  }

  HMENU file_menu() const {
    HMENU bar = ::GetMenu(window_.hwnd);
    return bar ? ::GetSubMenu(bar, 0) : nullptr;
  }

  // Sends the window the WM_COMMAND of the File menu's item at position.
  void choose(UINT position) {
    const UINT id = ::GetMenuItemID(file_menu(), static_cast<int>(position));
    ::SendMessageW(window_.hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  }

  CommandPolicy policy_;
  std::optional<CommandBridge> bridge_;
  MenuWindow window_;
  std::optional<Win32Menus> natives_;
  WindowResources resources_;
  std::optional<MenuService> service_;
  std::vector<Emitted> emitted_;
  std::vector<std::string> edits_;
  std::uint32_t save_ = 0;
  std::uint32_t wrap_ = 0;
};

TEST_F(MenusWin32Test, WindowMenuReadsBackThroughWin32) {
  build_bar();
  HMENU bar = ::GetMenu(window_.hwnd);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(::GetMenuItemCount(bar), 1);
  EXPECT_EQ(item_text(bar, 0), L"File");
  HMENU file = file_menu();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(::GetMenuItemCount(file), 6);
  EXPECT_EQ(item_text(file, 0), L"Save && Go\tCtrl+Shift+K");
  EXPECT_EQ(item_text(file, 1), L"Wrap");
  EXPECT_NE(item_info(file, 1).fState & MFS_CHECKED, 0U);
  EXPECT_NE(item_info(file, 2).fType & MFT_SEPARATOR, 0U);
  EXPECT_NE(item_info(file, 3).hbmpItem, nullptr);
  EXPECT_NE(item_info(file, 4).fState & MFS_DISABLED, 0U);
  EXPECT_EQ(item_text(file, 5), L"Copy");

  // A change to an item on show reaches the bar.
  call("menu|set_checked", {{"rid", wrap_}, {"checked", false}});
  call("menu|set_text", {{"rid", save_}, {"text", "Keep"}});
  EXPECT_EQ(item_info(file_menu(), 1).fState & MFS_CHECKED, 0U);
  EXPECT_EQ(item_text(file_menu(), 0), L"Keep\tCtrl+Shift+K");

  // The bar goes with the page that made it.
  service_->page_gone("main");
  EXPECT_EQ(::GetMenu(window_.hwnd), nullptr);
}

TEST_F(MenusWin32Test, AppMenuShowsWhereNoWindowMenuIs) {
  auto app = make({{"kind", "Menu"}, {"items", {make({{"kind", "Submenu"}, {"text", "App"}})}}});
  call("menu|set_as_app_menu", {{"rid", app}});
  ASSERT_NE(::GetMenu(window_.hwnd), nullptr);
  EXPECT_EQ(item_text(::GetMenu(window_.hwnd), 0), L"App");
  build_bar();
  EXPECT_EQ(item_text(::GetMenu(window_.hwnd), 0), L"File");
}

TEST_F(MenusWin32Test, ChosenItemsReachThePageAndPredefinedOnesAct) {
  build_bar();
  choose(0);
  ASSERT_EQ(emitted_.size(), 1U);
  EXPECT_EQ(emitted_[0].window, "main");
  EXPECT_EQ(emitted_[0].event, kMenuEvent);
  EXPECT_EQ(emitted_[0].payload, Json::parse(R"({"id":"save"})"));

  // A check item flips in the model and on screen.
  choose(1);
  ASSERT_EQ(emitted_.size(), 2U);
  EXPECT_EQ(emitted_[1].payload, Json::parse(R"({"id":"wrap"})"));
  EXPECT_EQ(call("menu|is_checked", {{"rid", wrap_}}), false);
  EXPECT_EQ(item_info(file_menu(), 1).fState & MFS_CHECKED, 0U);

  // A disabled item does nothing; Copy acts in the view without telling the page.
  choose(4);
  choose(5);
  EXPECT_EQ(emitted_.size(), 2U);
  EXPECT_EQ(edits_, std::vector<std::string>{"copy"});
}

TEST_F(MenusWin32Test, ContextMenuItemChosenWithTheKeyboard) {
  auto first = make({{"kind", "MenuItem"}, {"id", "first"}, {"text", "First"}});
  auto second = make({{"kind", "MenuItem"}, {"id", "second"}, {"text", "Second"}});
  auto menu = make({{"kind", "Menu"}, {"items", {first, second}}});
  ::ShowWindow(window_.hwnd, SW_SHOW);
  // The keys wait in the queue; the menu's own loop reads them once it is up.
  for (WPARAM key : {WPARAM{VK_DOWN}, WPARAM{VK_DOWN}, WPARAM{VK_RETURN}}) {
    ::PostMessageW(window_.hwnd, WM_KEYDOWN, key, 1);
  }
  call("menu|popup", {{"rid", menu}, {"at", {{"x", 10}, {"y", 10}}}});
  ASSERT_EQ(emitted_.size(), 1U);
  EXPECT_EQ(emitted_[0].payload, Json::parse(R"({"id":"second"})"));
}

TEST_F(MenusWin32Test, AcceleratorTableFiresTheItem) {
  build_bar();
  BYTE keys[256] = {};
  MSG msg{window_.hwnd, WM_KEYDOWN, 'K', 0x00250001, 0, {}};

  // Ctrl+K alone is not the item's accelerator.
  keys[VK_CONTROL] = 0x80;
  ASSERT_TRUE(::SetKeyboardState(keys));
  EXPECT_FALSE(natives_->translate(msg));
  EXPECT_TRUE(emitted_.empty());

  keys[VK_SHIFT] = 0x80;
  ASSERT_TRUE(::SetKeyboardState(keys));
  EXPECT_TRUE(natives_->translate(msg));
  ::SetKeyboardState(std::vector<BYTE>(256, 0).data());
  ASSERT_EQ(emitted_.size(), 1U);
  EXPECT_EQ(emitted_[0].payload, Json::parse(R"({"id":"save"})"));
}

TEST_F(MenusWin32Test, AcceleratorsMapOntoVirtualKeys) {
  struct Case {
    const char* text;
    bool mapped;
    WORD key;
    BYTE flags;
  };
  for (const Case& c : {
           Case{"CmdOrCtrl+Shift+K", true, 'K', FVIRTKEY | FCONTROL | FSHIFT},
           Case{"Alt+F4", true, VK_F4, FVIRTKEY | FALT},
           Case{"Ctrl+Plus", true, VK_OEM_PLUS, FVIRTKEY | FCONTROL},
           Case{"Shift+PageDown", true, VK_NEXT, FVIRTKEY | FSHIFT},
           Case{"Ctrl+7", true, '7', FVIRTKEY | FCONTROL},
           Case{"Super+K", false, 0, 0},
       }) {
    auto parsed = menu::parse_accelerator(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    WORD key = 0;
    BYTE flags = 0;
    EXPECT_EQ(webview2::win32_accelerator(*parsed, key, flags), c.mapped) << c.text;
    if (!c.mapped) continue;
    EXPECT_EQ(key, c.key) << c.text;
    EXPECT_EQ(flags, c.flags) << c.text;
  }
}

TEST_F(MenusWin32Test, TrayIconIsAddedClickedAndRemoved) {
  Json made = call("tray|new", {{"id", "status"}, {"icon", 77}, {"tooltip", "Tovra"}});
  const auto rid = made[0].get<std::uint32_t>();
  HWND tray = ::FindWindowW(L"TovraDesktopTray", nullptr);
  ASSERT_NE(tray, nullptr);
  // The shell takes a change only for an icon it holds.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray;
  data.uID = 1;
  EXPECT_TRUE(::Shell_NotifyIconW(NIM_MODIFY, &data));

  ::SendMessageW(tray, WM_APP + 2, 1, WM_MBUTTONUP);
  ASSERT_EQ(emitted_.size(), 1U);
  EXPECT_EQ(emitted_[0].event, kTrayEvent);
  EXPECT_EQ(emitted_[0].payload["id"], "status");
  EXPECT_EQ(emitted_[0].payload["rid"], rid);
  EXPECT_EQ(emitted_[0].payload["button"], "Middle");
  EXPECT_TRUE(emitted_[0].payload["position"].is_object());

  service_->page_gone("main");
  EXPECT_EQ(::FindWindowW(L"TovraDesktopTray", nullptr), nullptr);
  EXPECT_FALSE(::Shell_NotifyIconW(NIM_MODIFY, &data));
}

}  // namespace
}  // namespace tovra::shell
