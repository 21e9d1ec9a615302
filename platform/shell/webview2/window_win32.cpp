#include "shell/webview2/runtime_class.h"

namespace tovra::shell::webview2 {
namespace {

constexpr int kDefaultDpi = 96;

int scaled(int logical, UINT dpi) { return ::MulDiv(logical, static_cast<int>(dpi), kDefaultDpi); }

// The pointer or handle a message's parameter or a window's user data carries, by its contract.
template <typename T, typename Value>
T carried(Value value) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the message's contract, not arithmetic
  return reinterpret_cast<T>(value);
}

// The system command a key that belongs to the window stands for: Alt+F4 closes it, Alt+Space opens
// its window menu, F10 its menu bar (when it has one).
std::optional<std::pair<WPARAM, LPARAM>> system_key_command(HWND hwnd,
                                                            COREWEBVIEW2_KEY_EVENT_KIND kind,
                                                            UINT key) {
  const bool alt = kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
  if (alt && key == VK_F4) return std::pair<WPARAM, LPARAM>{SC_CLOSE, 0};
  if (alt && key == VK_SPACE) return std::pair<WPARAM, LPARAM>{SC_KEYMENU, L' '};
  const bool modified =
      (::GetKeyState(VK_CONTROL) & 0x8000) != 0 || (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  if (key == VK_F10 && !modified && ::GetMenu(hwnd))
    return std::pair<WPARAM, LPARAM>{SC_KEYMENU, 0};
  return std::nullopt;
}

}  // namespace

// The words a window without its view shows while its engine is made anew, centred in the theme's
// colours over the background WM_ERASEBKGND painted.
void WebView2Runtime::paint_recovering(Window& window) {
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(window.hwnd, &paint);
  if (!dc) return;
  const std::wstring name = wide(context_.config.product_name);
  const std::wstring words = (name.empty() ? std::wstring(L"The program") : name) +
                             L" is starting its web engine again.\n\nThe page comes back by "
                             L"itself in a moment.";
  RECT client{};
  ::GetClientRect(window.hwnd, &client);
  RECT text = client;
  ::InflateRect(&text, -std::min(48, static_cast<int>(client.right / 8)), 0);
  ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, theme_ == Theme::Dark ? RGB(0xE8, 0xE8, 0xE8) : RGB(0x20, 0x20, 0x20));
  RECT measured = text;
  ::DrawTextW(dc, words.c_str(), -1, &measured, DT_CALCRECT | DT_CENTER | DT_WORDBREAK);
  const LONG height = measured.bottom - measured.top;
  text.top = client.top + (client.bottom - client.top - height) / 2;
  text.bottom = text.top + height;
  ::DrawTextW(dc, words.c_str(), -1, &text, DT_CENTER | DT_WORDBREAK);
  ::EndPaint(window.hwnd, &paint);
}

