#include "shell/webview2/runtime_class.h"

namespace tovra::shell::webview2 {
namespace {

constexpr bool kDevtoolsByDefault = TOVRA_SHELL_DEVTOOLS_DEFAULT != 0;

// Runs the thread's message loop until done() holds: the engine answers its asynchronous calls
// through the loop of the thread that made them. The loop may end first (WM_QUIT): the quit is
// posted again for the program's own loop.
template <typename Done>
void pump_until(Done done) {
  MSG msg;
  while (!done()) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
    if (got <= 0) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// What an asynchronous call of the engine answered. Its completion holds it, so an answer that
// comes after its caller gave up (the loop ended) finds it still there.
template <typename Made>
struct Outcome {
  bool done = false;
  // The caller no longer waits: what comes is closed.
  bool abandoned = false;
  HRESULT result = E_FAIL;
  Com<Made> made;
};

constexpr const char* kLoopEnded = "the program ended before its web engine was ready";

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

// The web app's origin, whose gateway errors count as failed loads; none when the pages
// location is no absolute URL.
std::string origin_of(std::string_view location) {
  auto parsed = url::Url::parse(location);
  return parsed ? parsed->origin() : std::string();
}

}  // namespace

WebView2Runtime::~WebView2Runtime() {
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

Status WebView2Runtime::start() {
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
Status WebView2Runtime::make_environment() {
  auto outcome = std::make_shared<Outcome<ICoreWebView2Environment>>();
  auto handler = EnvironmentCompleted::make([outcome](HRESULT hr, ICoreWebView2Environment* env) {
    outcome->result = hr;
    if (SUCCEEDED(hr) && env) outcome->made = Com<ICoreWebView2Environment>::share(env);
    outcome->done = true;
    return S_OK;
  });
  if (HRESULT hr = engine_.create_environment(profile_, browser_arguments_, handler.get());
      FAILED(hr)) {
    return fail(runtime_failed_text(hr));
  }
  pump_until([&outcome] { return outcome->done; });
  if (!outcome->done) return fail(kLoopEnded);
  if (FAILED(outcome->result) || !outcome->made) return fail(runtime_failed_text(outcome->result));
  environment_ = std::move(outcome->made);
  ++environments_;
  watch_browser_exit();
  return {};
}

Status WebView2Runtime::create_window(const WindowPlan& plan) {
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
  set_title_bar_theme(hwnd, theme_);
  window->menu_parts = MenuWindow{cfg.label, hwnd, [win = window.get()](std::string_view command) {
                                    run_editing_command(*win, command);
                                  }};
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

void WebView2Runtime::post(std::function<void()> task) {
  {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(task));
  }
  ::PostMessageW(messages_, kRunPosted, 0, 0);
}

bool WebView2Runtime::load_url(std::string_view label, const std::string& url) {
  auto found = windows_.find(label);
  if (found == windows_.end() || !found->second->view) return false;
  return load(*found->second, url, found->second->source);
}

std::optional<std::string> WebView2Runtime::window_title(std::string_view label) const {
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(found->second->hwnd)) + 1,
                    L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(found->second->hwnd, text.data(), static_cast<int>(text.size()))));
  return os::to_utf8(text);
}

// Into the top document of the view only: a web message never reaches a frame, and one
// that a navigation overtakes is dropped by the engine, never handed to the next document.
// The page API tells events (JSON objects) from replies (strings).
void WebView2Runtime::deliver_event(std::string_view label, const std::string& text) {
  auto found = windows_.find(label);
  if (found == windows_.end() || !found->second->view) return;
  const std::string json = Json{{"event", text}}.dump();
  found->second->view->PostWebMessageAsJson(wide(json).c_str());
}

void WebView2Runtime::close_window(std::string_view label) {
  auto found = windows_.find(label);
  if (found != windows_.end() && found->second->hwnd) ::DestroyWindow(found->second->hwnd);
}

std::vector<std::string> WebView2Runtime::window_labels() const {
  std::vector<std::string> labels;
  labels.reserve(windows_.size());
  for (const auto& item : windows_) labels.push_back(item.first);
  return labels;
}

std::optional<WindowSnapshot> WebView2Runtime::window_snapshot(std::string_view label) const {
  auto found = windows_.find(label);
  if (found == windows_.end() || !found->second->hwnd) return std::nullopt;
  const Window& window = *found->second;
  return read_window(window.hwnd, window.fullscreen, window.windowed_style);
}

std::optional<WindowValue> WebView2Runtime::window_field(std::string_view label,
                                                         WindowField field) const {
  auto found = windows_.find(label);
  if (found == windows_.end() || !found->second->hwnd) return std::nullopt;
  const Window& window = *found->second;
  return read_field(window.hwnd, window.fullscreen, window.windowed_style, field);
}

bool WebView2Runtime::toggle_maximize(std::string_view label) {
  auto found = windows_.find(label);
  if (found == windows_.end() || !found->second->hwnd) return false;
  HWND hwnd = found->second->hwnd;
  ::ShowWindow(hwnd, ::IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
  return true;
}

// The engine opens its developer tools in a window of their own and has no call to close
// them: the toggle opens them, or brings them forward.
bool WebView2Runtime::toggle_devtools(std::string_view label) {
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

void WebView2Runtime::run_loop() {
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

Status WebView2Runtime::register_classes() {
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

Status WebView2Runtime::attach_view(Window& window) {
  auto outcome = std::make_shared<Outcome<ICoreWebView2Controller>>();
  auto handler = ControllerCompleted::make([outcome](HRESULT hr, ICoreWebView2Controller* made) {
    outcome->result = hr;
    outcome->done = true;
    if (outcome->abandoned) {
      if (made) made->Close();
    } else if (SUCCEEDED(hr) && made) {
      outcome->made = Com<ICoreWebView2Controller>::share(made);
    }
    return S_OK;
  });
  announce_view_background(theme_);
  if (HRESULT hr = environment_->CreateCoreWebView2Controller(window.hwnd, handler.get());
      FAILED(hr)) {
    return fail(runtime_failed_text(hr));
  }
  pump_until([&outcome] { return outcome->done; });
  if (!outcome->done) {
    outcome->abandoned = true;
    return fail(kLoopEnded);
  }
  if (FAILED(outcome->result) || !outcome->made) return fail(runtime_failed_text(outcome->result));
  window.controller = std::move(outcome->made);
  return set_up_view(window);
}

// The view of the window's new controller: its settings, scripts and event handlers.
Status WebView2Runtime::set_up_view(Window& window) {
  window.environment = environments_;
  window.controller->get_CoreWebView2(window.view.put());
  if (!window.view) return fail(runtime_failed_text(E_NOINTERFACE));
  // The engine's own white needs nothing; a dark theme's colour was in the environment already
  // when the view was made, and is set here too for runtimes that do not read it.
  if (theme_ == Theme::Dark) set_view_background(*window.controller.get(), theme_);

  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(window.view->get_Settings(settings.put())) && settings) {
    const WindowConfig& cfg = *window.config;
    settings->put_IsZoomControlEnabled(cfg.zoom_hotkeys_enabled ? TRUE : FALSE);
    settings->put_AreDevToolsEnabled(cfg.devtools.value_or(kDevtoolsByDefault) ? TRUE : FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings_for_app_window(*settings.get());
    watch_page_dialogs(window, *settings.get());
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
  window.controller->add_MoveFocusRequested(
      MoveFocusRequested::make([win](ICoreWebView2Controller*,
                                     ICoreWebView2MoveFocusRequestedEventArgs* args) {
        on_move_focus_requested(*win, args);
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
        on_source_changed(*win, args);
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
        DownloadStarting::make([win](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          if (!args) return S_OK;
          on_download_starting(*win, *args);
          win->runtime->decide_download(*win, *args);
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
void WebView2Runtime::add_script(Window& window, std::string_view script) {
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

// The caller is the document the engine names as the message's source, never a value
// in the page's text.
void WebView2Runtime::on_web_message(Window& window,
                                     ICoreWebView2WebMessageReceivedEventArgs* args) {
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
  post([this, label = window.label, document = window.document, caller_url = std::move(caller_url),
        message = std::move(message)]() mutable {
    auto sender = windows_.find(label);
    if (sender == windows_.end() || sender->second->document != document) return;
    events_.on_message(label, std::move(caller_url), std::move(message),
                       [this, label, document](const IpcReply& reply) {
                         auto found = windows_.find(label);
                         if (found == windows_.end()) return;
                         Window& target = *found->second;
                         if (target.document != document || !target.view) return;
                         target.view->PostWebMessageAsString(wide(reply.text).c_str());
                       });
  });
}

void WebView2Runtime::emit(const Window& window, std::string_view event,
                           Json payload) const noexcept {
  try {
    if (events_.on_window_event) events_.on_window_event(window.label, event, std::move(payload));
  } catch (...) {
    // Out of memory: the pages miss this one event.
  }
}

void WebView2Runtime::run_posted() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(posted_mutex_);
    tasks.swap(posted_);
  }
  for (auto& task : tasks) task();
}

std::string missing_runtime_text(std::string_view product_name) {
  const std::string name(product_name.empty() ? "This program" : product_name);
  return "The Microsoft Edge WebView2 Runtime is not installed. " + name +
         " needs it to show its window: install the Evergreen WebView2 Runtime "
         "from "
         "https://go.microsoft.com/fwlink/p/?LinkId=2124703 and start " +
         name + " again.";
}

Result<std::unique_ptr<Runtime>> create_runtime(const AppContext& context, RuntimeEvents events,
                                                Engine engine, UnresponsivePrompt prompt,
                                                SaveDialog save_dialog, DownloadNotice notice,
                                                PageDialogPrompt page_dialog) {
  auto runtime = std::make_unique<WebView2Runtime>(context, std::move(events), std::move(engine),
                                                   std::move(prompt), std::move(save_dialog),
                                                   std::move(notice), std::move(page_dialog));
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
