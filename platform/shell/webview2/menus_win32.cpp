#include "shell/webview2/menus_win32.h"

#include <cstdint>
#include <map>
#include <utility>

#include "os/wide_text_win32.h"
#include "shell/webview2/menu_hub_win32.h"

namespace tovra::shell::webview2 {
namespace {

using menu::ItemKind;
using menu::Node;
using menu::Predefined;

// Menu command ids: below the system menu's SC_ range.
constexpr UINT kFirstCommand = 0x1000;
constexpr UINT kLastCommand = 0xEFFF;
constexpr int kDefaultDpi = 96;

std::wstring wide(std::string_view text) {
  auto converted = os::to_wide(text);
  return converted ? std::move(*converted) : std::wstring();
}

// Item texts are the page's own: an "&" is shown, not taken as a mnemonic.
std::wstring item_text(const Node& node) {
  std::wstring text;
  for (wchar_t c : wide(node.text)) {
    if (c == L'&') text += L'&';
    text += c;
  }
  if (node.accelerator) text += L'\t' + accelerator_label(*node.accelerator);
  return text;
}

// Predefined items that have no counterpart on this desktop are left out of its menus.
bool shown_here(const Node& node) {
  if (node.kind != ItemKind::Predefined) return true;
  switch (node.predefined) {
    case Predefined::Hide:
    case Predefined::HideOthers:
    case Predefined::ShowAll:
    case Predefined::Services:
    case Predefined::BringAllToFront:
    case Predefined::Fullscreen:
      return false;
    default:
      return true;
  }
}

// A size x size 32-bit bitmap with premultiplied alpha, as menus draw item icons.
HBITMAP make_bitmap(const Image& image, int size) {
  if (image.empty() || image.rgba.size() < std::size_t{4} * image.width * image.height) {
    return nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;  // top-down rows, as the pixels are stored
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  const auto side = static_cast<std::size_t>(size);
  for (std::size_t y = 0; y < side; ++y) {
    for (std::size_t x = 0; x < side; ++x) {
      const std::size_t sx = x * image.width / side;
      const std::size_t sy = y * image.height / side;
      const std::uint8_t* in = &image.rgba[(sy * image.width + sx) * 4];
      std::uint8_t* px = &out[(y * side + x) * 4];
      const unsigned alpha = in[3];
      px[0] = static_cast<std::uint8_t>(in[2] * alpha / 255);
      px[1] = static_cast<std::uint8_t>(in[1] * alpha / 255);
      px[2] = static_cast<std::uint8_t>(in[0] * alpha / 255);
      px[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return bitmap;
}

void toggle_maximized(HWND hwnd) {
  ::ShowWindow(hwnd, ::IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
}

const char* editing_command(Predefined item) {
  switch (item) {
    case Predefined::Copy:
      return "copy";
    case Predefined::Cut:
      return "cut";
    case Predefined::Paste:
      return "paste";
    case Predefined::SelectAll:
      return "selectAll";
    case Predefined::Undo:
      return "undo";
    case Predefined::Redo:
      return "redo";
    default:
      return nullptr;
  }
}

}  // namespace

bool win32_accelerator(const menu::Accelerator& accelerator, WORD& key, BYTE& flags) {
  static const std::map<std::string_view, WORD> kNamed = {
      {"Enter", VK_RETURN},
      {"Escape", VK_ESCAPE},
      {"Tab", VK_TAB},
      {"Space", VK_SPACE},
      {"Backspace", VK_BACK},
      {"Delete", VK_DELETE},
      {"Insert", VK_INSERT},
      {"Home", VK_HOME},
      {"End", VK_END},
      {"PageUp", VK_PRIOR},
      {"PageDown", VK_NEXT},
      {"Up", VK_UP},
      {"Down", VK_DOWN},
      {"Left", VK_LEFT},
      {"Right", VK_RIGHT},
      {"Plus", VK_OEM_PLUS},
      {"PrintScreen", VK_SNAPSHOT},
      {"Pause", VK_PAUSE},
  };
  if (accelerator.modifiers & menu::kSuper) return false;
  flags = FVIRTKEY;
  const std::string& name = accelerator.key;
  if (auto it = kNamed.find(name); it != kNamed.end()) {
    key = it->second;
  } else if (name.size() > 1 && name[0] == 'F') {
    key = static_cast<WORD>(VK_F1 + std::stoi(name.substr(1)) - 1);
  } else if (name.size() == 1 &&
             ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) {
    key = static_cast<WORD>(name[0]);
  } else if (name.size() == 1) {
    // Punctuation: the key that types it on the current layout, with Shift if it needs it.
    const SHORT scan = ::VkKeyScanW(static_cast<wchar_t>(name[0]));
    if (scan == -1 || (scan & 0x0600) != 0) return false;  // needs Ctrl or Alt to type
    key = static_cast<WORD>(scan & 0xFF);
    if (scan & 0x0100) flags |= FSHIFT;
  } else {
    return false;
  }
  if (accelerator.modifiers & menu::kShift) flags |= FSHIFT;
  if (accelerator.modifiers & menu::kControl) flags |= FCONTROL;
  if (accelerator.modifiers & menu::kAlt) flags |= FALT;
  return key != 0;
}

std::wstring accelerator_label(const menu::Accelerator& accelerator) {
  std::wstring text;
  if (accelerator.modifiers & menu::kControl) text += L"Ctrl+";
  if (accelerator.modifiers & menu::kAlt) text += L"Alt+";
  if (accelerator.modifiers & menu::kShift) text += L"Shift+";
  if (accelerator.modifiers & menu::kSuper) text += L"Win+";
  return text + wide(accelerator.key);
}

// --- MenuHub ---

MenuWindow* MenuHub::find(std::string_view label) const {
  if (!windows_of) return nullptr;
  for (MenuWindow* window : windows_of()) {
    if (window->label == label) return window;
  }
  return nullptr;
}

MenuWindow* MenuHub::find(HWND hwnd) const {
  if (!windows_of) return nullptr;
  for (MenuWindow* window : windows_of()) {
    if (window->hwnd == hwnd) return window;
  }
  return nullptr;
}

// Predefined items act here, in the window whose menu holds them (a tray menu acts in the
// window of the page that made it).
void MenuHub::choose(const menu::NodePtr& item, const std::string& label) {
  if (item->kind != ItemKind::Predefined) {
    if (events) events->item_chosen(*item);
    return;
  }
  if (item->predefined == Predefined::Quit) {
    // Closing every window ends the event loop, the way closing the last one by hand does.
    if (windows_of) {
      for (MenuWindow* window : windows_of()) ::PostMessageW(window->hwnd, WM_CLOSE, 0, 0);
    }
    return;
  }
  MenuWindow* window = find(label);
  if (!window) return;
  if (const char* command = editing_command(item->predefined)) {
    if (window->edit) window->edit(command);
    return;
  }
  switch (item->predefined) {
    case Predefined::Minimize:
      ::ShowWindow(window->hwnd, SW_MINIMIZE);
      return;
    case Predefined::Maximize:
      toggle_maximized(window->hwnd);
      return;
    case Predefined::CloseWindow:
      ::PostMessageW(window->hwnd, WM_CLOSE, 0, 0);
      return;
    case Predefined::About:
      ::MessageBoxW(window->hwnd, wide(product_name).c_str(), L"About", MB_OK | MB_ICONINFORMATION);
      return;
    default:
      return;
  }
}

// --- BuiltMenu ---

BuiltMenu::BuiltMenu(const Node& menu, bool bar) {
  menu_ = bar ? ::CreateMenu() : ::CreatePopupMenu();
  if (menu_) add_items(menu_, menu);
}

BuiltMenu::~BuiltMenu() { clear(); }

BuiltMenu::BuiltMenu(BuiltMenu&& other) noexcept
    : menu_(std::exchange(other.menu_, nullptr)),
      items_(std::move(other.items_)),
      bitmaps_(std::move(other.bitmaps_)),
      accelerators_(std::move(other.accelerators_)) {}

BuiltMenu& BuiltMenu::operator=(BuiltMenu&& other) noexcept {
  if (this != &other) {
    clear();
    menu_ = std::exchange(other.menu_, nullptr);
    items_ = std::move(other.items_);
    bitmaps_ = std::move(other.bitmaps_);
    accelerators_ = std::move(other.accelerators_);
  }
  return *this;
}

void BuiltMenu::clear() noexcept {
  if (menu_) ::DestroyMenu(menu_);  // and its submenus
  menu_ = nullptr;
  for (HBITMAP bitmap : bitmaps_) ::DeleteObject(bitmap);
  bitmaps_.clear();
}

HMENU BuiltMenu::release() noexcept { return std::exchange(menu_, nullptr); }

menu::NodePtr BuiltMenu::item(UINT id) const {
  if (id < kFirstCommand || id - kFirstCommand >= items_.size()) return nullptr;
  return items_[id - kFirstCommand];
}

void BuiltMenu::add_items(HMENU into, const Node& menu) {
  for (const menu::NodePtr& child : menu.items) {
    const Node& node = *child;
    if (!shown_here(node)) continue;
    const UINT position = static_cast<UINT>(::GetMenuItemCount(into));
    if (node.kind == ItemKind::Predefined && node.predefined == Predefined::Separator) {
      ::AppendMenuW(into, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    std::wstring text = item_text(node);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_STATE;
    info.dwTypeData = text.data();
    info.fState = (node.enabled ? MFS_ENABLED : MFS_DISABLED) |
                  (node.kind == ItemKind::Check && node.checked ? MFS_CHECKED : MFS_UNCHECKED);
    if (node.kind == ItemKind::Submenu) {
      HMENU submenu = ::CreatePopupMenu();
      if (!submenu) continue;
      add_items(submenu, node);
      info.fMask |= MIIM_SUBMENU;
      info.hSubMenu = submenu;
      ::InsertMenuItemW(into, position, TRUE, &info);
      continue;
    }
    const UINT id = kFirstCommand + static_cast<UINT>(items_.size());
    if (id > kLastCommand) return;  // menus are held far below this by the model's limits
    info.fMask |= MIIM_ID;
    info.wID = id;
    if (node.kind == ItemKind::Icon && node.icon) {
      if (HBITMAP bitmap = make_bitmap(*node.icon, ::GetSystemMetrics(SM_CXSMICON))) {
        bitmaps_.push_back(bitmap);
        info.fMask |= MIIM_BITMAP;
        info.hbmpItem = bitmap;
      }
    }
    if (!::InsertMenuItemW(into, position, TRUE, &info)) continue;
    items_.push_back(child);
    WORD key = 0;
    BYTE flags = 0;
    if (node.accelerator && win32_accelerator(*node.accelerator, key, flags)) {
      accelerators_.push_back(ACCEL{flags, key, static_cast<WORD>(id)});
    }
  }
}

menu::NodePtr track_popup(HWND owner, const BuiltMenu& menu, POINT screen) {
  const BOOL chosen =
      ::TrackPopupMenu(menu.handle(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN,
                       screen.x, screen.y, 0, owner, nullptr);
  return chosen ? menu.item(static_cast<UINT>(chosen)) : nullptr;
}

// --- Win32Menus ---

struct Win32Menus::Impl {
  // One window's menu bar as shown now. The window owns the HMENU (it destroys it as it
  // goes); the bar keeps what its ids stand for, its icons and its accelerator table.
  struct Bar {
    std::string label;
    HMENU shown = nullptr;
    BuiltMenu built;
    HACCEL accelerators = nullptr;
  };

  std::shared_ptr<MenuHub> hub = std::make_shared<MenuHub>();
  Image default_icon;
  std::map<HWND, Bar> bars;

  static void drop(HWND hwnd, Bar& bar, bool window_alive) {
    if (window_alive) {
      ::SetMenu(hwnd, nullptr);
      if (bar.shown) ::DestroyMenu(bar.shown);
    }
    if (bar.accelerators) ::DestroyAcceleratorTable(bar.accelerators);
    bar.shown = nullptr;
    bar.accelerators = nullptr;
  }
};

Win32Menus::Win32Menus(Windows windows, std::string product_name, const Image& default_icon)
    : impl_(std::make_unique<Impl>()) {
  impl_->hub->windows_of = std::move(windows);
  impl_->hub->product_name = std::move(product_name);
  impl_->default_icon = default_icon;
}

Win32Menus::~Win32Menus() {
  impl_->hub->events = nullptr;
  impl_->hub->windows_of = nullptr;
  for (auto& [hwnd, bar] : impl_->bars) Impl::drop(hwnd, bar, ::IsWindow(hwnd) != FALSE);
}

void Win32Menus::set_events(menu::MenuEvents* events) { impl_->hub->events = events; }

void Win32Menus::show_menu_bars(
    const std::map<std::string, menu::NodePtr, std::less<>>& window_menus,
    const menu::NodePtr& app_menu) {
  if (!impl_->hub->windows_of) return;
  for (MenuWindow* window : impl_->hub->windows_of()) {
    auto own = window_menus.find(window->label);
    const menu::NodePtr& menu = own != window_menus.end() ? own->second : app_menu;
    auto found = impl_->bars.find(window->hwnd);
    if (!menu) {
      if (found != impl_->bars.end()) {
        Impl::drop(window->hwnd, found->second, true);
        impl_->bars.erase(found);
        ::DrawMenuBar(window->hwnd);
      }
      continue;
    }
    Impl::Bar bar{window->label, nullptr, BuiltMenu(*menu, true), nullptr};
    if (!bar.built.handle()) continue;  // out of resources: the window keeps what it has
    const auto& accelerators = bar.built.accelerators();
    if (!accelerators.empty()) {
      bar.accelerators = ::CreateAcceleratorTableW(const_cast<ACCEL*>(accelerators.data()),
                                                   static_cast<int>(accelerators.size()));
    }
    bar.shown = bar.built.release();
    // The new bar goes on before the old one goes, so the window never draws without one.
    ::SetMenu(window->hwnd, bar.shown);
    ::DrawMenuBar(window->hwnd);
    if (found != impl_->bars.end()) {
      if (found->second.shown) ::DestroyMenu(found->second.shown);
      if (found->second.accelerators) ::DestroyAcceleratorTable(found->second.accelerators);
      found->second = std::move(bar);
    } else {
      impl_->bars.emplace(window->hwnd, std::move(bar));
    }
  }
}

Status Win32Menus::popup(std::string_view label, const menu::NodePtr& menu,
                         std::optional<menu::Point> at) {
  MenuWindow* window = impl_->hub->find(label);
  if (!window) return fail("the window \"" + std::string(label) + "\" is gone");
  BuiltMenu built(*menu, false);
  if (!built.handle()) return fail("the menu could not be made");
  POINT point{};
  if (at) {
    // The page's logical pixels from the top-left corner of the view, which fills the
    // client area.
    const int dpi = static_cast<int>(::GetDpiForWindow(window->hwnd));
    point.x = ::MulDiv(static_cast<int>(at->x), dpi, kDefaultDpi);
    point.y = ::MulDiv(static_cast<int>(at->y), dpi, kDefaultDpi);
    ::ClientToScreen(window->hwnd, &point);
  } else {
    ::GetCursorPos(&point);
  }
  const std::string owner = window->label;
  if (menu::NodePtr chosen = track_popup(window->hwnd, built, point)) {
    impl_->hub->choose(chosen, owner);
  }
  return {};
}

Result<std::unique_ptr<menu::TrayIcon>> Win32Menus::add_tray(const menu::TraySettings& settings) {
  return make_tray(impl_->hub, impl_->default_icon, settings);
}

bool Win32Menus::command(HWND hwnd, WPARAM wparam) {
  // Menus send 0 in the high word, accelerators 1; anything else is a control's.
  if (HIWORD(wparam) > 1) return false;
  auto found = impl_->bars.find(hwnd);
  if (found == impl_->bars.end()) return false;
  menu::NodePtr item = found->second.built.item(LOWORD(wparam));
  if (!item) return false;
  // A disabled item's accelerator does nothing, as its click would. The label is copied:
  // a check item's choice rebuilds this bar.
  const std::string label = found->second.label;
  if (item->enabled) impl_->hub->choose(item, label);
  return true;
}

bool Win32Menus::translate(MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN && msg.message != WM_CHAR &&
      msg.message != WM_SYSCHAR) {
    return false;
  }
  HWND root = ::GetAncestor(msg.hwnd, GA_ROOT);
  auto found = impl_->bars.find(root);
  if (found == impl_->bars.end() || !found->second.accelerators) return false;
  return ::TranslateAcceleratorW(root, found->second.accelerators, &msg) != 0;
}

std::optional<Win32Menus::KeyCommand> Win32Menus::key_command(HWND hwnd,
                                                              const KeyChord& chord) const {
  auto found = impl_->bars.find(hwnd);
  if (found == impl_->bars.end()) return std::nullopt;
  const BYTE flags = accel_flags(chord);
  for (const ACCEL& accel : found->second.built.accelerators()) {
    if (accel.key != chord.key || accel.fVirt != flags) continue;
    menu::NodePtr item = found->second.built.item(accel.cmd);
    if (!item) return std::nullopt;
    const char* edit =
        item->kind == ItemKind::Predefined ? editing_command(item->predefined) : nullptr;
    return KeyCommand{accel.cmd, edit ? std::string_view(edit) : std::string_view()};
  }
  return std::nullopt;
}

void Win32Menus::window_gone(HWND hwnd) {
  auto found = impl_->bars.find(hwnd);
  if (found == impl_->bars.end()) return;
  Impl::drop(hwnd, found->second, ::IsWindow(hwnd) != FALSE);
  impl_->bars.erase(found);
}

}  // namespace tovra::shell::webview2
