#include "shell/webview2/runtime_class.h"

namespace tovra::shell::webview2 {
namespace {

// Failure screens whose addresses are remembered; a string document's address may be the same for
// every screen (about:blank) or carry its text (data:).
constexpr std::size_t kScreenAddresses = 8;

std::wstring download_address(ICoreWebView2DownloadStartingEventArgs& args) {
  Com<ICoreWebView2DownloadOperation> operation;
  LPWSTR uri = nullptr;
  if (FAILED(args.get_DownloadOperation(operation.put())) || !operation ||
      FAILED(operation->get_Uri(&uri))) {
    return {};
  }
  std::wstring address(uri ? uri : L"");
  ::CoTaskMemFree(uri);
  return address;
}

// Whether the request for a window comes from the top document, on a person's action. The frame is
// named from ICoreWebView2NewWindowRequestedEventArgs3 on; an older runtime names none, and then
// the top document is taken to ask.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs#get_isuserinitiated
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs3
bool asked_by_top_document_user(ICoreWebView2NewWindowRequestedEventArgs& args) {
  BOOL user = FALSE;
  if (FAILED(args.get_IsUserInitiated(&user)) || !user) return false;
  Com<ICoreWebView2NewWindowRequestedEventArgs3> args3;
  if (FAILED(args.QueryInterface(IID_ICoreWebView2NewWindowRequestedEventArgs3,
                                 reinterpret_cast<void**>(args3.put()))) ||
      !args3) {
    return true;
  }
  Com<ICoreWebView2FrameInfo> frame;
  Com<ICoreWebView2FrameInfo2> frame2;
  COREWEBVIEW2_FRAME_KIND kind = COREWEBVIEW2_FRAME_KIND_UNKNOWN;
  return SUCCEEDED(args3->get_OriginalSourceFrameInfo(frame.put())) && frame &&
         SUCCEEDED(frame->QueryInterface(IID_ICoreWebView2FrameInfo2,
                                         reinterpret_cast<void**>(frame2.put()))) &&
         frame2 && SUCCEEDED(frame2->get_FrameKind(&kind)) &&
         kind == COREWEBVIEW2_FRAME_KIND_MAIN_FRAME;
}

}  // namespace

// The program loads url in the window: a new document, watched until it commits, or a
// move within the document shown (the sign-in hand-off), announced to the page's fragment
// guard first. `shown` is what the view shows; empty when it shows no document of its own
// (a crashed page, a new view), where every load is a new document.
bool WebView2Runtime::load(Window& window, const std::string& url, std::string_view shown) {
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
void WebView2Runtime::on_navigation_starting(Window& window,
                                             ICoreWebView2NavigationStartingEventArgs* args) {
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
    if (!redirect && close_check_started(window, url)) {
      args->put_Cancel(TRUE);
      return;
    }
    // The first navigation after NavigateToString is the failure screen's, whatever address the
    // engine gives it (about:blank or a data: address; one of the network could only be a
    // navigation that came in between): the program's own document, which the lifecycle never
    // sees as a page.
    if (!redirect && window.screen_asked &&
        (url.starts_with("about:") || url.starts_with("data:"))) {
      window.screen_asked = false;
      window.navigation = Window::Navigation{url, kind, true};
      auto& known = window.screen_addresses;
      if (std::find(known.begin(), known.end(), url) == known.end()) {
        if (known.size() == kScreenAddresses) known.erase(known.begin());
        known.push_back(url);
      }
      return;
    }
    // A dropped file or a mail address never loads here; the latter may open outside.
    // A mail address set by a script that no action started (a timer, a loop) opens nothing.
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs#get_isuserinitiated
    BOOL user = FALSE;
    const Activation activation = SUCCEEDED(args->get_IsUserInitiated(&user)) && user
                                      ? Activation::ByPerson
                                      : Activation::ByScript;
    if (leaves_window(window, url, Opening::SameWindow, activation)) {
      args->put_Cancel(TRUE);
      return;
    }
    // Back or Forward into an entry a failure screen left would show the screen with no failure
    // behind it: the page the user is on stays.
    const bool screen_entry =
        kind == NavigationKind::BackForward &&
        std::find(window.screen_addresses.begin(), window.screen_addresses.end(), url) !=
            window.screen_addresses.end();
    if (!screen_entry && !is_unserved_url(url, unserved_)) {
      verdict = window.life.started(NavigationStart{url, kind, redirect != FALSE});
    }
    if (verdict == PageLifecycle::StartVerdict::Allow) {
      if (redirect) {
        window.navigation.url = url;
      } else {
        window.navigation = Window::Navigation{url, kind};
      }
    }
  } catch (...) {
    verdict = PageLifecycle::StartVerdict::Refuse;
  }
  if (verdict != PageLifecycle::StartVerdict::Allow) {
    args->put_Cancel(TRUE);
    if (verdict == PageLifecycle::StartVerdict::Retry) {
      ::PostMessageW(window.hwnd, kRetryNow, 0, 0);
    }
  }
}

// The page asks for a new window, which never opens (the caller has set Handled): a web link of the
// web app goes to the system browser instead, when the top document asked on a person's action. A
// frame's request, or one no action started, opens nothing.
void WebView2Runtime::on_new_window(Window& window,
                                    ICoreWebView2NewWindowRequestedEventArgs& args) noexcept {
  if (!asked_by_top_document_user(args)) return;
  LPWSTR uri = nullptr;
  if (FAILED(args.get_Uri(&uri))) return;
  try {
    const std::string url = os::to_utf8(uri ? uri : L"");
    // The engine tells a target link from window.open by nothing; both are the page's
    // own request for a window.
    leaves_window(window, url, Opening::NewWindowFromScript, Activation::ByPerson);
  } catch (...) {
    // Out of memory: nothing opens.
  }
  ::CoTaskMemFree(uri);
}

// Whether url is settled outside the view (navigation/outbound.h), handing it to the
// system's handler when that is where it goes.
bool WebView2Runtime::leaves_window(Window& window, const std::string& url, Opening opening,
                                    Activation activation) {
  const Outbound where = route_outbound(OutboundRequest{url, window.source, opening, activation},
                                        context_.config.pages_location);
  if (where == Outbound::Window) return false;
  if (where == Outbound::System && events_.on_open_outside) {
    events_.on_open_outside(window.label, url);
  }
  return true;
}

// A move within the document raises SourceChanged alone, and the page lifecycle hears of it.
// One that brings a reserved fragment key the program did not announce is put back; the page's
// fragment guard has kept it from the page's listeners already.
void WebView2Runtime::on_source_changed(Window& window, ICoreWebView2SourceChangedEventArgs* args) {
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
    // Where the user is now: a reload after a crash comes back here.
    window.life.address_changed(url);
    window.source = std::move(url);
    return;
  }
  const std::string back =
      "history.replaceState(history.state, \"\", " + Json(window.source).dump() + ");";
  window.view->ExecuteScript(wide(back).c_str(), nullptr);
}