void WebView2Runtime::present(Window& window) {
  if (window.presented) return;
  window.presented = true;
  const WindowConfig& cfg = *window.config;
  if (window.icon && !window.icon->empty()) set_icons(window, *window.icon);
  if (!cfg.visible) return;
  ::ShowWindow(window.hwnd, cfg.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  if (cfg.fullscreen) enter_fullscreen(window);
  if (cfg.focus) ::SetForegroundWindow(window.hwnd);
  resize_view(window);
}

void WebView2Runtime::set_icons(Window& window, const Image& image) {
  window.big_icon = make_icon(image, ::GetSystemMetrics(SM_CXICON));
  window.small_icon = make_icon(image, ::GetSystemMetrics(SM_CXSMICON));
  ::SendMessageW(window.hwnd, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(window.big_icon.get()));
  ::SendMessageW(window.hwnd, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(window.small_icon.get()));
}

// The configured size in logical pixels, scaled for the monitor the window opens on and
// centred on that monitor's work area; where the work area is smaller, the window and its
// smallest size shrink to it (window_fit.h).
void WebView2Runtime::place(Window& window) {
  const WindowConfig& cfg = *window.config;
  const UINT dpi = ::GetDpiForWindow(window.hwnd);
  RECT frame{0, 0, 0, 0};
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window.hwnd, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window.hwnd, GWL_EXSTYLE));
  ::AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, dpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(window.hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  const WindowFit fit = fit_window(
      FitRequest{scaled(cfg.width, dpi), scaled(cfg.height, dpi),
                 scaled(cfg.min_width.value_or(0), dpi), scaled(cfg.min_height.value_or(0), dpi),
                 FitRect{work.left, work.top, work.right - work.left, work.bottom - work.top},
                 FrameExtents{-frame.left, frame.right, -frame.top, frame.bottom}, true});
  // Rounded down, so that scaling it back never exceeds the work area.
  window.min_width = fit.min_width * kDefaultDpi / static_cast<int>(dpi);
  window.min_height = fit.min_height * kDefaultDpi / static_cast<int>(dpi);
  const int width = fit.width - frame.left + frame.right;
  const int height = fit.height - frame.top + frame.bottom;
  if (fit.outer) {
    ::SetWindowPos(window.hwnd, nullptr, fit.outer->x, fit.outer->y, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    ::SetWindowPos(window.hwnd, nullptr, 0, 0, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  }
}

// Predefined edit items act in the view as their keys would, in the element that had
// focus there.
void WebView2Runtime::run_editing_command(Window& window, std::string_view command) {
  if (!window.view) return;
  if (window.controller) window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  run_edit_command(*window.view.get(), command);
}

void WebView2Runtime::enter_fullscreen(Window& window) {
  window.fullscreen = true;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(window.hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& area = monitor.rcMonitor;
  ::SetWindowLongPtrW(window.hwnd, GWL_STYLE, WS_POPUP | WS_VISIBLE);
  ::SetWindowPos(window.hwnd, HWND_TOP, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_FRAMECHANGED);
}

// A minimised window's view stops drawing and its page may throttle:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller#put_isvisible
void WebView2Runtime::show_view(Window& window, bool visible) {
  if (window.controller) window.controller->put_IsVisible(visible ? TRUE : FALSE);
}

void WebView2Runtime::resize_view(Window& window) {
  if (!window.controller) return;
  RECT client{};
  ::GetClientRect(window.hwnd, &client);
  window.controller->put_Bounds(client);
}

// The window's focus belongs to the view. The engine cannot take it while the window is minimised
// or disabled (a modal dialog on it): MoveFocus fails then, and the view is given the focus once
// the window is back (WM_SIZE, WM_ENABLE).
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller#movefocus
// https://github.com/MicrosoftEdge/WebView2Feedback/issues/3256
void WebView2Runtime::focus_view(Window& window) {
  window.focus_owed =
      window.controller &&
      FAILED(window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
}

// Tab past the page's last element (Shift+Tab past its first) takes the focus out of the page. The
// window has no control of its own to take it, so it goes back into the page at its other end, as
// Tab cycles through a browser's page. Left to the engine, the focus would go to the window's next
// tab stop, which is the view's own window, and stay at the page's edge.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2movefocusrequestedeventargs
void WebView2Runtime::on_move_focus_requested(Window& window,
                                              ICoreWebView2MoveFocusRequestedEventArgs* args) {
  COREWEBVIEW2_MOVE_FOCUS_REASON reason = COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC;
  if (!args || FAILED(args->get_Reason(&reason)) ||
      reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC || !window.controller) {
    return;
  }
  if (SUCCEEDED(window.controller->MoveFocus(reason))) args->put_Handled(TRUE);
}

void WebView2Runtime::on_accelerator_key(Window& window,
                                         ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  UINT key = 0;
  INT lparam = 0;
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)) ||
      FAILED(args->get_KeyEventLParam(&lparam))) {
    return;
  }
  const bool down = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
                    kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
  // Bit 30: the key was down already, the keyboard repeating a held key.
  const bool repeat = (static_cast<DWORD>(lparam) & 0x40000000U) != 0;
  // Alt pressed and released with no other key between opens the menu bar, as in any window with
  // one (the engine keeps it from the window). AltGr, which comes with Ctrl, types characters.
  if (key == VK_MENU) {
    if (down) {
      if (!repeat) window.alt_alone = (::GetKeyState(VK_CONTROL) & 0x8000) == 0;
      return;
    }
    if (std::exchange(window.alt_alone, false) && ::GetMenu(window.hwnd)) {
      args->put_Handled(TRUE);
      ::PostMessageW(window.hwnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
    }
    return;
  }
  if (!down) return;
  window.alt_alone = false;
  // The window's own keys never reach it from the view (the runtime keeps Alt+F4, Alt+Space and
  // F10): they act here, once per press, from the loop.
  if (auto command = system_key_command(window.hwnd, kind, key)) {
    args->put_Handled(TRUE);
    if (!repeat) ::PostMessageW(window.hwnd, WM_SYSCOMMAND, command->first, command->second);
    return;
  }
  const KeyChord chord = chord_of(key);
  // A menu bar's accelerator: its item acts from the loop, after this event (the engine waits on
  // it), once however long the key is held. An Edit item whose key the engine edits with itself is
  // left to it.
  if (auto command = menus_->key_command(window.hwnd, chord)) {
    if (!command->edit.empty() && engine_edits_with(chord, command->edit)) return;
    args->put_Handled(TRUE);
    if (!repeat) ::PostMessageW(window.hwnd, WM_COMMAND, MAKEWPARAM(command->id, 1), 0);
    return;
  }
  if (!unwanted_browser_key(chord)) return;
  // Only the browser is kept from the key; the page always gets it. A runtime without
  // ICoreWebView2AcceleratorKeyPressedEventArgs2 could keep it only from both (Handled), and the
  // web app's own Ctrl+S or Ctrl+N matters more than the browser's.
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2acceleratorkeypressedeventargs2
  Com<ICoreWebView2AcceleratorKeyPressedEventArgs2> args2;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2AcceleratorKeyPressedEventArgs2,
                                     reinterpret_cast<void**>(args2.put()))) &&
      args2) {
    args2->put_IsBrowserAcceleratorKeyEnabled(FALSE);
  }
}

