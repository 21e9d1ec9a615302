#pragma once

// An engine double: our own implementation of the WebView2 interfaces the backend uses,
// which records what the backend asks of it and raises the engine's events in the orders
// the documentation gives. Its asynchronous calls and the events they cause come later,
// through the calling thread's message loop, as the engine's do; a test runs them with pump().

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "download_double.h"
#include "page_dialog_double.h"
#include "shell/webview2/com.h"
#include "shell/webview2/engine.h"
#include "view_window_double.h"
#include "webview2_stubs.h"

namespace tovra::shell::webview2::testing {

class SettingsDouble final : public ICoreWebView2Settings6Stub {
 public:
  std::map<std::string, BOOL> values;
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return set("zoom", v); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return set("devtools", v); }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* v) override {
    *v = values["devtools"];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return set("status_bar", v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override {
    return set("web_message", v);
  }
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2settings6
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL v) override {
    return set("swipe", v);
  }
  // TRUE unless set: the engine shows its own boxes, and raises ScriptDialogOpening only when
  // they are off:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2settings#put_aredefaultscriptdialogsenabled
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override {
    return set("default_dialogs", v);
  }
  bool default_dialogs() const {
    auto found = values.find("default_dialogs");
    return found == values.end() || found->second;
  }

 private:
  HRESULT set(const std::string& name, BOOL value) {
    values[name] = value;
    return S_OK;
  }
};

// A text handed out as the engine does: the caller frees it with CoTaskMemFree.
inline HRESULT copy_text(const std::wstring& text, LPWSTR* out) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

class MessageArgs final : public ICoreWebView2WebMessageReceivedEventArgsStub {
 public:
  MessageArgs(std::wstring source, std::wstring text)
      : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return copy_text(source_, out); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    return copy_text(text_, out);
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

// Who started a page's navigation: a person's click or key, or a script on its own (a timer);
// IsUserInitiated tells them apart:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs#get_isuserinitiated
enum class Started { ByPerson, ByScript };

class NavigationArgs final : public ICoreWebView2NavigationStartingEventArgs3Stub {
 public:
  NavigationArgs(std::wstring uri, bool redirect, COREWEBVIEW2_NAVIGATION_KIND kind,
                 Started started = Started::ByScript)
      : uri_(std::move(uri)), redirect_(redirect), kind_(kind), started_(started) {}
  BOOL cancelled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_text(uri_, out); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
    *out = redirect_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancelled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationKind(COREWEBVIEW2_NAVIGATION_KIND* out) override {
    *out = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = started_ == Started::ByPerson ? TRUE : FALSE;
    return S_OK;
  }

 private:
  std::wstring uri_;
  bool redirect_;
  COREWEBVIEW2_NAVIGATION_KIND kind_;
  Started started_;
};

class ProcessFailedArgs final : public ICoreWebView2ProcessFailedEventArgsStub {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    *out = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class CompletedArgs final : public ICoreWebView2NavigationCompletedEventArgs2Stub {
 public:
  CompletedArgs(COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status)
      : status_(status), http_status_(http_status) {}
  // IsSuccess is FALSE for an error page and for an HTTP error answer:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationcompletedeventargs
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
    *out = status_ == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN && http_status_ < 400 ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    *out = status_;
    return S_OK;
  }
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationcompletedeventargs2
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* out) override {
    *out = http_status_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  int http_status_;
};

class SourceArgs final : public ICoreWebView2SourceChangedEventArgsStub {
 public:
  explicit SourceArgs(bool new_document) : new_document_(new_document) {}
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* out) override {
    *out = new_document_ ? TRUE : FALSE;
    return S_OK;
  }

 private:
  bool new_document_;
};

class ContentArgs final : public ICoreWebView2ContentLoadingEventArgsStub {
 public:
  explicit ContentArgs(bool error_page) : error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* out) override {
    *out = error_page_ ? TRUE : FALSE;
    return S_OK;
  }

 private:
  bool error_page_;
};

// A download about to start, held while the app keeps a deferral: the engine goes on with
// the app's Cancel and ResultFilePath only once the deferral completes.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2downloadstartingeventargs
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2deferral

// The engine's events and completions reach the app through the message loop of the thread
// that made the view, never inside the call that caused them:
// https://learn.microsoft.com/microsoft-edge/webview2/concepts/threading-model
inline void post_to_loop(std::function<void()> task) {
  static const UINT kTask = WM_APP + 0x2f0;
  static HWND loop = [] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpszClassName = L"TovraEngineDoubleLoop";
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
      if (msg != kTask) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
      std::unique_ptr<std::function<void()>> run(reinterpret_cast<std::function<void()>*>(lparam));
      (*run)();
      return 0;
    };
    ::RegisterClassExW(&cls);
    return ::CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             cls.hInstance, nullptr);
  }();
  ::PostMessageW(loop, kTask, 0,
                 reinterpret_cast<LPARAM>(new std::function<void()>(std::move(task))));
}

// Runs the next message the loop holds, if any: for a step between two of the engine's.
inline bool pump_one() {
  MSG msg;
  if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
  return true;
}

// Runs what the loop holds now, as the program's loop would between the test's steps.
inline void pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// What the network answers for a top-level navigation of the double.
struct Answer {
  enum Kind { Page, NoAnswer, Error, Download, Redirect } kind = Page;
  COREWEBVIEW2_WEB_ERROR_STATUS error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  int http_status = 200;
  // Where a Redirect sends the navigation.
  std::wstring location;

