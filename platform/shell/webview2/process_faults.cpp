#include "shell/webview2/runtime_class.h"

namespace tovra::shell::webview2 {

// A page process that ended takes the page with it; the page loads again, once (not when
// it ended moments ago as well, which would only repeat). It loads as the program last
// loaded it, not the address shown, which may carry a hand-off's values. A page that stops
// answering is the user's to decide about; an engine that went is made anew. What takes
// time or asks runs from the window's loop, after this handler.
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

void WebView2Runtime::ask_about_unresponsive(Window& window) {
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
void WebView2Runtime::recreate_engine(Window& window) {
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

void WebView2Runtime::recreate_view(const std::string& label) {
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

void WebView2Runtime::page_gone(const Window& window) noexcept {
  try {
    if (events_.on_page_gone) events_.on_page_gone(window.label);
  } catch (...) {
  }
}

}  // namespace tovra::shell::webview2