void WebView2Runtime::report_geometry(Window& window) {
  const PhysicalSize size = client_size(window.hwnd);
  if (size != window.reported_size) {
    window.reported_size = size;
    emit(window, window_events::kResized, Json{{"width", size.width}, {"height", size.height}});
  }
  const PhysicalPosition position = outer_position(window.hwnd);
  if (position != window.reported_position) {
    window.reported_position = position;
    emit(window, window_events::kMoved, Json{{"x", position.x}, {"y", position.y}});
  }
}

// The user's apps theme changed (Settings broadcasts "ImmersiveColorSet"): the windows, their
// views and the views still to come take it on.
void WebView2Runtime::theme_maybe_changed() {
  const Theme theme = desktop_theme();
  if (theme == theme_) return;
  theme_ = theme;
  announce_view_background(theme);
  for (const auto& [label, window] : windows_) {
    set_title_bar_theme(window->hwnd, theme);
    if (window->controller) set_view_background(*window->controller.get(), theme);
    ::InvalidateRect(window->hwnd, nullptr, TRUE);
    emit(*window, window_events::kThemeChanged, theme == Theme::Dark ? "dark" : "light");
  }
}

bool WebView2Runtime::close_requested(Window& window) {
  try {
    return !events_.on_close_requested || events_.on_close_requested(window.label);
  } catch (...) {
    return true;
  }
}