  static Answer page(int http_status) {
    Answer answer;
    answer.http_status = http_status;
    return answer;
  }
  static Answer of(Kind kind) {
    Answer answer;
    answer.kind = kind;
    return answer;
  }
  static Answer failure(COREWEBVIEW2_WEB_ERROR_STATUS error) {
    Answer answer = of(Error);
    answer.error = error;
    return answer;
  }
  static Answer redirect(std::wstring location) {
    Answer answer = of(Redirect);
    answer.location = std::move(location);
    return answer;
  }
};

class ResponseDouble final : public ICoreWebView2WebResourceResponseStub {
 public:
  explicit ResponseDouble(int status) : status_(status) {}
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override {
    *out = status_;
    return S_OK;
  }

 private:
  int status_;
};

class RequestDouble final : public ICoreWebView2WebResourceRequestStub {
 public:
  explicit RequestDouble(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_text(uri_, out); }

 private:
  std::wstring uri_;
};

class ResourceArgs final : public ICoreWebView2WebResourceRequestedEventArgsStub {
 public:
  explicit ResourceArgs(std::wstring uri)
      : request_(Com<RequestDouble>::adopt(new RequestDouble(std::move(uri)))) {}
  Com<ICoreWebView2WebResourceResponse> response;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request_->AddRef();
    *out = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    response = Com<ICoreWebView2WebResourceResponse>::share(value);
    return S_OK;
  }

 private:
  Com<RequestDouble> request_;
};

// The engine's filter match: a glob over the whole address, "*" any run, "?" one character.
inline bool glob_matches(std::wstring_view glob, std::wstring_view text) {
  if (glob.empty()) return text.empty();
  if (glob.front() == L'*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob_matches(glob.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty() || (glob.front() != L'?' && glob.front() != text.front())) return false;
  return glob_matches(glob.substr(1), text.substr(1));
}

// The frame a request came from: the top document or one of its frames.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2frameinfo2
class FrameInfoDouble final : public ICoreWebView2FrameInfo2Stub {
 public:
  FrameInfoDouble(std::wstring source, COREWEBVIEW2_FRAME_KIND kind)
      : source_(std::move(source)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return copy_text(source_, out); }
  HRESULT STDMETHODCALLTYPE get_FrameKind(COREWEBVIEW2_FRAME_KIND* out) override {
    *out = kind_;
    return S_OK;
  }

 private:
  std::wstring source_;
  COREWEBVIEW2_FRAME_KIND kind_;
};

// Who asks for the window: whether a person's action started it, and the frame whose
// document asked (an older runtime has no OriginalSourceFrameInfo: no frame).
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs#get_isuserinitiated
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs3
struct WindowRequester {
  bool user_initiated = true;
  // Empty: the view's top document.
  std::wstring frame;
  bool known_frame = true;
};

class NewWindowArgs final : public ICoreWebView2NewWindowRequestedEventArgs3Stub {
 public:
  NewWindowArgs(std::wstring uri, std::wstring top, WindowRequester requester)
      : uri_(std::move(uri)), top_(std::move(top)), requester_(std::move(requester)) {}
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_text(uri_, out); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = requester_.user_initiated ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** out) override {
    if (!requester_.known_frame) return E_NOINTERFACE;
    *out = requester_.frame.empty()
               ? new FrameInfoDouble(top_, COREWEBVIEW2_FRAME_KIND_MAIN_FRAME)
               : new FrameInfoDouble(requester_.frame, COREWEBVIEW2_FRAME_KIND_IFRAME);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!requester_.known_frame &&
        (IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventArgs3) ||
         IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventArgs2))) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return ICoreWebView2NewWindowRequestedEventArgs3Stub::QueryInterface(iid, out);
  }

 private:
  std::wstring uri_;
  std::wstring top_;
  WindowRequester requester_;
};

// The view's profile, which keeps permission answers of its own for each origin; the app can set
// them, the completion coming through the loop:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2profile4#setpermissionstate
class ProfileDouble final : public ICoreWebView2Profile4Stub {
 public:
  std::map<std::pair<COREWEBVIEW2_PERMISSION_KIND, std::wstring>, COREWEBVIEW2_PERMISSION_STATE>
      states;
  HRESULT STDMETHODCALLTYPE SetPermissionState(
      COREWEBVIEW2_PERMISSION_KIND kind, LPCWSTR origin, COREWEBVIEW2_PERMISSION_STATE state,
      ICoreWebView2SetPermissionStateCompletedHandler* done) override {
    states[{kind, origin}] = state;
    if (done) {
      auto handler = Com<ICoreWebView2SetPermissionStateCompletedHandler>::share(done);
      post_to_loop([handler] { handler->Invoke(S_OK); });
    }
    return S_OK;
  }
};

