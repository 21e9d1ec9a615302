#include "shell/webview2/runtime_webview2.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "os/wide_text_win32.h"
#include "shell/groups/window_events.h"
#include "shell/navigation/asset_origin.h"
#include "shell/navigation/failure_page.h"
#include "shell/navigation/outbound.h"
#include "shell/navigation/page_lifecycle.h"
#include "shell/webview2/bridge_transport_script.h"
#include "shell/webview2/com.h"
#include "shell/webview2/commit_timer.h"
#include "shell/webview2/drop_script.h"
#include "shell/webview2/dropped_files.h"
#include "shell/webview2/edit_commands.h"
#include "shell/webview2/fragment_guard_script.h"
#include "shell/webview2/menus_win32.h"
#include "shell/webview2/navigation_reports.h"
#include "shell/webview2/network_watch_win32.h"
#include "shell/webview2/permission_requests.h"
#include "shell/webview2/process_setup.h"
#include "shell/webview2/theme_background.h"
#include "shell/webview2/unserved_requests.h"
#include "shell/webview2/view_settings.h"
#include "shell/webview2/window_class.h"
#include "shell/webview2/window_icon.h"
#include "shell/webview2/window_messages.h"
#include "shell/webview2/window_natives_win32.h"
#include "shell/window_fit.h"
#include "url/url.h"