// A new document commits: the engine's error page, the failure screen or a page. Only now is the
// page before it gone. The error page is what tells a failed load from one that ended with no
// document (a download, a 204, a cancelled one), which looks the same at its end.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2contentloadingeventargs
void WebView2Runtime::on_content_loading(Window& window,
                                         ICoreWebView2ContentLoadingEventArgs* args) {
  // The engine's page after a crash: the page went with its process, and its reload is on the way.
  if (window.navigation.crashed) return;
  BOOL error_page = FALSE;
  if (args) args->get_IsErrorPage(&error_page);
  window.navigation.error_page = error_page != FALSE;
  window.commit_timer.stop(window.hwnd);
  const bool page = !window.navigation.screen && !error_page;
  window.life.committed(window.navigation.kind, !page);
  // SourceChanged named the document's address (after its redirects) before it committed.
  if (page) window.life.address_changed(window.source);
  document_replaced(window);
  window.live_document = true;
}

// The view's document went (replaced, or its process ended): replies made for it are
// dropped, and the shell drops its listeners, menus and pending calls, once per document.
void WebView2Runtime::document_replaced(Window& window) noexcept {
  ++window.document;
  if (std::exchange(window.live_document, false)) page_gone(window);
}

// The shared download policy, with the system's save dialog (downloads_win32.h).
void WebView2Runtime::decide_download(Window& window,
                                      ICoreWebView2DownloadStartingEventArgs& args) noexcept {
  try {
    guard_download(args, DownloadGuard{window.source, context_.config.pages_location,
                                       [this, label = window.label](auto name, auto answer) {
                                         queue_save_question(label, std::move(name),
                                                             std::move(answer));
                                       },
                                       [this, label = window.label](std::wstring words) {
                                         download_ended(label, std::move(words));
                                       }});
  } catch (...) {
    args.put_Cancel(TRUE);  // out of memory: no download
  }
}

// A download names no navigation: it is the navigation's when it has its address (its
// NavigationCompleted may come before or after). One that came with no navigation (a download link,
// a blob) leaves the navigation's state alone.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_4#add_downloadstarting
void WebView2Runtime::on_download_starting(Window& window,
                                           ICoreWebView2DownloadStartingEventArgs& args) noexcept {
  try {
    if (window.navigation.download ||
        os::to_utf8(download_address(args)) != window.navigation.url) {
      return;
    }
  } catch (...) {
    return;
  }
  window.navigation.download = true;
  window.life.download_started();
  window.commit_timer.stop(window.hwnd);
}