void WebView2Runtime::files_dropped(Window& window, HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring path(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    path.resize(::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
    if (!path.empty()) paths.push_back(os::to_utf8(path));
  }
  POINT point{};
  ::DragQueryPoint(drop, &point);
  ::DragFinish(drop);
  if (paths.empty()) return;
  emit(window, window_events::kDragDrop,
       Json{{"paths", std::move(paths)}, {"position", {{"x", point.x}, {"y", point.y}}}});
}

void WebView2Runtime::window_closed(Window& window) {
  std::string label = window.label;
  if (window.controller) window.controller->Close();
  windows_.erase(label);
  events_.on_window_closed(label);
  if (windows_.empty()) ::PostQuitMessage(0);
}

LRESULT CALLBACK WebView2Runtime::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = carried<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // Known before CreateWindowExW returns: the first WM_SIZE and WM_MOVE come before.
    static_cast<Window*>(create->lpCreateParams)->hwnd = hwnd;
  }
  auto* window = carried<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!window) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_COMMAND:
      if (window->runtime->menus_->command(hwnd, wparam)) return 0;
      return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_SIZE:
      resize_view(*window);
      show_view(*window, wparam != SIZE_MINIMIZED);
      if (wparam != SIZE_MINIMIZED) {
        window->runtime->report_geometry(*window);
        if (window->focus_owed) focus_view(*window);
      }
      return 0;
    case WM_ENABLE:
      if (wparam && window->focus_owed) focus_view(*window);
      return 0;
    case WM_MOVE:
      if (window->controller) window->controller->NotifyParentWindowPositionChanged();
      window->runtime->report_geometry(*window);
      return 0;
    case WM_SETFOCUS:
      // The window's focus is the view's: after start, a click on the frame, Alt+Tab.
      focus_view(*window);
      return 0;
    case WM_DESTROY:
      // The view goes while its window is still whole.
      if (window->controller) window->controller->Close();
      return 0;
    case WM_ACTIVATE: {
      // Activation can arrive twice for one change (the default handling activates once
      // more); the pages hear the change once.
      const bool active = LOWORD(wparam) != WA_INACTIVE;
      if (active != window->reported_active) {
        window->reported_active = active;
        window->runtime->emit(*window, active ? window_events::kFocus : window_events::kBlur,
                              nullptr);
      }
      return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    }
    case WM_PAINT:
      if (!window->lost_view) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
      window->runtime->paint_recovering(*window);
      return 0;
    case WM_ERASEBKGND:
      return erase_in_theme(hwnd, carried<HDC>(wparam), window->runtime->theme_);
    case WM_SETTINGCHANGE:
      if (lparam && std::wstring_view(carried<const wchar_t*>(lparam)) == L"ImmersiveColorSet") {
        window->runtime->theme_maybe_changed();
      }
      return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_DROPFILES:
      window->runtime->files_dropped(*window, carried<HDROP>(wparam));
      return 0;
    case WM_TIMER:
      if (wparam == kHangTimerId) {
        hang_tick(*window);
        return 0;
      }
      if (wparam != CommitTimer::kId && wparam != kRetryTimerId) {
        return ::DefWindowProcW(hwnd, msg, wparam, lparam);
      }
      try {
        if (wparam == CommitTimer::kId) {
          commit_overdue(*window);
        } else {
          retry_now(*window, false);
        }
      } catch (...) {
        // Out of memory copying the address: the window stays as it is.
      }
      return 0;
    case kRetryNow:
    case kAskUnresponsive:
    case kRecreateEngine:
    case kReloadCrashed:
    case kShowPageDialog:
    case kCloseAgreed:
      try {
        if (msg == kRetryNow) retry_now(*window, true);
        if (msg == kReloadCrashed) reload_after_crash(*window);
        if (msg == kShowPageDialog) window->runtime->show_page_dialog(*window);
        if (msg == kCloseAgreed) window->runtime->close_agreed(*window);
        if (msg == kAskUnresponsive) window->runtime->ask_about_unresponsive(*window);
        if (msg == kRecreateEngine) window->runtime->recreate_engine(*window);
      } catch (...) {
        // Out of memory: the window stays as it is.
      }
      return 0;
    case WM_GETMINMAXINFO: {
      const WindowConfig& cfg = *window->config;
      const UINT dpi = ::GetDpiForWindow(hwnd);
      auto* info = carried<MINMAXINFO*>(lparam);
      // The configured smallest size, less what the monitor could not hold (place).
      RECT frame{0, 0, scaled(std::min(cfg.min_width.value_or(0), window->min_width), dpi),
                 scaled(std::min(cfg.min_height.value_or(0), window->min_height), dpi)};
      ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)),
                                 FALSE, static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE)),
                                 dpi);
      if (cfg.min_width) info->ptMinTrackSize.x = frame.right - frame.left;
      if (cfg.min_height) info->ptMinTrackSize.y = frame.bottom - frame.top;
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = carried<const RECT*>(lparam);
      ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      const PhysicalSize size = client_size(hwnd);
      window->runtime->emit(*window, window_events::kScaleChanged,
                            Json{{"scaleFactor", HIWORD(wparam) / static_cast<double>(kDefaultDpi)},
                                 {"size", {{"width", size.width}, {"height", size.height}}}});
      return 0;
    }
    case WM_CLOSE:
      // The page's leave-page question first, then the close-requested listeners; a page that
      // listens for the request answers for itself, later.
      try {
        window->runtime->ask_to_close(*window);
      } catch (...) {
        // Out of memory: the window stays; the user can close it again.
      }
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      window->hwnd = nullptr;
      window->runtime->menus_->window_gone(hwnd);
      window->runtime->window_closed(*window);
      return 0;
    default:
      return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

LRESULT CALLBACK WebView2Runtime::message_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* create = carried<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  const bool recovering = msg == WM_TIMER && wparam == kRecoverTimerId;
  if (msg == kRunPosted || msg == kNetworkBack || recovering) {
    auto* self = carried<WebView2Runtime*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return 0;
    if (msg == kRunPosted) self->run_posted();
    try {
      if (msg == kNetworkBack) self->network_back();
      if (recovering) self->recover();
    } catch (...) {
      // Out of memory: the failure screens retry on their timers; recovery on the next report of
      // the engine.
    }
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace tovra::shell::webview2