namespace tovra::shell::webview2 {
namespace {

constexpr bool kDevtoolsByDefault = TOVRA_SHELL_DEVTOOLS_DEFAULT != 0;
constexpr UINT kRunPosted = WM_APP + 1;
constexpr int kDefaultDpi = 96;

std::string hresult_text(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// Our own texts and the engine's are well-formed UTF-8; anything else becomes empty.
std::wstring wide(std::string_view text) {
  auto converted = os::to_wide(text);
  return converted ? std::move(*converted) : std::wstring();
}

// Runs the thread's message loop until done() holds: the engine answers its asynchronous
// calls through the loop of the thread that made them.
template <typename Done>
void pump_until(Done done) {
  MSG msg;
  while (!done() && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// The profile folder: persistent, under the user's local application data, named after the
// application's identifier.
Result<std::wstring> profile_folder(std::string_view identifier) {
  PWSTR base = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base);
  if (FAILED(hr)) {
    ::CoTaskMemFree(base);
    return fail("the local application data folder is unknown (" + hresult_text(hr) + ")");
  }
  std::wstring folder = std::wstring(base) + L"\\" + wide(identifier);
  ::CoTaskMemFree(base);
  return folder;
}

int scaled(int logical, UINT dpi) { return ::MulDiv(logical, static_cast<int>(dpi), kDefaultDpi); }

// The web app's origin, whose gateway errors count as failed loads; none when the pages
// location is no absolute URL.
std::string origin_of(std::string_view location) {
  auto parsed = url::Url::parse(location);
  return parsed ? parsed->origin() : std::string();
}

// The address NavigateToString's documents report.
constexpr std::string_view kStringPage = "about:blank";

class WebView2Runtime;

struct Window {
  Window(const std::vector<std::string>& reserved_fragment_keys, std::string app_origin)
      : life(reserved_fragment_keys, std::move(app_origin)),
        fragment_guard(reserved_fragment_keys) {}

  WebView2Runtime* runtime = nullptr;
  const WindowConfig* config = nullptr;
  std::string label;
  HWND hwnd = nullptr;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> view;
  // The environment the view came from (WebView2Runtime::environments_).
  std::uint64_t environment = 0;
  // The page scripts, for a view made anew.
  std::vector<std::string> scripts;
  PageLifecycle life;
  FragmentGuardScript fragment_guard;
  CommitTimer commit_timer;
  // The address the view shows, as its SourceChanged last reported and the shell accepted.
  std::string source;
  // The top-level navigation under way (NavigationCompleted names none).
  std::string navigating;
  NavigationKind navigating_kind = NavigationKind::NewDocument;
  // The failure screen was asked for and has not committed yet.
  bool screen_coming = false;
  // The view shows a document whose going the shell has not heard of yet.
  bool live_document = false;
  // The navigation under way became a download; its NavigationCompleted is no failure.
  bool downloading = false;
  // The "not responding" question is posted or showing: the engine repeats its report.
  bool asking = false;
  // Counts the view's documents: a reply made for one document is never handed to a later
  // one.
  std::uint64_t document = 0;
  const Image* icon = nullptr;
  OwnedIcon big_icon;
  OwnedIcon small_icon;
  bool presented = false;
  MenuWindow menu_parts;  // what menus use
  bool fullscreen = false;
  // The view's background is the dark theme's until its first page has loaded.
  bool themed_view = false;
  // The smallest size in logical pixels that the monitor it opened on could hold.
  int min_width = std::numeric_limits<int>::max();
  int min_height = std::numeric_limits<int>::max();
  // The style outside fullscreen, which takes the frame away.
  DWORD windowed_style = 0;
  // What the pages last heard, so that a message that changes nothing says nothing.
  PhysicalSize reported_size;
  PhysicalPosition reported_position;
  bool reported_active = false;
  // Page scripts the engine has not confirmed yet: a document started before then may run
  // without them, so the program's load waits for them.
  int scripts_pending = 0;
  std::optional<std::string> held_load;
};

class WebView2Runtime final : public Runtime, public WindowNatives {
 public:
  WebView2Runtime(const AppContext& context, RuntimeEvents events, Engine engine,
                  UnresponsivePrompt prompt, SaveDialog save_dialog)
      : context_(context),
        events_(std::move(events)),
        engine_(std::move(engine)),
        prompt_(std::move(prompt)),
        save_dialog_(std::move(save_dialog)) {}

  ~WebView2Runtime() override {
    menus_.reset();  // its bars come off the windows before they go
    for (auto& [label, window] : windows_) {
      if (window->controller) window->controller->Close();
      if (window->hwnd) {
        ::SetWindowLongPtrW(window->hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(window->hwnd);
      }
    }
    if (messages_) ::DestroyWindow(messages_);
  }

  Status start() {
    // Sizes are logical pixels scaled by each monitor's DPI; the manifest does not say so,
    // so it is set here, before any window exists. An unaware process still works, scaled
    // by Windows.
    make_process_dpi_aware();
    set_app_user_model_id(context_.config.identifier);
    std::wstring version;
    if (FAILED(engine_.available_version(version))) {
      return fail(missing_runtime_text(context_.config.product_name));
    }
    if (auto registered = register_classes(); !registered) return registered;
    messages_ = ::CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ::GetModuleHandleW(nullptr), this);
    if (!messages_) return fail("the program's message window could not be created");
    menus_ = std::make_unique<Win32Menus>(
        [this] {
          std::vector<MenuWindow*> parts;
          parts.reserve(windows_.size());
          for (auto& [label, window] : windows_) parts.push_back(&window->menu_parts);
          return parts;
        },
        context_.config.product_name, context_.default_window_icon);

    // Without the Network List Manager the failure screen still retries on its timer.
    if (auto watch = NetworkWatch::start(messages_, kNetworkBack)) network_ = std::move(*watch);

    auto folder = profile_folder(context_.config.identifier);
    if (!folder) return fail(folder.error().message);
    profile_ = std::move(*folder);
    permissions_ = std::make_unique<PermissionRequests>(
        PermissionSetup{context_.config.product_name, context_.config.pages_location,
                        permission_store_file(std::filesystem::path(profile_))},
        &ask_permission, [this](std::function<void()> task) { post(std::move(task)); });
    return make_environment();
  }

  // A new environment (a new browser process group); the windows' views come from it.
  Status make_environment() {
    bool done = false;
    HRESULT result = E_FAIL;
    Com<ICoreWebView2Environment> made;
    auto handler = EnvironmentCompleted::make([&](HRESULT hr, ICoreWebView2Environment* env) {
      result = hr;
      if (SUCCEEDED(hr) && env) made = Com<ICoreWebView2Environment>::share(env);
      done = true;
      return S_OK;
    });
    if (HRESULT hr = engine_.create_environment(profile_, browser_arguments_, handler.get());
        FAILED(hr)) {
      return fail(runtime_failed_text(hr));
    }
    pump_until([&] { return done; });
    if (FAILED(result) || !made) return fail(runtime_failed_text(result));
    environment_ = std::move(made);
    ++environments_;
    return {};
  }

  Status create_window(const WindowPlan& plan) override {
    const WindowConfig& cfg = *plan.config;
    auto window = std::make_unique<Window>(context_.config.security.reserved_fragment_keys,
                                           origin_of(context_.config.pages_location));
    window->runtime = this;
    window->scripts = plan.scripts;
    window->config = &cfg;
    window->label = cfg.label;

    DWORD style = WS_OVERLAPPEDWINDOW;
    if (!cfg.decorations) style = WS_POPUP | WS_THICKFRAME;
    if (!cfg.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
    if (!cfg.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    if (!cfg.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
    DWORD ex_style = 0;
    if (cfg.always_on_top) ex_style |= WS_EX_TOPMOST;
    if (cfg.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;

    HWND hwnd = ::CreateWindowExW(ex_style, kWindowClass, wide(cfg.title).c_str(), style,
                                  CW_USEDEFAULT, CW_USEDEFAULT, cfg.width, cfg.height, nullptr,
                                  nullptr, ::GetModuleHandleW(nullptr), window.get());
    if (!hwnd) return fail("the window could not be created");
    window->hwnd = hwnd;
    window->menu_parts = MenuWindow{
        cfg.label, hwnd,
        [win = window.get()](std::string_view command) { run_editing_command(*win, command); }};
    window->windowed_style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
    // Files dropped on the window reach the pages only when the configuration allows it.
    if (cfg.drag_drop_enabled) ::DragAcceptFiles(hwnd, TRUE);
    if (!cfg.closable) ::EnableMenuItem(::GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_GRAYED);
    window->icon = plan.icon;
    place(*window);

    if (auto made = attach_view(*window); !made) {
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      ::DestroyWindow(hwnd);
      return made;
    }
    resize_view(*window);
    Window& made = *window;
    windows_.emplace(made.label, std::move(window));
    if (running_) present(made);
    return {};
  }

  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(posted_mutex_);
      posted_.push_back(std::move(task));
    }
    ::PostMessageW(messages_, kRunPosted, 0, 0);
  }

  bool on_ui_thread() const noexcept override { return ::GetCurrentThreadId() == ui_thread_; }

  bool load_url(std::string_view label, const std::string& url) override {
    auto found = windows_.find(label);
    if (found == windows_.end() || !found->second->view) return false;
    return load(*found->second, url, found->second->source);
  }

  std::optional<std::string> window_title(std::string_view label) const override {
    auto found = windows_.find(label);
    if (found == windows_.end()) return std::nullopt;
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(found->second->hwnd)) + 1,
                      L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(found->second->hwnd, text.data(), static_cast<int>(text.size()))));
    return os::to_utf8(text);
  }

  menu::MenuNatives* menu_natives() const override { return menus_.get(); }
  WindowNatives& natives() override { return *this; }

  // Into the top document of the view only: a web message never reaches a frame, and one
  // that a navigation overtakes is dropped by the engine, never handed to the next document.
  // The page API tells events (JSON objects) from replies (strings).
  void deliver_event(std::string_view label, const std::string& text) override {
    auto found = windows_.find(label);
    if (found == windows_.end() || !found->second->view) return;
    const std::string json = Json{{"event", text}}.dump();
    found->second->view->PostWebMessageAsJson(wide(json).c_str());
  }

  void close_window(std::string_view label) override {
    auto found = windows_.find(label);
    if (found != windows_.end() && found->second->hwnd) ::DestroyWindow(found->second->hwnd);
  }

  // --- WindowNatives ---

  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    labels.reserve(windows_.size());
    for (const auto& item : windows_) labels.push_back(item.first);
    return labels;
  }

  std::optional<WindowSnapshot> window_snapshot(std::string_view label) const override {
    auto found = windows_.find(label);
    if (found == windows_.end() || !found->second->hwnd) return std::nullopt;
    const Window& window = *found->second;
    return read_window(window.hwnd, window.fullscreen, window.windowed_style);
  }

  std::optional<WindowValue> window_field(std::string_view label,
                                          WindowField field) const override {
    auto found = windows_.find(label);
    if (found == windows_.end() || !found->second->hwnd) return std::nullopt;
    const Window& window = *found->second;
    return read_field(window.hwnd, window.fullscreen, window.windowed_style, field);
  }

  std::vector<Monitor> monitors() const override { return read_monitors(); }

  std::optional<PhysicalPosition> cursor_position() const override { return read_cursor(); }

  bool toggle_maximize(std::string_view label) override {
    auto found = windows_.find(label);
    if (found == windows_.end() || !found->second->hwnd) return false;
    HWND hwnd = found->second->hwnd;
    ::ShowWindow(hwnd, ::IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
    return true;
  }

  // The engine opens its developer tools in a window of their own and has no call to close
  // them: the toggle opens them, or brings them forward.
  bool toggle_devtools(std::string_view label) override {
    auto found = windows_.find(label);
    if (found == windows_.end() || !found->second->view) return false;
    Com<ICoreWebView2Settings> settings;
    BOOL enabled = FALSE;
    if (FAILED(found->second->view->get_Settings(settings.put())) || !settings ||
        FAILED(settings->get_AreDevToolsEnabled(&enabled)) || !enabled) {
      return false;
    }
    return SUCCEEDED(found->second->view->OpenDevToolsWindow());
  }

  void run_loop() override {
    if (windows_.empty()) return;
    // The windows appear once their first pages are on the way: their views never show
    // anything but a page or the engine's own progress.
    running_ = true;
    for (auto& [label, window] : windows_) present(*window);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (menus_->translate(msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }

 private:
  static constexpr const wchar_t* kMessageClass = L"TovraDesktopMessages";

  static std::string runtime_failed_text(HRESULT hr) {
    return "the Microsoft Edge WebView2 Runtime failed to start (" + hresult_text(hr) + ")";
  }

  Status register_classes() {
    WNDCLASSEXW window{};
    window.cbSize = sizeof window;
    window.lpfnWndProc = &WebView2Runtime::window_proc;
    window.hInstance = ::GetModuleHandleW(nullptr);
    window.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // None: WM_ERASEBKGND paints the theme's colour (theme_background.h).
    window.hbrBackground = nullptr;
    window.lpszClassName = kWindowClass;
    WNDCLASSEXW messages{};
    messages.cbSize = sizeof messages;
    messages.lpfnWndProc = &WebView2Runtime::message_proc;
    messages.hInstance = window.hInstance;
    messages.lpszClassName = kMessageClass;
    // A second runtime in the same process (the tests) finds the classes already there.
    for (const WNDCLASSEXW* cls : {&window, &messages}) {
      if (!::RegisterClassExW(cls) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return fail("the window class could not be registered");
      }
    }
    return {};
  }

  static void present(Window& window) {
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

  static void set_icons(Window& window, const Image& image) {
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
  static void place(Window& window) {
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
  static void run_editing_command(Window& window, std::string_view command) {
    if (!window.view) return;
    if (window.controller)
      window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    run_edit_command(*window.view.get(), command);
  }

  static void enter_fullscreen(Window& window) {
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
  static void show_view(Window& window, bool visible) {
    if (window.controller) window.controller->put_IsVisible(visible ? TRUE : FALSE);
  }

  static void resize_view(Window& window) {
    if (!window.controller) return;
    RECT client{};
    ::GetClientRect(window.hwnd, &client);
    window.controller->put_Bounds(client);
  }

  Status attach_view(Window& window) {
    bool done = false;
    HRESULT result = E_FAIL;
    auto handler = ControllerCompleted::make([&](HRESULT hr, ICoreWebView2Controller* made) {
      result = hr;
      if (SUCCEEDED(hr) && made) window.controller = Com<ICoreWebView2Controller>::share(made);
      done = true;
      return S_OK;
    });
    if (HRESULT hr = environment_->CreateCoreWebView2Controller(window.hwnd, handler.get());
        FAILED(hr)) {
      return fail(runtime_failed_text(hr));
    }
    pump_until([&] { return done; });
    if (FAILED(result) || !window.controller) return fail(runtime_failed_text(result));
    return set_up_view(window);
  }

  // The view of the window's new controller: its settings, scripts and event handlers.
  Status set_up_view(Window& window) {
    window.environment = environments_;
    window.controller->get_CoreWebView2(window.view.put());
    if (!window.view) return fail(runtime_failed_text(E_NOINTERFACE));
    // The theme's colour until the first page has loaded (on_navigation_completed).
    window.themed_view = theme_ == Theme::Dark;
    if (window.themed_view) set_view_background(*window.controller.get(), theme_);

    Com<ICoreWebView2Settings> settings;
    if (SUCCEEDED(window.view->get_Settings(settings.put())) && settings) {
      const WindowConfig& cfg = *window.config;
      settings->put_IsZoomControlEnabled(cfg.zoom_hotkeys_enabled ? TRUE : FALSE);
      settings->put_AreDevToolsEnabled(cfg.devtools.value_or(kDevtoolsByDefault) ? TRUE : FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
      settings_for_app_window(*settings.get());
    }

    // The fragment guard first, so its listeners come before any page's; then the bridge's
    // transport, then the page scripts in their order. The engine runs them at the start of
    // every document in the order they were added.
    add_script(window, window.fragment_guard.script());
    add_script(window, kBridgeTransportScript);
    if (window.config->drag_drop_enabled) add_script(window, kDropScript);
    for (const std::string& script : window.scripts) add_script(window, script);

    Window* win = &window;
    EventRegistrationToken token{};
    // Keys go to the engine first: a menu bar's accelerators are looked up here.
    window.controller->add_AcceleratorKeyPressed(
        AcceleratorKeyPressed::make([win](ICoreWebView2Controller*,
                                          ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
          win->runtime->on_accelerator_key(*win, args);
          return S_OK;
        }).get(),
        &token);
    window.view->add_WebMessageReceived(
        WebMessageReceived::make([win](ICoreWebView2*,
                                       ICoreWebView2WebMessageReceivedEventArgs* args) {
          win->runtime->on_web_message(*win, args);
          return S_OK;
        }).get(),
        &token);
    window.view->add_NavigationStarting(
        NavigationStarting::make([win](ICoreWebView2*,
                                       ICoreWebView2NavigationStartingEventArgs* args) {
          win->runtime->on_navigation_starting(*win, args);
          return S_OK;
        }).get(),
        &token);
    window.view->add_SourceChanged(
        SourceChanged::make([win](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs* args) {
          win->runtime->on_source_changed(*win, args);
          return S_OK;
        }).get(),
        &token);
    window.view->add_ContentLoading(
        ContentLoading::make([win](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
          win->runtime->on_content_loading(*win, args);
          return S_OK;
        }).get(),
        &token);
    window.view->add_NavigationCompleted(
        NavigationCompleted::make([win](ICoreWebView2*,
                                        ICoreWebView2NavigationCompletedEventArgs* args) {
          win->runtime->on_navigation_completed(*win, args);
          return S_OK;
        }).get(),
        &token);
    // Runtimes before ICoreWebView2_4 say nothing of downloads; their download then ends
    // as a cancelled navigation, which shows nothing either.
    Com<ICoreWebView2_4> view4;
    if (SUCCEEDED(window.view->QueryInterface(IID_ICoreWebView2_4,
                                              reinterpret_cast<void**>(view4.put()))) &&
        view4) {
      view4->add_DownloadStarting(
          DownloadStarting::make([win](ICoreWebView2*,
                                       ICoreWebView2DownloadStartingEventArgs* args) {
            win->runtime->on_download_starting(*win);
            if (args) win->runtime->decide_download(*win, *args);
            return S_OK;
          }).get(),
          &token);
    }
    permissions_->watch(*window.view.get(), window.hwnd);
    // A page's own request for a new window never opens a second web view.
    window.view->add_NewWindowRequested(
        NewWindowRequested::make([win](ICoreWebView2*,
                                       ICoreWebView2NewWindowRequestedEventArgs* args) {
          args->put_Handled(TRUE);
          win->runtime->on_new_window(*win, *args);
          return S_OK;
        }).get(),
        &token);
    if (!unserved_.empty()) {
      window.view->add_WebResourceRequested(
          WebResourceRequested::make([this](ICoreWebView2*,
                                            ICoreWebView2WebResourceRequestedEventArgs* args) {
            refuse_unserved_request(*environment_.get(), *args, unserved_);
            return S_OK;
          }).get(),
          &token);
      watch_unserved_requests(*window.view.get(), unserved_);
    }
    window.view->add_ProcessFailed(
        ProcessFailed::make([win](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          win->runtime->on_process_failed(*win, args);
          return S_OK;
        }).get(),
        &token);
    return {};
  }

  // The engine applies a script later, and only documents started after that run it:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#addscripttoexecuteondocumentcreated
  void add_script(Window& window, std::string_view script) {
    std::weak_ptr<int> alive = alive_;
    Com<ICoreWebView2> view = window.view;
    auto done = ScriptAdded::make([this, alive, view, label = window.label](HRESULT, LPCWSTR) {
      if (alive.expired()) return S_OK;
      auto found = windows_.find(label);
      if (found == windows_.end() || found->second->view.get() != view.get()) return S_OK;
      Window& win = *found->second;
      if (--win.scripts_pending > 0 || !win.held_load) return S_OK;
      const std::string url = std::move(*win.held_load);
      win.held_load.reset();
      load(win, url, win.source);
      return S_OK;
    });
    if (SUCCEEDED(
            window.view->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), done.get()))) {
      ++window.scripts_pending;
    }
  }

  // The program loads url in the window: a new document, watched until it commits, or a
  // move within the document shown (the sign-in hand-off), announced to the page's fragment
  // guard first. `shown` is what the view shows; empty when it shows no document of its own
  // (a crashed page, a new view), where every load is a new document.
  bool load(Window& window, const std::string& url, std::string_view shown) {
    if (!window.view) return false;
    if (window.scripts_pending > 0) {
      window.held_load = url;
      return true;
    }
    const PageLifecycle::ProgramLoad load = window.life.program_load(url, shown);
    if (load.watch != 0) {
      window.commit_timer.start(window.hwnd, load.watch);
      return SUCCEEDED(window.view->Navigate(wide(load.url).c_str()));
    }
    Com<ICoreWebView2> view = window.view;
    auto then = ScriptDone::make([view, target = wide(load.url)](HRESULT, LPCWSTR) {
      view->Navigate(target.c_str());
      return S_OK;
    });
    return SUCCEEDED(window.view->ExecuteScript(
        wide(window.fragment_guard.announcement(load.url)).c_str(), then.get()));
  }

  // A navigation of the top document, before it is made: refused when it goes to a host the
  // shell answers for itself or brings reserved fragment keys the program did not load; a
  // reload of the failure screen loads the page that failed instead. The page on screen
  // stays until the new document commits: this may still become a download or a 204.
  void on_navigation_starting(Window& window, ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    BOOL redirect = FALSE;
    if (FAILED(args->get_Uri(&uri))) return;
    const std::string url = os::to_utf8(uri ? uri : L"");
    ::CoTaskMemFree(uri);
    args->get_IsRedirected(&redirect);
    const NavigationKind kind = navigation_kind(args);
    // Out of memory: when in doubt, the page does not navigate.
    auto verdict = PageLifecycle::StartVerdict::Refuse;
    try {
      // A dropped file or a mail address never loads here; the latter may open outside.
      if (leaves_window(window, url, Opening::SameWindow)) {
        args->put_Cancel(TRUE);
        return;
      }
      if (!is_unserved_url(url, unserved_)) {
        verdict = window.life.started(NavigationStart{url, kind, redirect != FALSE});
      }
      if (verdict == PageLifecycle::StartVerdict::Allow) window.navigating = url;
    } catch (...) {
      verdict = PageLifecycle::StartVerdict::Refuse;
    }
    if (verdict != PageLifecycle::StartVerdict::Allow) {
      args->put_Cancel(TRUE);
      if (verdict == PageLifecycle::StartVerdict::Retry) {
        ::PostMessageW(window.hwnd, kRetryNow, 0, 0);
      }
      return;
    }
    window.navigating_kind = kind;
  }

  // The page asks for a new window, which never opens (the caller has set Handled): a web
  // link of the web app goes to the system browser instead.
  void on_new_window(Window& window, ICoreWebView2NewWindowRequestedEventArgs& args) noexcept {
    LPWSTR uri = nullptr;
    if (FAILED(args.get_Uri(&uri))) return;
    try {
      const std::string url = os::to_utf8(uri ? uri : L"");
      // The engine tells a target link from window.open by nothing; both are the page's
      // own request for a window.
      leaves_window(window, url, Opening::NewWindowFromScript);
    } catch (...) {
      // Out of memory: nothing opens.
    }
    ::CoTaskMemFree(uri);
  }

  // Whether url is settled outside the view (navigation/outbound.h), handing it to the
  // system's handler when that is where it goes.
  bool leaves_window(Window& window, const std::string& url, Opening opening) {
    const Outbound where = route_outbound(OutboundRequest{url, window.source, opening},
                                          context_.config.pages_location);
    if (where == Outbound::Window) return false;
    if (where == Outbound::System && events_.on_open_outside) {
      events_.on_open_outside(window.label, url);
    }
    return true;
  }

  // A move within the document raises SourceChanged alone. One that brings a reserved
  // fragment key the program did not announce is put back; the page's fragment guard has
  // kept it from the page's listeners already.
  void on_source_changed(Window& window, ICoreWebView2SourceChangedEventArgs* args) {
    BOOL new_document = TRUE;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_IsNewDocument(&new_document)) || FAILED(window.view->get_Source(&uri))) {
      ::CoTaskMemFree(uri);
      return;
    }
    std::string url = os::to_utf8(uri ? uri : L"");
    ::CoTaskMemFree(uri);
    if (new_document) {
      window.source = std::move(url);
      return;
    }
    if (window.life.started(NavigationStart{url, NavigationKind::SameDocument}) ==
        PageLifecycle::StartVerdict::Allow) {
      window.life.committed(NavigationKind::SameDocument);
      window.source = std::move(url);
      return;
    }
    const std::string back =
        "history.replaceState(history.state, \"\", " + Json(window.source).dump() + ");";
    window.view->ExecuteScript(wide(back).c_str(), nullptr);
  }

  // A new document commits: the engine's error page, the failure screen or a page. Only now
  // is the page before it gone.
  void on_content_loading(Window& window, ICoreWebView2ContentLoadingEventArgs* args) {
    BOOL error_page = FALSE;
    if (args) args->get_IsErrorPage(&error_page);
    const bool screen =
        std::exchange(window.screen_coming, false) && window.navigating == kStringPage;
    window.commit_timer.stop(window.hwnd);
    window.life.committed(window.navigating_kind, screen || error_page);
    document_replaced(window);
    window.live_document = true;
  }

  // The view's document went (replaced, or its process ended): replies made for it are
  // dropped, and the shell drops its listeners, menus and pending calls, once per document.
  void document_replaced(Window& window) noexcept {
    ++window.document;
    if (std::exchange(window.live_document, false)) page_gone(window);
  }

  // The shared download policy, with the system's save dialog (downloads_win32.h).
  void decide_download(Window& window, ICoreWebView2DownloadStartingEventArgs& args) noexcept {
    try {
      guard_download(args,
                     DownloadGuard{window.hwnd, window.source, context_.config.pages_location,
                                   [this](std::function<void()> task) { post(std::move(task)); },
                                   save_dialog_});
    } catch (...) {
      args.put_Cancel(TRUE);  // out of memory: no download
    }
  }

  void on_download_starting(Window& window) noexcept {
    window.life.download_started();
    window.commit_timer.stop(window.hwnd);
    window.downloading = true;
  }

  // A top-level navigation ended. One that failed (no connection, a broken one, a gateway
  // error of the web app's host) gets the failure screen and a retry; a cancelled one, a
  // download and any answer of the web app's own show nothing of ours.
  void on_navigation_completed(Window& window, ICoreWebView2NavigationCompletedEventArgs* args) {
    if (std::exchange(window.downloading, false)) return;
    BOOL success = FALSE;
    auto status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_IsSuccess(&success);
    if (success && std::exchange(window.themed_view, false) && window.controller) {
      set_view_background(*window.controller.get(), Theme::Light);
    }
    args->get_WebErrorStatus(&status);
    const int http = http_status(args);
    LoadFailure failure = LoadFailure::Other;
    if (http != 0) {
      if (!window.life.response_fails(window.navigating, http)) return;
      failure = LoadFailure::Unavailable;
    } else if (success) {
      return;
    } else {
      failure = load_failure(status);
    }
    if (window.navigating == kStringPage) return;
    auto screen = window.life.failed(window.navigating, failure);
    if (!screen) return;
    window.commit_timer.stop(window.hwnd);
    show_failure(window, *screen);
  }

  // The failure screen as a string document: it needs no network, adds no origin of ours
  // to the profile, and its about:blank entry tells the web app nothing.
  void show_failure(Window& window, const PageLifecycle::FailureScreen& screen) {
    const std::string html =
        failure_page_html(FailurePage{context_.config.product_name, screen.failed_url,
                                      screen.failure, screen.retry_in, window.icon});
    window.screen_coming = true;
    window.view->NavigateToString(wide(html).c_str());
    ::SetTimer(window.hwnd, kRetryTimerId, static_cast<UINT>(screen.retry_in.count()), nullptr);
    std::fprintf(stderr, "the web page of window \"%s\" could not load; trying again in %lld s\n",
                 window.label.c_str(),
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::seconds>(screen.retry_in).count()));
  }

  // The failure screen's retry is due: its timer, its Retry button or a reload key, or the
  // network coming back.
  void retry_now(Window& window) {
    ::KillTimer(window.hwnd, kRetryTimerId);
    if (auto url = window.life.retry_due()) load(window, *url, {});
  }

  void network_back() {
    for (auto& [label, window] : windows_) {
      if (window->life.showing_failure()) retry_now(*window);
    }
  }

  // The caller is the document the engine names as the message's source, never a value
  // in the page's text.
  void on_web_message(Window& window, ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Files dropped on the view, which only the page's drop script sees (drop_script.js).
    if (auto dropped = dropped_files(*args)) {
      emit(window, window_events::kDragDrop,
           Json{{"paths", std::move(dropped->paths)},
                {"position", {{"x", dropped->x}, {"y", dropped->y}}}});
      return;
    }
    LPWSTR source = nullptr;
    LPWSTR text = nullptr;
    if (FAILED(args->get_Source(&source)) || FAILED(args->TryGetWebMessageAsString(&text))) {
      ::CoTaskMemFree(source);
      ::CoTaskMemFree(text);
      return;
    }
    std::string caller_url = os::to_utf8(source ? source : L"");
    std::string message = os::to_utf8(text ? text : L"");
    ::CoTaskMemFree(source);
    ::CoTaskMemFree(text);
    // A command may show a menu, a dialog or close the window, none of which may run inside
    // the engine's event: it runs from the loop, for the document that sent it only.
    // https://learn.microsoft.com/microsoft-edge/webview2/concepts/threading-model#reentrancy
    post([this, label = window.label, document = window.document,
          caller_url = std::move(caller_url), message = std::move(message)]() mutable {
      auto sender = windows_.find(label);
      if (sender == windows_.end() || sender->second->document != document) return;
      events_.on_message(label, std::move(caller_url), std::move(message),
                         [this, label, document](const std::string& reply) {
                           auto found = windows_.find(label);
                           if (found == windows_.end()) return;
                           Window& target = *found->second;
                           if (target.document != document || !target.view) return;
                           target.view->PostWebMessageAsString(wide(reply).c_str());
                         });
    });
  }

  void on_accelerator_key(Window& window, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    UINT key = 0;
    INT lparam = 0;
    if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)) ||
        FAILED(args->get_KeyEventLParam(&lparam))) {
      return;
    }
    if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
        kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
      return;
    }
    const KeyChord chord = chord_of(key);
    // A menu bar's accelerator: its item acts from the loop, after this event (the engine
    // waits on it). An Edit item whose key the engine edits with itself is left to it.
    if (auto command = menus_->key_command(window.hwnd, chord)) {
      if (!command->edit.empty() && engine_edits_with(chord, command->edit)) return;
      args->put_Handled(TRUE);
      ::PostMessageW(window.hwnd, WM_COMMAND, MAKEWPARAM(command->id, 1), 0);
      return;
    }
    if (!unwanted_browser_key(chord)) return;
    // The page still gets the key where the runtime can keep only the browser from it.
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2acceleratorkeypressedeventargs2
    Com<ICoreWebView2AcceleratorKeyPressedEventArgs2> args2;
    if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2AcceleratorKeyPressedEventArgs2,
                                       reinterpret_cast<void**>(args2.put()))) &&
        args2) {
      args2->put_IsBrowserAcceleratorKeyEnabled(FALSE);
    } else {
      args->put_Handled(TRUE);
    }
  }

  // The navigation the shell asked for has not committed in time: the engine may have
  // dropped it, which would leave the window white for good, so it is asked for once more.
  static void commit_overdue(Window& window) {
    auto url = window.life.commit_overdue(window.commit_timer.expired(window.hwnd));
    if (!url || !window.view) return;
    std::fprintf(stderr, "the web page of window \"%s\" did not load in %d s; loading it again\n",
                 window.label.c_str(), static_cast<int>(PageWatch::kCommitTimeout.count()));
    window.life.reload_current(*url);
    window.view->Navigate(wide(*url).c_str());
  }

  // A page process that ended takes the page with it; the page loads again, once (not when
  // it ended moments ago as well, which would only repeat). It loads as the program last
  // loaded it, not the address shown, which may carry a hand-off's values. A page that stops
  // answering is the user's to decide about; an engine that went is made anew. What takes
  // time or asks runs from the window's loop, after this handler.
  void on_process_failed(Window& window, ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return;
    ProcessFault fault = ProcessFault::Crashed;
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        fault = ProcessFault::Crashed;
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        fault = ProcessFault::Unresponsive;
        break;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        fault = ProcessFault::EngineGone;
        break;
      default:
        return;  // a frame's, the GPU's or a utility process: the page goes on
    }
    const ProcessAction action = window.life.process_fault(fault, PageWatch::Clock::now());
    if (action == ProcessAction::AskUser) {
      if (!window.asking) window.asking = ::PostMessageW(window.hwnd, kAskUnresponsive, 0, 0);
      return;
    }
    // The page and its listeners are gone.
    document_replaced(window);
    switch (action) {
      case ProcessAction::Reload:
        std::fprintf(stderr, "the web page of window \"%s\" ended; loading it again\n",
                     window.label.c_str());
        load(window, window.life.reload_target(), {});
        break;
      case ProcessAction::StayEmpty:
        std::fprintf(stderr, "the web page of window \"%s\" ended again; it stays empty\n",
                     window.label.c_str());
        break;
      case ProcessAction::Recreate:
        ::PostMessageW(window.hwnd, kRecreateEngine, 0, 0);
        break;
      case ProcessAction::AskUser:
        break;
    }
  }

  void ask_about_unresponsive(Window& window) {
    const UnresponsiveAnswer answer =
        prompt_ ? prompt_(window.hwnd, context_.config.product_name) : UnresponsiveAnswer::Wait;
    window.asking = false;
    if (answer != UnresponsiveAnswer::Reload || !window.view) return;
    window.life.reload_current(window.source);
    window.view->Reload();
  }

  // The browser process went and took the view with it (the Closed state): a new
  // environment, once for all the windows it served, and a new view in this window, which
  // loads its page again. Both arrive through the loop; the window may close meanwhile, so
  // the completions look it up by its label.
  void recreate_engine(Window& window) {
    if (window.controller) window.controller->Close();
    window.controller = Com<ICoreWebView2Controller>();
    window.view = Com<ICoreWebView2>();
    window.source.clear();
    if (window.environment != environments_) {
      recreate_view(window.label);
      return;
    }
    std::weak_ptr<int> alive = alive_;
    auto handler = EnvironmentCompleted::make(
        [this, alive, label = window.label](HRESULT hr, ICoreWebView2Environment* env) {
          if (alive.expired()) return S_OK;
          if (SUCCEEDED(hr) && env) {
            environment_ = Com<ICoreWebView2Environment>::share(env);
            ++environments_;
          }
          recreate_view(label);
          return S_OK;
        });
    if (FAILED(engine_.create_environment(profile_, browser_arguments_, handler.get()))) {
      recreate_view(window.label);
    }
  }

  void recreate_view(const std::string& label) {
    auto found = windows_.find(label);
    if (found == windows_.end() || !found->second->hwnd) return;
    Window& window = *found->second;
    if (window.environment == environments_) {
      std::fprintf(stderr, "the web engine of window \"%s\" could not be made again\n",
                   label.c_str());
      return;
    }
    std::weak_ptr<int> alive = alive_;
    auto handler =
        ControllerCompleted::make([this, alive, label](HRESULT hr, ICoreWebView2Controller* made) {
          if (alive.expired()) return S_OK;
          auto target = windows_.find(label);
          if (target == windows_.end() || !target->second->hwnd) {
            if (made) made->Close();
            return S_OK;
          }
          Window& win = *target->second;
          Status ready = fail(runtime_failed_text(hr));
          if (SUCCEEDED(hr) && made) {
            win.controller = Com<ICoreWebView2Controller>::share(made);
            ready = set_up_view(win);
          }
          if (!ready) {
            std::fprintf(stderr, "the web engine of window \"%s\" could not be made again: %s\n",
                         label.c_str(), ready.error().message.c_str());
            return S_OK;
          }
          resize_view(win);
          std::fprintf(stderr, "the web engine of window \"%s\" ended; it was made anew\n",
                       label.c_str());
          load(win, win.life.reload_target(), {});
          return S_OK;
        });
    if (HRESULT hr = environment_->CreateCoreWebView2Controller(window.hwnd, handler.get());
        FAILED(hr)) {
      std::fprintf(stderr, "the web engine of window \"%s\" could not be made again: %s\n",
                   label.c_str(), runtime_failed_text(hr).c_str());
    }
  }

  void page_gone(const Window& window) noexcept {
    try {
      if (events_.on_page_gone) events_.on_page_gone(window.label);
    } catch (...) {
    }
  }

  void emit(const Window& window, std::string_view event, Json payload) noexcept {
    try {
      if (events_.on_window_event) events_.on_window_event(window.label, event, std::move(payload));
    } catch (...) {
      // Out of memory: the pages miss this one event.
    }
  }

  void report_geometry(Window& window) {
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

  // The user's apps theme changed (Settings broadcasts "ImmersiveColorSet").
  void theme_maybe_changed() {
    const Theme theme = desktop_theme();
    if (theme == theme_) return;
    theme_ = theme;
    for (const auto& [label, window] : windows_) {
      emit(*window, window_events::kThemeChanged, theme == Theme::Dark ? "dark" : "light");
    }
  }

  bool close_requested(Window& window) {
    try {
      return !events_.on_close_requested || events_.on_close_requested(window.label);
    } catch (...) {
      return true;
    }
  }

  void files_dropped(Window& window, HDROP drop) {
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

  void window_closed(Window& window) {
    std::string label = window.label;
    if (window.controller) window.controller->Close();
    windows_.erase(label);
    events_.on_window_closed(label);
    if (windows_.empty()) ::PostQuitMessage(0);
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      // Known before CreateWindowExW returns: the first WM_SIZE and WM_MOVE come before.
      static_cast<Window*>(create->lpCreateParams)->hwnd = hwnd;
    }
    auto* window = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
    switch (msg) {
      case WM_COMMAND:
        if (window->runtime->menus_->command(hwnd, wparam)) return 0;
        return ::DefWindowProcW(hwnd, msg, wparam, lparam);
      case WM_SIZE:
        resize_view(*window);
        show_view(*window, wparam != SIZE_MINIMIZED);
        if (wparam != SIZE_MINIMIZED) window->runtime->report_geometry(*window);
        return 0;
      case WM_MOVE:
        if (window->controller) window->controller->NotifyParentWindowPositionChanged();
        window->runtime->report_geometry(*window);
        return 0;
      case WM_SETFOCUS:
        // The window's focus is the view's: after start, a click on the frame, Alt+Tab.
        // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller#movefocus
        if (window->controller) {
          window->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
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
      case WM_ERASEBKGND:
        return erase_in_theme(hwnd, reinterpret_cast<HDC>(wparam), window->runtime->theme_);
      case WM_SETTINGCHANGE:
        if (lparam &&
            std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet") {
          window->runtime->theme_maybe_changed();
        }
        return ::DefWindowProcW(hwnd, msg, wparam, lparam);
      case WM_DROPFILES:
        window->runtime->files_dropped(*window, reinterpret_cast<HDROP>(wparam));
        return 0;
      case WM_TIMER:
        if (wparam != CommitTimer::kId && wparam != kRetryTimerId) {
          return ::DefWindowProcW(hwnd, msg, wparam, lparam);
        }
        try {
          if (wparam == CommitTimer::kId) {
            commit_overdue(*window);
          } else {
            window->runtime->retry_now(*window);
          }
        } catch (...) {
          // Out of memory copying the address: the window stays as it is.
        }
        return 0;
      case kRetryNow:
      case kAskUnresponsive:
      case kRecreateEngine:
        try {
          if (msg == kRetryNow) window->runtime->retry_now(*window);
          if (msg == kAskUnresponsive) window->runtime->ask_about_unresponsive(*window);
          if (msg == kRecreateEngine) window->runtime->recreate_engine(*window);
        } catch (...) {
          // Out of memory: the window stays as it is.
        }
        return 0;
      case WM_GETMINMAXINFO: {
        const WindowConfig& cfg = *window->config;
        const UINT dpi = ::GetDpiForWindow(hwnd);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        // The configured smallest size, less what the monitor could not hold (place).
        RECT frame{0, 0, scaled(std::min(cfg.min_width.value_or(0), window->min_width), dpi),
                   scaled(std::min(cfg.min_height.value_or(0), window->min_height), dpi)};
        ::AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)),
                                   FALSE,
                                   static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
        if (cfg.min_width) info->ptMinTrackSize.x = frame.right - frame.left;
        if (cfg.min_height) info->ptMinTrackSize.y = frame.bottom - frame.top;
        return 0;
      }
      case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        const PhysicalSize size = client_size(hwnd);
        window->runtime->emit(
            *window, window_events::kScaleChanged,
            Json{{"scaleFactor", HIWORD(wparam) / static_cast<double>(kDefaultDpi)},
                 {"size", {{"width", size.width}, {"height", size.height}}}});
        return 0;
      }
      case WM_CLOSE:
        // A page that listens for the request answers for itself, later.
        if (!window->config->closable || !window->runtime->close_requested(*window)) return 0;
        ::DestroyWindow(hwnd);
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

  static LRESULT CALLBACK message_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (msg == kRunPosted || msg == kNetworkBack) {
      auto* self = reinterpret_cast<WebView2Runtime*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (!self) return 0;
      if (msg == kRunPosted) self->run_posted();
      try {
        if (msg == kNetworkBack) self->network_back();
      } catch (...) {
        // Out of memory: the failure screens retry on their timers.
      }
      return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  void run_posted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(posted_mutex_);
      tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
  }

  const AppContext& context_;
  RuntimeEvents events_;
  Engine engine_;
  UnresponsivePrompt prompt_;
  SaveDialog save_dialog_;
  os::ComApartment apartment_;
  DWORD ui_thread_ = ::GetCurrentThreadId();
  std::wstring profile_;
  std::unique_ptr<PermissionRequests> permissions_;
  Com<ICoreWebView2Environment> environment_;
  // Counts the environments made: a view from an older one lost its browser process.
  std::uint64_t environments_ = 0;
  std::optional<NetworkWatch> network_;
  // Completions that outlive the runtime find it gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  HWND messages_ = nullptr;
  std::unique_ptr<Win32Menus> menus_;
  bool running_ = false;
  Theme theme_ = desktop_theme();
  const std::vector<std::string> unserved_ = unserved_hosts(context_);
  const std::wstring browser_arguments_ = unserved_host_rules(unserved_);
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace

std::string missing_runtime_text(std::string_view product_name) {
  const std::string name(product_name.empty() ? "This program" : product_name);
  return "The Microsoft Edge WebView2 Runtime is not installed. " + name +
         " needs it to show its window: install the Evergreen WebView2 Runtime from "
         "https://go.microsoft.com/fwlink/p/?LinkId=2124703 and start " +
         name + " again.";
}

Result<std::unique_ptr<Runtime>> create_runtime(const AppContext& context, RuntimeEvents events,
                                                Engine engine, UnresponsivePrompt prompt,
                                                SaveDialog save_dialog) {
  auto runtime = std::make_unique<WebView2Runtime>(context, std::move(events), std::move(engine),
                                                   std::move(prompt), std::move(save_dialog));
  if (auto started = runtime->start(); !started) return fail(started.error().message);
  return std::unique_ptr<Runtime>(std::move(runtime));
}

}  // namespace tovra::shell::webview2

namespace tovra::shell {

Result<std::unique_ptr<Runtime>> Runtime::create(const AppContext& context, RuntimeEvents events) {
  auto engine = webview2::load_engine();
  if (!engine) {
    return fail(webview2::loader_missing_text(context.config.product_name, engine.error().message));
  }
  return webview2::create_runtime(context, std::move(events), std::move(*engine));
}

}  // namespace tovra::shell