// The save dialog runs its own message loop, from the window's loop: one at a time, in order, and
// none for a window that has closed meanwhile (its download is cancelled).
void WebView2Runtime::queue_save_question(const std::string& label, std::wstring name,
                                          std::function<void(std::optional<std::wstring>)> answer) {
  save_questions_.push_back(SaveQuestion{label, std::move(name), std::move(answer)});
  if (!saving_ && save_questions_.size() == 1) post([this] { next_save_question(); });
}

void WebView2Runtime::next_save_question() {
  if (saving_ || save_questions_.empty()) return;
  SaveQuestion question = std::move(save_questions_.front());
  save_questions_.pop_front();
  std::optional<std::wstring> target;
  auto found = windows_.find(question.label);
  if (found != windows_.end() && found->second->hwnd && save_dialog_) {
    saving_ = true;
    try {
      target = save_dialog_(found->second->hwnd, question.name);
    } catch (...) {
    }
    saving_ = false;
  }
  question.answer(std::move(target));
  if (!save_questions_.empty()) post([this] { next_save_question(); });
}

// A download's end is told from the window's loop, after the engine's event; its window may have
// closed meanwhile.
void WebView2Runtime::download_ended(const std::string& label, std::wstring words) {
  post([this, label, words = std::move(words)] {
    if (!notice_) return;
    auto found = windows_.find(label);
    HWND owner = found != windows_.end() ? found->second->hwnd : nullptr;
    notice_(owner, wide(context_.config.product_name), words);
  });
}

// A top-level navigation ended. One that failed (no connection, a broken one, a gateway
// error of the web app's host) gets the failure screen and a retry; a cancelled one, a
// download and any answer of the web app's own show nothing of ours.
void WebView2Runtime::on_navigation_completed(Window& window,
                                              ICoreWebView2NavigationCompletedEventArgs* args) {
  const Window::Navigation& ended = window.navigation;
  if (ended.screen || ended.download || ended.crashed || ended.close_check) return;
  BOOL success = FALSE;
  auto status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  args->get_IsSuccess(&success);
  args->get_WebErrorStatus(&status);
  const int http = http_status(args);
  LoadFailure failure = LoadFailure::Other;
  if (http != 0) {
    if (!window.life.response_fails(ended.url, http)) return;
    failure = LoadFailure::Unavailable;
  } else if (success) {
    return;
  } else {
    // No error page: it ended with no document of its own, as a cancelled load does.
    failure = ended.error_page ? load_failure(status) : LoadFailure::Cancelled;
  }
  auto screen = window.life.failed(ended.url, failure);
  if (!screen) return;
  window.commit_timer.stop(window.hwnd);
  show_failure(window, *screen);
}

// The failure screen as a string document: it needs no network, adds no origin of ours to the
// profile, and its entry (about:blank's origin) tells the web app nothing.
void WebView2Runtime::show_failure(Window& window, const PageLifecycle::FailureScreen& screen) {
  const std::string html =
      failure_page_html(FailurePage{context_.config.product_name, screen.failed_url, screen.failure,
                                    screen.retry_in, window.icon});
  window.screen_asked = SUCCEEDED(window.view->NavigateToString(wide(html).c_str()));
  ::SetTimer(window.hwnd, kRetryTimerId, static_cast<UINT>(screen.retry_in.count()), nullptr);
  std::fprintf(stderr, "the web page of window \"%s\" could not load; trying again in %lld s\n",
               window.label.c_str(),
               static_cast<long long>(
                   std::chrono::duration_cast<std::chrono::seconds>(screen.retry_in).count()));
}

// The failure screen's retry is due: its timer, its Retry button or a reload key, or the
// network coming back.
// One the program starts by itself waits while a page dialog is open or the user chose to stay on
// the page.
void WebView2Runtime::retry_now(Window& window, bool by_user) {
  ::KillTimer(window.hwnd, kRetryTimerId);
  auto url = by_user ? window.life.retry_due() : window.life.retry_by_itself();
  if (url) load(window, *url, {});
}

void WebView2Runtime::network_back() {
  for (auto& [label, window] : windows_) {
    if (window->life.showing_failure()) retry_now(*window, false);
  }
}

// The navigation the shell asked for has not committed in time: the engine may have
// dropped it, which would leave the window white for good, so it is asked for once more.
void WebView2Runtime::commit_overdue(Window& window) {
  auto url = window.life.commit_overdue(window.commit_timer.expired(window.hwnd));
  if (!url || !window.view) return;
  std::fprintf(stderr, "the web page of window \"%s\" did not load in %d s; loading it again\n",
               window.label.c_str(), static_cast<int>(PageWatch::kCommitTimeout.count()));
  window.life.reload_current(*url);
  window.view->Navigate(wide(*url).c_str());
}

}  // namespace tovra::shell::webview2
