#include "shell/webview2/runtime_class.h"

namespace tovra::shell::webview2 {
namespace {

// While the "not responding" question shows, the engine's report is looked for this often; after
// two looks without one (at least 20 s: the engine repeats it about every 15 s while the page
// hangs) the page answers again and the question is taken back.
constexpr UINT kHangTickMs = 10000;
constexpr int kSilentTicks = 2;

}  // namespace

// A page process that ended takes the page with it; the page loads again, once (not when it
// ended moments ago as well, which would only repeat). The engine shows its own error page in a
// new page process first; the documented way back is its Reload, from the window's loop after
// this event (a navigation asked for inside it would race the engine's own). A page that stops
// answering is the user's to decide about; an engine that went is made anew. What takes time or
// asks runs from the window's loop, after this handler.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2processfailedeventargs
void WebView2Runtime::on_process_failed(Window& window, ICoreWebView2ProcessFailedEventArgs* args) {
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
  // A page waiting for the user in its own dialog has not stopped answering.
  if (fault == ProcessFault::Unresponsive && window.life.waits_for_user()) return;
  // One that stopped answering, or went, cannot agree to a close either: the close goes on.
  page_dialog_gone(window);
  const ProcessAction action = window.life.process_fault(fault, PageWatch::Clock::now());
  if (action == ProcessAction::AskUser) {
    window.hang_reported = true;
    if (!window.asking) window.asking = ::PostMessageW(window.hwnd, kAskUnresponsive, 0, 0);
    return;
  }
  // The page and its listeners are gone.
  document_replaced(window);
  if (fault == ProcessFault::Crashed) {
    window.navigation = Window::Navigation{};
    window.navigation.crashed = true;
    window.commit_timer.stop(window.hwnd);
  }
  switch (action) {
    case ProcessAction::Reload:
      std::fprintf(stderr, "the web page of window \"%s\" ended; loading it again\n",
                   window.label.c_str());
      ::PostMessageW(window.hwnd, kReloadCrashed, 0, 0);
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

// The engine reloads the address the view shows, keeping the page's place in its history: the
// page the user was on (the lifecycle follows its moves within the document). Where the view shows
// something else (the failure screen's document, an address the shell turned back), the page is
// loaded anew instead.
void WebView2Runtime::reload_after_crash(Window& window) {
  if (!window.view) return;
  const std::string target = window.life.reload_target();
  if (target == window.source) {
    window.view->Reload();
    return;
  }
  load(window, target, {});
}

// The question runs a message loop of its own, in which anything may happen to the window (the
// tray's Quit closes it): the window is looked up again by its label once it returns.
void WebView2Runtime::ask_about_unresponsive(Window& window) {
  const std::string label = window.label;
  HWND owner = window.hwnd;
  auto open = std::make_shared<OpenPrompt>();
  window.open_prompt = open;
  window.hang_reported = false;
  window.silent_ticks = 0;
  ::SetTimer(owner, kHangTimerId, kHangTickMs, nullptr);
  const UnresponsiveAnswer answer =
      prompt_ ? prompt_(owner, context_.config.product_name, *open) : UnresponsiveAnswer::Wait;
  auto found = windows_.find(label);
  if (found == windows_.end() || found->second->hwnd != owner) return;
  Window& asked = *found->second;
  ::KillTimer(owner, kHangTimerId);
  asked.open_prompt.reset();
  asked.asking = false;
  if (answer != UnresponsiveAnswer::Reload || open->taken_back() || !asked.view) return;
  asked.life.reload_current(asked.source);
  asked.view->Reload();
}

// A look for the engine's report while the question shows.
void WebView2Runtime::hang_tick(Window& window) {
  if (!window.open_prompt) {
    ::KillTimer(window.hwnd, kHangTimerId);
    return;
  }
  if (std::exchange(window.hang_reported, false)) {
    window.silent_ticks = 0;
    return;
  }
  if (++window.silent_ticks < kSilentTicks) return;
  ::KillTimer(window.hwnd, kHangTimerId);
  window.open_prompt->take_back();
}

// The browser process went and took the view with it (the Closed state). The window shows words of
// its own until it has a new view. A new environment is made once for all the windows the old one
// served, after the old browser process has released the profile (BrowserProcessExited; it and
// ProcessFailed come in no fixed order), and whatever fails on the way is tried again, each wait
// twice the last. Completions may come after the window closed, so they look it up by its label.
// https://learn.microsoft.com/microsoft-edge/webview2/concepts/process-related-events
void WebView2Runtime::recreate_engine(Window& window) {
  if (window.controller) window.controller->Close();
  window.controller = Com<ICoreWebView2Controller>();
  window.view = Com<ICoreWebView2>();
  window.source.clear();
  window.lost_view = true;
  ::InvalidateRect(window.hwnd, nullptr, TRUE);
  recover();
}

void WebView2Runtime::recover() {
  ::KillTimer(messages_, kRecoverTimerId);
  bool stale = false;
  for (const auto& [label, window] : windows_) {
    stale = stale || (window->lost_view && window->environment == environments_);
  }
  if (stale) {
    make_environment_again();
    return;
  }
  std::vector<std::string> waiting;
  for (const auto& [label, window] : windows_) {
    if (window->lost_view && !window->view_coming) waiting.push_back(label);
  }
  for (const std::string& label : waiting) recreate_view(label);
}

void WebView2Runtime::make_environment_again() {
  if (environment_coming_) return;
  // The old browser process holds the profile until it has gone: its exit is waited for once, for
  // at most the first delay (BrowserProcessExited calls recover() sooner).
  if (watches_exit_ && exited_environment_ != environments_ && !waited_for_exit_) {
    waited_for_exit_ = true;
    retry_recovery_later();
    return;
  }
  environment_coming_ = true;
  std::weak_ptr<int> alive = alive_;
  auto handler =
      EnvironmentCompleted::make([this, alive](HRESULT hr, ICoreWebView2Environment* env) {
        if (alive.expired()) return S_OK;
        environment_coming_ = false;
        if (FAILED(hr) || !env) {
          std::fprintf(stderr, "the web engine could not be made again: %s\n",
                       runtime_failed_text(hr).c_str());
          retry_recovery_later();
          return S_OK;
        }
        environment_ = Com<ICoreWebView2Environment>::share(env);
        ++environments_;
        waited_for_exit_ = false;
        watch_browser_exit();
        recover();
        return S_OK;
      });
  if (HRESULT hr = engine_.create_environment(profile_, browser_arguments_, handler.get());
      FAILED(hr)) {
    environment_coming_ = false;
    std::fprintf(stderr, "the web engine could not be made again: %s\n",
                 runtime_failed_text(hr).c_str());
    retry_recovery_later();
  }
}

void WebView2Runtime::retry_recovery_later() {
  ::SetTimer(messages_, kRecoverTimerId, static_cast<UINT>(recovery_delay_.count()), nullptr);
  recovery_delay_ = std::min(recovery_delay_ * 2, kLongestRecoveryDelay);
}

// The current environment's browser process has exited: recovery may make a new one.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2environment5
void WebView2Runtime::watch_browser_exit() {
  Com<ICoreWebView2Environment5> environment5;
  watches_exit_ =
      SUCCEEDED(environment_->QueryInterface(IID_ICoreWebView2Environment5,
                                             reinterpret_cast<void**>(environment5.put()))) &&
      environment5;
  if (!watches_exit_) return;
  std::weak_ptr<int> alive = alive_;
  EventRegistrationToken token{};
  environment5->add_BrowserProcessExited(
      BrowserProcessExited::make([this, alive, environment = environments_](
                                     ICoreWebView2Environment*,
                                     ICoreWebView2BrowserProcessExitedEventArgs*) {
        if (alive.expired()) return S_OK;
        exited_environment_ = environment;
        // Recovery makes a new environment, which is no work for inside the engine's event.
        post([this] { recover(); });
        return S_OK;
      }).get(),
      &token);
}

void WebView2Runtime::recreate_view(const std::string& label) {
  auto found = windows_.find(label);
  if (found == windows_.end() || !found->second->hwnd) return;
  Window& window = *found->second;
  std::weak_ptr<int> alive = alive_;
  auto handler =
      ControllerCompleted::make([this, alive, label](HRESULT hr, ICoreWebView2Controller* made) {
        auto target = alive.expired() ? windows_.end() : windows_.find(label);
        if (target == windows_.end() || !target->second->hwnd) {
          if (made) made->Close();
          return S_OK;
        }
        Window& win = *target->second;
        win.view_coming = false;
        Status ready = fail(runtime_failed_text(hr));
        if (SUCCEEDED(hr) && made) {
          win.controller = Com<ICoreWebView2Controller>::share(made);
          ready = set_up_view(win);
        }
        if (!ready) {
          std::fprintf(stderr, "the web engine of window \"%s\" could not be made again: %s\n",
                       label.c_str(), ready.error().message.c_str());
          if (win.controller) win.controller->Close();
          win.controller = Com<ICoreWebView2Controller>();
          win.view = Com<ICoreWebView2>();
          win.environment = 0;
          retry_recovery_later();
          return S_OK;
        }
        win.lost_view = false;
        recovery_delay_ = kFirstRecoveryDelay;
        ::InvalidateRect(win.hwnd, nullptr, TRUE);
        resize_view(win);
        std::fprintf(stderr, "the web engine of window \"%s\" ended; it was made anew\n",
                     label.c_str());
        load(win, win.life.reload_target(), {});
        return S_OK;
      });
  window.view_coming = true;
  announce_view_background(theme_);
  if (HRESULT hr = environment_->CreateCoreWebView2Controller(window.hwnd, handler.get());
      FAILED(hr)) {
    window.view_coming = false;
    std::fprintf(stderr, "the web engine of window \"%s\" could not be made again: %s\n",
                 label.c_str(), runtime_failed_text(hr).c_str());
    retry_recovery_later();
  }
}

void WebView2Runtime::page_gone(const Window& window) const noexcept {
  try {
    if (events_.on_page_gone) events_.on_page_gone(window.label);
  } catch (...) {
  }
}

}  // namespace tovra::shell::webview2