class ViewDouble final : public ICoreWebView2_22Stub {
 public:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_13#get_profile
  Com<ProfileDouble> profile = Com<ProfileDouble>::adopt(new ProfileDouble);
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** out) override {
    profile->AddRef();
    *out = profile.get();
    return S_OK;
  }
  Com<SettingsDouble> settings = Com<SettingsDouble>::adopt(new SettingsDouble);
  std::vector<std::wstring> scripts;
  // Scripts the engine has applied (their completion has run), and for each document
  // committed, how many of the scripts it ran.
  std::size_t scripts_ready = 0;
  std::vector<std::size_t> document_scripts;
  // DevTools protocol calls: method and parameters.
  std::vector<std::pair<std::wstring, std::wstring>> devtools_calls;
  // The browser process's command line additions (the environment's options).
  std::wstring browser_arguments;
  std::vector<std::wstring> navigations;
  std::vector<DWORD> navigation_threads;
  // Navigations whose NavigationStarting the backend cancelled.
  std::vector<std::wstring> cancelled;
  // The downloads the engine announced, with what the backend made of each.
  std::vector<Com<DownloadArgs>> downloads;
  // Documents the view has committed (real pages, error pages, strings), and the replies
  // posted, each with the document it went to.
  std::size_t documents = 0;
  std::vector<std::pair<std::size_t, std::wstring>> replies;
  // Web messages posted as JSON, each with the document it went to.
  std::vector<std::pair<std::size_t, std::wstring>> json_messages;
  // Pages given as text (NavigateToString) and scripts run in the page (ExecuteScript).
  std::vector<std::wstring> strings;
  std::vector<std::wstring> executed;
  int reloads = 0;
  int devtools_opened = 0;
  // What the view shows: the address its source reports.
  std::wstring source;
  // The address a NavigateToString document reports.
  std::wstring string_address = L"about:blank";
  // The session history's entries (the address, and whether a string document made it).
  struct Entry {
    std::wstring uri;
    bool string_document = false;
  };
  std::vector<Entry> history;
  // A navigation that becomes a download completes before DownloadStarting is raised, as the
  // runtime has been seen to do (the order is not documented):
  // https://github.com/MicrosoftEdge/WebView2Feedback/issues/4417
  bool download_completes_first = false;
  bool closed = false;
  // How many of the view's events are being raised now (handlers run inside).
  int raising = 0;
  // The backend's filters for the WebResourceRequested event.
  struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources;
  };
  std::vector<Filter> resource_filters;
  // Called after each navigation the backend asks for.
  std::function<void(ViewDouble&)> on_navigate;
  // What the network answers for each top-level address; a page by default.
  std::function<Answer(const std::wstring&)> network;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    settings->AddRef();
    *out = settings.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return copy_text(source, out); }
  // Applied asynchronously: a document started before the completion may run without it.
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#addscripttoexecuteondocumentcreated
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    if (closed) return kClosed;
    scripts.emplace_back(script);
    Com<ViewDouble> self = Com<ViewDouble>::share(this);
    auto handler =
        Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(done);
    post_to_loop([self, handler, count = scripts.size()] {
      self->scripts_ready = std::max(self->scripts_ready, count);
      if (handler) handler->Invoke(S_OK, L"script");
    });
    return S_OK;
  }
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#calldevtoolsprotocolmethod
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR method, LPCWSTR parameters,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* done) override {
    if (closed) return kClosed;
    devtools_calls.emplace_back(method, parameters);
    if (done) {
      auto handler = Com<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>::share(done);
      post_to_loop([handler] { handler->Invoke(S_OK, L"{}"); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (closed) return kClosed;
    navigations.emplace_back(uri);
    navigation_threads.push_back(::GetCurrentThreadId());
    // A move to a fragment of the document shown makes no network request, so it raises no
    // NavigationStarting, only SourceChanged:
    // https://learn.microsoft.com/microsoft-edge/webview2/concepts/navigation-events
    if (same_document(uri)) {
      in_page(uri);
    } else {
      post_start(uri, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, nullptr);
    }
    if (on_navigate) on_navigate(*this);
    return S_OK;
  }
  // The string's document has the origin about:blank and needs no network; the address its
  // navigation and its Source report is not documented (string_address):
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#navigatetostring
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (closed) return kClosed;
    strings.emplace_back(html);
    post_start(string_address, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, &kStringAnswer);
    return S_OK;
  }
  // The session history: each new document and each move within one is an entry; Back and
  // Forward go to the entry before or after, a string document's entry too (it shows again
  // without the network), as a navigation of kind BACK_OR_FORWARD:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#goback
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs3
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* out) override {
    *out = current_entry_ > 0 ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoBack() override { return go_to(current_entry_ - 1); }
  HRESULT STDMETHODCALLTYPE GoForward() override { return go_to(current_entry_ + 1); }
  // A reload is a navigation of kind RELOAD to the address shown:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs3
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (closed) return kClosed;
    ++reloads;
    post_start(source, COREWEBVIEW2_NAVIGATION_KIND_RELOAD,
               shows_string() ? &kStringAnswer : nullptr);
    return S_OK;
  }
  // The script runs later in the page; its completion comes through the loop:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#executescript
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    if (closed) return kClosed;
    executed.emplace_back(script);
    if (done) {
      auto handler = Com<ICoreWebView2ExecuteScriptCompletedHandler>::share(done);
      post_to_loop([handler] { handler->Invoke(S_OK, L"null"); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (closed) return kClosed;
    replies.emplace_back(documents, text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (closed) return kClosed;
    json_messages.emplace_back(navigations.size(), json);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    if (closed) return kClosed;
    ++devtools_opened;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken*) override {
    return keep(message_, h);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    return keep(starting_, h);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken*) override {
    return keep(completed_, h);
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* h,
                                              EventRegistrationToken*) override {
    return keep(source_changed_, h);
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* h,
                                               EventRegistrationToken*) override {
    return keep(history_changed_, h);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken*) override {
    return keep(download_, h);
  }
  // Without source kinds a filter sees the documents' requests only:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_22
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    resource_filters.push_back(
        {uri, context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources) override {
    resource_filters.push_back({uri, context, sources});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken*) override {
    return keep(resource_requested_, h);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken*) override {
    return keep(content_loading_, h);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken*) override {
    return keep(new_window_, h);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken*) override {
    return keep(failed_, h);
  }
  // Raised by request_permission (permission_double.h).
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventRegistrationToken*) override {
    return keep(permission_requested, h);
  }
  Com<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* h,
                                                    EventRegistrationToken*) override {
    return keep(dialog_, h);
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(
      ICoreWebView2ContextMenuRequestedEventHandler* h, EventRegistrationToken*) override {
    return keep(menu_, h);
  }

  // --- the page's own dialogs and menu ---

  // The page has a leave-page guard (a beforeunload handler that asks), and the user has acted
  // in it, so that the engine asks.
  bool leave_guard = false;
  // The engine's own boxes shown (titled with the page's address), with their text.
  std::vector<std::wstring> engine_dialogs;
  // What each of the page's dialogs returned to it, in order: OK (or Leave) and a prompt's text.
  struct DialogOutcome {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
    bool accepted;
    std::wstring text;
  };
  std::vector<DialogOutcome> dialog_outcomes;
  // The page calls alert, confirm or prompt (posted, as its script runs).
  void page_opens_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message,
                         const std::wstring& default_text = L"") {
    Com<ViewDouble> self = Com<ViewDouble>::share(this);
    post_to_loop([self, kind, message, default_text] {
      if (!self->closed) self->raise_dialog(kind, message, default_text, nullptr);
    });
  }
  // The user right-clicks in the page, which offers the runtime's items of these names
  // ("-" a separator), raised now: the names of the menu that shows, none when it shows none.
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_11#add_contextmenurequested
  std::vector<std::wstring> user_right_clicks(const std::vector<std::wstring>& offered) {
    auto args = Com<MenuArgs>::adopt(new MenuArgs);
    INT32 command = 50100;
    for (const std::wstring& name : offered) {
      const bool separator = name == L"-";
      args->items->items.push_back(Com<ICoreWebView2ContextMenuItem>::adopt(
          new MenuItemDouble(separator ? L"separator" : name, ++command,
                             separator ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                                       : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND)));
    }
    if (menu_) menu_->Invoke(this, args.get());
    std::vector<std::wstring> shown;
    if (args->handled) return shown;
    for (const auto& item : args->items->items) {
      COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
      item->get_Kind(&kind);
      LPWSTR name = nullptr;
      item->get_Name(&name);
      shown.push_back(kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR ? L"-" : name);
      ::CoTaskMemFree(name);
    }
    return shown;
  }

  // --- what a page, the user or the engine does, each raising the documented events ---

  // NavigationStarting alone, raised now: true when the backend lets the navigation start.
  bool start_navigation(
      const std::wstring& uri, bool redirect = false,
      COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT,
      Started started = Started::ByScript) {
    auto args = Com<NavigationArgs>::adopt(new NavigationArgs(uri, redirect, kind, started));
    if (starting_) starting_->Invoke(this, args.get());
    if (args->cancelled) cancelled.push_back(uri);
    return args->cancelled == FALSE;
  }
  // A navigation finishes, raised now: with success (status UNKNOWN) or the given error.
  void complete_navigation(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    auto args = Com<CompletedArgs>::adopt(new CompletedArgs(status, 0));
    completed_->Invoke(this, args.get());
  }
  // The engine begins showing a new document, raised now: the navigation has committed.
  void load_content() {
    auto args = Com<ContentArgs>::adopt(new ContentArgs(false));
    content_loading_->Invoke(this, args.get());
  }
  // The page's link or script goes to another document (posted, in the documented order):
  // a person's click, unless said otherwise.
  void page_navigates(const std::wstring& uri, Started started = Started::ByPerson) {
    post_start(uri, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, nullptr, kNewEntry, started);
  }
  // The page's script sets location.hash or calls history.pushState: SourceChanged with
  // IsNewDocument FALSE and HistoryChanged, no NavigationStarting.
  void page_moves_within(const std::wstring& uri) { in_page(uri); }
  // A download the page starts with no navigation (a link with the download attribute, a
  // blob it made): DownloadStarting alone, posted.
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_4#add_downloadstarting
  void page_downloads(const std::wstring& uri) {
    Com<ViewDouble> self = Com<ViewDouble>::share(this);
    post_to_loop([self, uri] {
      if (!self->closed) self->raise_download(uri);
    });
  }
  // The user's Alt+Left or Alt+Right, a mouse's Back button, the page's history.back().
  void user_goes_back() { GoBack(); }
  void user_goes_forward() { GoForward(); }
  // F5, Ctrl+R or the page's location.reload(): the engine's own reload.
  void user_reloads() { Reload(); }
  // A page's subresource request of the given context. The status the backend answers it
  // with in the view; 0 when the request goes on to the network (no filter of the backend
  // matches it, or the backend leaves it alone).
  // kNotResolved when the browser's host resolver rules make the host resolve to nothing.
  static constexpr int kNotResolved = -105;
  int request_resource(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                       COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS from =
                           COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) {
    // The event is raised for file, http and https addresses only; a WebSocket's ws: and
    // wss: go on to the network unasked:
    // https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2.webresourcerequested
    if (uri.rfind(L"http", 0) != 0 && uri.rfind(L"file:", 0) != 0) {
      return unresolvable(uri) ? kNotResolved : 0;
    }
    bool asked = false;
    for (const Filter& filter : resource_filters) {
      asked =
          asked ||
          ((filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context) &&
           (filter.sources & from) != 0 && glob_matches(filter.uri, uri));
    }
    int status = 0;
    if (asked && resource_requested_) {
      auto args = Com<ResourceArgs>::adopt(new ResourceArgs(uri));
      resource_requested_->Invoke(this, args.get());
      if (args->response) args->response->get_StatusCode(&status);
    }
    if (status == 0 && unresolvable(uri)) return kNotResolved;
    return status;
  }
  // A web message of the page's with args of the caller's making (objects the page hands
  // over), raised from the loop as the page's messages are:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#add_webmessagereceived
  void post_message(Com<ICoreWebView2WebMessageReceivedEventArgs> args) {
    Com<ViewDouble> self = Com<ViewDouble>::share(this);
    post_to_loop([self, args] {
      if (!self->closed && self->message_) self->message_->Invoke(self.get(), args.get());
    });
  }
  void send_message(const std::wstring& source_url, const std::wstring& text) {
    auto args = Com<MessageArgs>::adopt(new MessageArgs(source_url, text));
    message_->Invoke(this, args.get());
  }
  // A frame of the page runs the page scripts too and posts a web message: posted, with the
  // frame's own document as its Source. (The documentation routes a frame's messages to its
  // ICoreWebView2Frame; the double hands them to the view, the worse case for the host.)
  // https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2frame.webmessagereceived
  // https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2webmessagereceivedeventargs
  void frame_posts(const std::wstring& frame_url, const std::wstring& text) {
    Com<ViewDouble> self = Com<ViewDouble>::share(this);
    post_to_loop([self, frame_url, text] {
      if (!self->closed && self->message_) self->send_message(frame_url, text);
    });
  }
  // The page's window.open(uri) or target link, raised now:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs
  BOOL request_new_window(const std::wstring& uri = L"https://tovra.ai/app/other",
                          WindowRequester requester = {}) {
    auto args = Com<NewWindowArgs>::adopt(new NewWindowArgs(uri, source, std::move(requester)));
    new_window_->Invoke(this, args.get());
    return args->handled;
  }
  // A process fails (posted). When the browser process goes, the view is in the Closed state
  // before the app hears of it, and every call on it fails from then on:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2processfailedeventargs
  // https://learn.microsoft.com/microsoft-edge/webview2/concepts/process-related-events
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    Com<ViewDouble> self = Com<ViewDouble>::share(this);
    post_to_loop([self, kind] {
      if (self->closed) return;
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) self->closed = true;
      auto args = Com<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind));
      ++self->raising;
      if (self->failed_) self->failed_->Invoke(self.get(), args.get());
      --self->raising;
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        post_to_loop([self] { self->show_crash_page(); });
      }
    });
  }
  // The engine's own error page shows in place of a page whose process ended.
  bool shows_error_page() const { return error_page_; }

 private:
  // The browser argument --host-resolver-rules="MAP <host> ~NOTFOUND, ..." fails the lookup
  // of each host it maps:
  // https://learn.microsoft.com/microsoft-edge/webview2/concepts/webview-features-flags
  bool unresolvable(const std::wstring& uri) const {
    const std::size_t scheme = uri.find(L"://");
    if (scheme == std::wstring::npos) return false;
    std::wstring host = uri.substr(scheme + 3);
    host = host.substr(0, host.find_first_of(L"/?#"));
    if (const std::size_t at = host.rfind(L'@'); at != std::wstring::npos) host.erase(0, at + 1);
    host = host.substr(0, host.find(L':'));
    return !host.empty() &&
           browser_arguments.find(L"MAP " + host + L" ~NOTFOUND") != std::wstring::npos &&
           browser_arguments.find(L"--host-resolver-rules=") != std::wstring::npos;
  }

  // Calls on a closed view fail so:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller#close
  static constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  static inline const Answer kStringAnswer = Answer::page(0);

  static std::wstring_view document_of(std::wstring_view uri) {
    return uri.substr(0, std::min(uri.find(L'#'), uri.size()));
  }
  bool shows_string() const {
    return current_entry_ < history.size() && history[current_entry_].string_document;
  }
  bool same_document(std::wstring_view uri) const {
    return !source.empty() && !shows_string() && !error_page_ && uri.find(L'#') != uri.npos &&
           document_of(uri) == document_of(source);
  }

  void in_page(const std::wstring& uri) {
    Com<ViewDouble> self = Com<ViewDouble>::share(this);
    post_to_loop([self, uri] {
      if (self->closed) return;
      self->source = uri;
      self->add_entry({uri, false});
      self->raise_source_changed(false);
      self->raise_history_changed();
    });
  }

  // Each navigation runs its events in the order of the navigation-events page, one posted
  // step at a time; a newer navigation that starts ends an older one still under way with
  // OPERATION_CANCELED, as "navigating away before the original navigation completed" does:
  // https://learn.microsoft.com/microsoft-edge/webview2/concepts/navigation-events
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationcompletedeventargs
  void post_start(const std::wstring& uri, COREWEBVIEW2_NAVIGATION_KIND kind, const Answer* fixed,
                  std::size_t entry = kNewEntry, Started started = Started::ByScript) {
    Com<ViewDouble> self = Com<ViewDouble>::share(this);
    std::optional<Answer> answer;
    if (fixed) answer = *fixed;
    // A page with a leave-page guard is asked first, before NavigationStarting; Leave goes on with
    // the navigation, Stay drops it with no event of the navigation's:
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2scriptdialogopeningeventargs#accept
    // https://github.com/MicrosoftEdge/WebView2Feedback/issues/635
    auto go = [self, uri, kind, answer, entry, started, ready = scripts_ready] {
      if (self->closed) return;
      self->scripts_for_commit_ = ready;
      self->committing_ = {kind, entry, answer && answer->http_status == 0};
      if (!self->start_navigation(uri, false, kind, started)) {
        // A navigation the app cancels completes as cancelled.
        self->raise_completed(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
        return;
      }
      if (self->under_way_)
        self->raise_completed(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
      const std::uint64_t id = ++self->navigation_id_;
      self->under_way_ = true;
      const Answer got = answer ? *answer : self->network ? self->network(uri) : Answer{};
      post_to_loop([self, uri, id, got] { self->respond(uri, id, got); });
    };
    post_to_loop([self, go] {
      if (self->closed) return;
      if (!self->leave_guard || self->documents == 0 || self->error_page_ || self->shows_string()) {
        go();
        return;
      }
      self->raise_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, L"", L"", [go](bool leave) {
        if (leave) go();
      });
    });
  }

  void respond(const std::wstring& uri, std::uint64_t id, const Answer& got) {
    if (closed || id != navigation_id_) return;
    switch (got.kind) {
      case Answer::NoAnswer:
        return;
      case Answer::Redirect: {
        // The server's redirect raises NavigationStarting again, with IsRedirected TRUE, in
        // the same navigation; the app may cancel it there:
        // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs#get_isredirected
        if (!start_navigation(got.location, true, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT)) {
          under_way_ = false;
          raise_completed(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
          return;
        }
        const Answer next = network ? network(got.location) : Answer{};
        Com<ViewDouble> self = Com<ViewDouble>::share(this);
        post_to_loop(
            [self, location = got.location, id, next] { self->respond(location, id, next); });
        return;
      }
      case Answer::Download:
        // The navigation turns into a download: DownloadStarting, and no document. The
        // status its NavigationCompleted carries is not documented; the double reports it
        // as a failure, so a backend that took it for a failed load would show it.
        // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_4#add_downloadstarting
        // https://github.com/MicrosoftEdge/WebView2Feedback/issues/5172
        under_way_ = false;
        if (download_completes_first) {
          raise_completed(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
          raise_download(uri);
        } else {
          raise_download(uri);
          raise_completed(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
        }
        return;
      case Answer::Page:
      case Answer::Error:
        break;
    }
    // Committed: SourceChanged, ContentLoading (IsErrorPage for the engine's own error page),
    // HistoryChanged, then NavigationCompleted.
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2contentloadingeventargs
    source = uri;
    error_page_ = got.kind == Answer::Error;
    if (committing_.kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD) {
      current_entry_ = committing_.entry;
    } else if (committing_.kind != COREWEBVIEW2_NAVIGATION_KIND_RELOAD || history.empty()) {
      add_entry({uri, committing_.string_document});
    }
    ++documents;
    document_scripts.push_back(scripts_for_commit_);
    raise_source_changed(true);
    auto content = Com<ContentArgs>::adopt(new ContentArgs(got.kind == Answer::Error));
    if (content_loading_) content_loading_->Invoke(this, content.get());
    raise_history_changed();
    Com<ViewDouble> self = Com<ViewDouble>::share(this);
    post_to_loop([self, id, got] {
      if (self->closed || id != self->navigation_id_ || !self->under_way_) return;
      self->under_way_ = false;
      self->raise_completed(
          got.kind == Answer::Error ? got.error : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN,
          got.kind == Answer::Error ? 0 : got.http_status);
    });
  }

  // After the page's process ended, a new one is made and navigated to the engine's error page
  // (the Source stays the page's): a navigation of the engine's own, which ends one under way,
  // such as one the app asked for inside ProcessFailed. It commits as an error page and
  // completes as a failure, whose status is not documented.
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2processfailedeventargs
  void show_crash_page() {
    if (closed) return;
    ++navigation_id_;
    if (std::exchange(under_way_, false)) {
      raise_completed(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
    }
    error_page_ = true;
    ++documents;
    auto content = Com<ContentArgs>::adopt(new ContentArgs(true));
    if (content_loading_) content_loading_->Invoke(this, content.get());
    raise_completed(COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, 0);
  }

  void raise_download(const std::wstring& uri) {
    if (!download_) return;
    auto args = Com<DownloadArgs>::adopt(
        new DownloadArgs(uri, L"C:\\Users\\user\\Downloads\\" + last_segment(uri)));
    download_->Invoke(this, args.get());
    args->handler_returned();
    downloads.push_back(args);
  }
  void add_entry(Entry entry) {
    if (!history.empty()) history.resize(current_entry_ + 1);
    history.push_back(std::move(entry));
    current_entry_ = history.size() - 1;
  }
  HRESULT go_to(std::size_t entry) {
    if (closed) return kClosed;
    if (entry >= history.size()) return S_OK;  // nothing there: the call does nothing
    post_start(history[entry].uri, COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD,
               history[entry].string_document ? &kStringAnswer : nullptr, entry);
    return S_OK;
  }

  // The engine's own box when the app left them on; else ScriptDialogOpening, whose answer the
  // page (and then `then`, with whether it was accepted) goes on with from the loop.
  void raise_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message,
                    const std::wstring& default_text, std::function<void(bool)> then) {
    if (settings->default_dialogs() || !dialog_) {
      engine_dialogs.push_back(L"JavaScript - " + source + L": " + message);
      if (then) then(true);
      return;
    }
    Com<ViewDouble> self = Com<ViewDouble>::share(this);
    auto args = Com<ScriptDialogArgs>::adopt(new ScriptDialogArgs(
        kind, source, message, default_text, [self, kind, then](bool accepted, std::wstring text) {
          self->dialog_outcomes.push_back({kind, accepted, std::move(text)});
          if (then) {
            post_to_loop([self, then, accepted] {
              if (!self->closed) then(accepted);
            });
          }
        }));
    ++raising;
    dialog_->Invoke(this, args.get());
    --raising;
    args->handler_returned();
  }

  void raise_source_changed(bool new_document) {
    auto args = Com<SourceArgs>::adopt(new SourceArgs(new_document));
    if (source_changed_) source_changed_->Invoke(this, args.get());
  }
  void raise_history_changed() {
    if (history_changed_) history_changed_->Invoke(this, nullptr);
  }
  void raise_completed(COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status) {
    auto args = Com<CompletedArgs>::adopt(new CompletedArgs(status, http_status));
    if (completed_) completed_->Invoke(this, args.get());
  }

  template <typename Handler>
  static HRESULT keep(Com<Handler>& slot, Handler* handler) {
    slot = Com<Handler>::share(handler);
    return S_OK;
  }
  static constexpr std::size_t kNewEntry = static_cast<std::size_t>(-1);
  // What the navigation under way does to the history when it commits.
  struct Committing {
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    std::size_t entry = kNewEntry;
    bool string_document = false;
  };
  Committing committing_;
  std::size_t current_entry_ = 0;
  std::uint64_t navigation_id_ = 0;
  std::size_t scripts_for_commit_ = 0;
  bool under_way_ = false;
  // The engine's error page shows (a failed load, a crashed page).
  bool error_page_ = false;
  Com<ICoreWebView2WebMessageReceivedEventHandler> message_;
  Com<ICoreWebView2NavigationStartingEventHandler> starting_;
  Com<ICoreWebView2NavigationCompletedEventHandler> completed_;
  Com<ICoreWebView2SourceChangedEventHandler> source_changed_;
  Com<ICoreWebView2HistoryChangedEventHandler> history_changed_;
  Com<ICoreWebView2DownloadStartingEventHandler> download_;
  Com<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  Com<ICoreWebView2WebResourceRequestedEventHandler> resource_requested_;
  Com<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Com<ICoreWebView2ProcessFailedEventHandler> failed_;
  Com<ICoreWebView2ScriptDialogOpeningEventHandler> dialog_;
  Com<ICoreWebView2ContextMenuRequestedEventHandler> menu_;
};

class MoveFocusArgs final : public WithHandled<ICoreWebView2MoveFocusRequestedEventArgsStub> {
 public:
  explicit MoveFocusArgs(COREWEBVIEW2_MOVE_FOCUS_REASON reason) : reason_(reason) {}
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* out) override {
    *out = reason_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_MOVE_FOCUS_REASON reason_;
};

class ControllerDouble final : public ICoreWebView2Controller2Stub {
 public:
  Com<ViewDouble> view = Com<ViewDouble>::adopt(new ViewDouble);
  RECT bounds{};
  bool closed = false;
  // The view's window was still there when the controller closed.
  bool closed_with_window = false;
  std::unique_ptr<ViewWindow> window;
  BOOL visible = TRUE;
  int parent_moves = 0;
  // Keys typed into the view that reached the page (not handled by the host), each with
  // whether the browser may still act on it.
  std::vector<std::pair<UINT, BOOL>> page_keys;

  // False: the runtime predates ICoreWebView2AcceleratorKeyPressedEventArgs2.
  bool key_args_version2 = true;

  void make_window(HWND parent) {
    window = std::make_unique<ViewWindow>(parent, [this](COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key,
                                                         LPARAM lparam) {
      auto args =
          Com<KeyArgs>::adopt(new KeyArgs(kind, key, static_cast<INT>(lparam), key_args_version2));
      if (accelerator_ && !closed) accelerator_->Invoke(this, args.get());
      const bool up = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP ||
                      kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
      if (!args->handled && !up) page_keys.emplace_back(key, args->browser_key_enabled);
    });
  }
  // Where the page's focus is: on no element, its first (MoveFocus NEXT), its last (PREVIOUS), or
  // the one it had (PROGRAMMATIC).
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller#movefocus
  enum class PageFocus { None, First, Last, Kept };
  PageFocus page_focus = PageFocus::None;
  int failed_focus_moves = 0;
  // It fails while the host window is minimised or disabled, where SetFocus does:
  // https://github.com/microsoft/microsoft-ui-xaml/pull/6667
  // https://github.com/MicrosoftEdge/WebView2Feedback/issues/3256
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    HWND root = window && window->hwnd ? ::GetAncestor(window->hwnd, GA_ROOT) : nullptr;
    if (root && (::IsIconic(root) || !::IsWindowEnabled(root))) {
      ++failed_focus_moves;
      return E_INVALIDARG;
    }
    if (window && window->hwnd) ::SetFocus(window->hwnd);
    page_focus = reason == COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT       ? PageFocus::First
                 : reason == COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS ? PageFocus::Last
                                                                     : PageFocus::Kept;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h,
                                                   EventRegistrationToken*) override {
    move_focus_ = Com<ICoreWebView2MoveFocusRequestedEventHandler>::share(h);
    return S_OK;
  }
  // The user tabs on past the page's last element (Shift+Tab: back past its first), raising
  // MoveFocusRequested from the loop. Unhandled, the engine moves the focus to the host's next tab
  // stop window; with the view alone that is the view's own window, and the focus stays at the
  // page's edge on no element:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2movefocusrequestedeventargs
  // https://github.com/microsoft/microsoft-ui-xaml/pull/7083
  void user_tabs_out(bool backwards) {
    Com<ControllerDouble> self = Com<ControllerDouble>::share(this);
    post_to_loop([self, backwards] {
      if (self->closed || !self->window) return;
      self->page_focus = PageFocus::None;
      auto args = Com<MoveFocusArgs>::adopt(
          new MoveFocusArgs(backwards ? COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS
                                      : COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT));
      if (self->move_focus_) self->move_focus_->Invoke(self.get(), args.get());
      if (args->handled) return;
      HWND own = self->window->hwnd;
      if (HWND next = ::GetNextDlgTabItem(::GetParent(own), own, backwards ? TRUE : FALSE)) {
        ::SetFocus(next);
      }
    });
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* h, EventRegistrationToken*) override {
    accelerator_ = Com<ICoreWebView2AcceleratorKeyPressedEventHandler>::share(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    ++parent_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    visible = value;
    if (window && window->hwnd) ::ShowWindow(window->hwnd, value ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  // Each DefaultBackgroundColor set, in order; the engine's own is white:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller2
  std::vector<COREWEBVIEW2_COLOR> backgrounds;
  // The colour it starts with, from WEBVIEW2_DEFAULT_BACKGROUND_COLOR ("AARRGGBB") in the process
  // environment when it was made; empty when unset, the engine's white:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controlleroptions3
  std::wstring initial_background;

  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    backgrounds.push_back(color);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    view->AddRef();
    *out = view.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    bounds = value;
    if (window && window->hwnd) {
      ::MoveWindow(window->hwnd, value.left, value.top, value.right - value.left,
                   value.bottom - value.top, FALSE);
    }
    return S_OK;
  }
  // A closed controller's view raises no more events, and its window goes; the page's
  // beforeunload does not run (no leave-page question):
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller#close
  HRESULT STDMETHODCALLTYPE Close() override {
    if (!closed) closed_with_window = window && window->hwnd && ::IsWindow(window->hwnd);
    closed = true;
    view->closed = true;
    window.reset();
    return S_OK;
  }

 private:
  Com<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_;
  Com<ICoreWebView2MoveFocusRequestedEventHandler> move_focus_;
};

class EnvironmentDouble final : public ICoreWebView2Environment5Stub {
 public:
  // While the browser process that ended still holds the profile, a new environment on it
  // cannot be made; it lets go before BrowserProcessExited is raised:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2environment5#add_browserprocessexited
  bool profile_held = false;
  // So many of the next environments, and of the next controllers, fail to be made.
  int failing_environments = 0;
  int failing_controllers = 0;

  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
      ICoreWebView2BrowserProcessExitedEventHandler* h, EventRegistrationToken*) override {
    exited_.push_back(Com<ICoreWebView2BrowserProcessExitedEventHandler>::share(h));
    return S_OK;
  }
  // The browser process ends: every open view is closed and hears ProcessFailed, and the
  // environment made last raises BrowserProcessExited; the two come in no fixed order:
  // https://learn.microsoft.com/microsoft-edge/webview2/concepts/process-related-events
  void browser_exits(bool exit_reported_first) {
    profile_held = true;
    Com<EnvironmentDouble> self = Com<EnvironmentDouble>::share(this);
    auto exited = [self] {
      self->profile_held = false;
      if (!self->exited_.empty()) self->exited_.back()->Invoke(self.get(), nullptr);
    };
    if (exit_reported_first) post_to_loop(exited);
    for (const auto& controller : controllers) {
      if (!controller->closed) {
        controller->view->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
      }
    }
    // Later: after what the views' handlers post in turn.
    if (!exit_reported_first) post_to_loop([exited] { post_to_loop(exited); });
  }

  std::vector<Com<ControllerDouble>> controllers;
  std::vector<HWND> parents;
  // Given to every view made from here on.
  std::function<void(ViewDouble&)> on_navigate;
  std::function<Answer(const std::wstring&)> network;
  // The environment's AdditionalBrowserArguments.
  std::wstring browser_arguments;

  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
      IStream*, int status, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse** out) override {
    *out = new ResponseDouble(status);
    return S_OK;
  }
  // Completes through the loop, as every asynchronous call of the engine does:
  // https://learn.microsoft.com/microsoft-edge/webview2/concepts/threading-model
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    auto controller = Com<ControllerDouble>::adopt(new ControllerDouble);
    wchar_t background[16] = {};
    if (::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", background, 16) < 16) {
      controller->initial_background = background;
    }
    controller->view->on_navigate = on_navigate;
    controller->view->network = network;
    controller->view->browser_arguments = browser_arguments;
    // The view's window is the host's child from the start:
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2environment#createcorewebview2controller
    controller->make_window(parent);
    controllers.push_back(controller);
    parents.push_back(parent);
    auto handler = Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(done);
    const bool fails = failing_controllers > 0;
    if (fails) --failing_controllers;
    auto complete = [handler, controller, fails] {
      if (fails) controller->Close();
      handler->Invoke(fails ? E_FAIL : S_OK, fails ? nullptr : controller.get());
    };
    if (hold_controllers) {
      held.emplace_back(std::move(complete));
    } else {
      post_to_loop(std::move(complete));
    }
    return S_OK;
  }
  // The completion comes whenever the engine is ready, any number of messages later; a test
  // holds it (hold_controllers) and lets it go with release().
  // https://learn.microsoft.com/microsoft-edge/webview2/concepts/threading-model
  bool hold_controllers = false;
  std::vector<std::function<void()>> held;
  void release() {
    for (auto& complete : held) post_to_loop(std::move(complete));
    held.clear();
  }

 private:
  std::vector<Com<ICoreWebView2BrowserProcessExitedEventHandler>> exited_;
};

// The engine's entry points on the double; profile_folder receives the folder asked for and
// environments counts the environments made.
inline Engine engine_on(const Com<EnvironmentDouble>& environment, std::wstring* profile_folder,
                        int* environments = nullptr) {
  Engine engine;
  engine.available_version = [](std::wstring& version) {
    version = L"double";
    return S_OK;
  };
  engine.create_environment =
      [environment, profile_folder, environments](
          const std::wstring& folder, const std::wstring& arguments,
          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        if (profile_folder) *profile_folder = folder;
        environment->browser_arguments = arguments;
        auto handler = Com<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(done);
        // The profile in use by a browser process that has not gone yet:
        // https://learn.microsoft.com/microsoft-edge/webview2/concepts/process-model
        HRESULT result = S_OK;
        if (environment->profile_held) {
          result = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        } else if (environment->failing_environments > 0) {
          --environment->failing_environments;
          result = E_FAIL;
        }
        if (SUCCEEDED(result) && environments) ++*environments;
        post_to_loop([handler, environment, result] {
          handler->Invoke(result, SUCCEEDED(result) ? environment.get() : nullptr);
        });
        return S_OK;
      };
  return engine;
}

}  // namespace tovra::shell::webview2::testing
