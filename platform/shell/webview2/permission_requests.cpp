/*
 * Each permission event is either settled inside its handler or parked in a queue with a deferral
 * and settled later by a posted task. on_requested does the sorting and answer_waiting drains the
 * queue, putting one question at a time and storing the reply. Both pass their verdict to the
 * engine through carry_out. The queue and the answering_ flag are used without a lock, so handler,
 * posted task and prompt must share one thread. watch must run first, as it registers the handler.
 */
#include "shell/webview2/permission_requests.h"

#include <commctrl.h>

#include <utility>

#include "os/wide_text_win32.h"
#include "shell/webview2/engine_text.h"
#include "shell/webview2/task_dialog.h"

namespace tovra::shell::webview2 {
namespace {

using PermissionRequested = Callback<ICoreWebView2PermissionRequestedEventHandler,
                                     IID_ICoreWebView2PermissionRequestedEventHandler,
                                     ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>;

using PermissionStateSet = Callback<ICoreWebView2SetPermissionStateCompletedHandler,
                                    IID_ICoreWebView2SetPermissionStateCompletedHandler, HRESULT>;

// Both ids lie clear of the system's own button ids, so a cancelled dialog, which reports IDCANCEL
// (2), cannot be mistaken for an answer.
constexpr int kAllow = 100;
constexpr int kDeny = 101;

// The kinds the shell may grant; the engine's others (geolocation, sensors, downloads, file
// access, fonts, MIDI, window management...) are none of them.
std::vector<PermissionKind> kinds_of(COREWEBVIEW2_PERMISSION_KIND kind) {
  // A kind outside these four gives an empty list, which is how the policy learns that the shell
  // has no name for it.
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return {PermissionKind::Microphone};
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return {PermissionKind::Camera};
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return {PermissionKind::Notifications};
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return {PermissionKind::ClipboardRead};
    default:
      return {};
  }
}

// The reverse of kinds_of for single kinds; a kind added to one switch needs its line in the
// other, or the profile and the requests stop agreeing.
COREWEBVIEW2_PERMISSION_KIND engine_kind(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::Microphone:
      return COREWEBVIEW2_PERMISSION_KIND_MICROPHONE;
    case PermissionKind::Camera:
      return COREWEBVIEW2_PERMISSION_KIND_CAMERA;
    case PermissionKind::Notifications:
      return COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS;
    case PermissionKind::ClipboardRead:
      return COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ;
  }
  return COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
}

// Carries out decision. The engine keeps what it is told in its profile, so that the page's
// permissions.query says the same as the shell until the user resets the answers:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs3#put_savesinprofile
void carry_out(ICoreWebView2PermissionRequestedEventArgs& args, bool granted, bool keep) {
  // Where the runtime lacks this interface the query fails, keep has no effect, and the state
  // below is still set.
  Com<ICoreWebView2PermissionRequestedEventArgs3> args3;
  if (SUCCEEDED(args.QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                                    reinterpret_cast<void**>(args3.put()))) &&
      args3) {
    args3->put_SavesInProfile(keep ? TRUE : FALSE);
  }
  args.put_State(granted ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                         : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

}  // namespace

std::optional<PermissionAnswer> ask_permission(HWND owner, std::wstring_view question) noexcept {
  try {
    // A string_view need not end in a null, and both dialogs need one; this copy also has to
    // outlive config, which only points into it.
    const std::wstring headline(question);
    if (TaskDialogIndirectFn show = task_dialog()) {
      const TASKDIALOG_BUTTON buttons[] = {{kAllow, L"Allow"}, {kDeny, L"Don't allow"}};
      TASKDIALOGCONFIG config{};
      config.cbSize = sizeof config;
      config.hwndParent = owner;
      // Cancellation has to be allowed explicitly because there is no Cancel button; it lets Esc
      // and the close box end the dialog with no answer.
      config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW | TDF_ALLOW_DIALOG_CANCELLATION;
      config.pszWindowTitle = headline.c_str();
      config.pszMainInstruction = headline.c_str();
      config.cButtons = 2;
      config.pButtons = buttons;
      // Enter alone never grants anything.
      config.nDefaultButton = kDeny;
      int chosen = IDCANCEL;
      // If the task dialog fails to show, control falls through to the message box, so the user is
      // still asked.
      if (SUCCEEDED(show(&config, &chosen, nullptr, nullptr))) {
        if (chosen == kAllow) return PermissionAnswer::Allow;
        if (chosen == kDeny) return PermissionAnswer::Deny;
        return std::nullopt;
      }
    }
    // A message box has fixed captions, so the text has to say what Yes and No mean. MB_DEFBUTTON2
    // makes No the default, matching the task dialog.
    const std::wstring text = headline + L".\n\nChoose Yes to allow it, or No not to.";
    switch (::MessageBoxW(owner, text.c_str(), headline.c_str(),
                          MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2)) {
      case IDYES:
        return PermissionAnswer::Allow;
      case IDNO:
        return PermissionAnswer::Deny;
      default:
        return std::nullopt;
    }
  } catch (...) {
    return std::nullopt;
  }
}

// store_ is built from setup_, not from the moved-from parameter, so setup_ must stay declared
// before store_ in the class.
PermissionRequests::PermissionRequests(PermissionSetup setup, PermissionPrompt prompt, Post post)
    : setup_(std::move(setup)),
      store_(setup_.store_file),
      prompt_(std::move(prompt)),
      post_(std::move(post)) {}

void PermissionRequests::watch(ICoreWebView2& view, HWND owner) {
  align_profile(view);
  EventRegistrationToken token{};
  // The handler keeps this and owner as plain pointers and handles, so both must stay valid for as
  // long as view can raise the event.
  view.add_PermissionRequested(
      PermissionRequested::make([this, owner](ICoreWebView2* sender,
                                              ICoreWebView2PermissionRequestedEventArgs* args) {
        return on_requested(sender, owner, args);
      }).get(),
      &token);
}

void PermissionRequests::align_profile(ICoreWebView2& view) {
  // Runtimes before ICoreWebView2Profile4 keep no answers of their own to correct.
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2profile4#setpermissionstate
  Com<ICoreWebView2_13> view13;
  Com<ICoreWebView2Profile> profile;
  Com<ICoreWebView2Profile4> profile4;
  if (FAILED(view.QueryInterface(IID_ICoreWebView2_13, reinterpret_cast<void**>(view13.put()))) ||
      !view13 || FAILED(view13->get_Profile(profile.put())) || !profile ||
      FAILED(profile->QueryInterface(IID_ICoreWebView2Profile4,
                                     reinterpret_cast<void**>(profile4.put()))) ||
      !profile4) {
    return;
  }
  auto origin = os::to_wide(web_app_origin(setup_.pages_location));
  if (!origin || origin->empty()) return;
  for (PermissionKind kind : kPermissionKinds) {
    const auto answer = store_.answer(web_app_origin(setup_.pages_location), kind);
    // With no kept answer the state goes back to DEFAULT, which clears an answer the profile still
    // holds after a reset, so the engine raises the request again.
    const COREWEBVIEW2_PERMISSION_STATE state = !answer ? COREWEBVIEW2_PERMISSION_STATE_DEFAULT
                                                : *answer == PermissionAnswer::Allow
                                                    ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                    : COREWEBVIEW2_PERMISSION_STATE_DENY;
    profile4->SetPermissionState(engine_kind(kind), origin->c_str(), state,
                                 PermissionStateSet::make([](HRESULT) { return S_OK; }).get());
  }
}

HRESULT PermissionRequests::on_requested(ICoreWebView2* view, HWND owner,
                                         ICoreWebView2PermissionRequestedEventArgs* args) {
  if (!view || !args) return E_POINTER;
  // Should the getter fail, the kind stays unknown and kinds_of yields an empty list.
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  LPWSTR uri = nullptr;
  args->get_Uri(&uri);
  LPWSTR source = nullptr;
  view->get_Source(&source);
  // The engine names the document that asks (a frame's own address for a frame); the top
  // page is what the view shows.
  Waiting waiting{Com<ICoreWebView2PermissionRequestedEventArgs>::share(args),
                  {},
                  owner,
                  take_utf8_text(source),
                  take_utf8_text(uri),
                  kinds_of(kind)};
  const PermissionRequest request{waiting.top_page, waiting.requester, waiting.kinds};
  const PermissionDecision decision = decide_permission(request, setup_.pages_location, store_);
  if (decision != PermissionDecision::Ask) {
    carry_out(*args, decision == PermissionDecision::Grant,
              permission_origin(request, setup_.pages_location).has_value());
    return S_OK;
  }
  // Without a deferral the engine takes the state as it stands when the handler returns, so there
  // is no time to ask. The request is refused but not kept, leaving the next one free to ask.
  if (FAILED(args->GetDeferral(waiting.deferral.put())) || !waiting.deferral) {
    carry_out(*args, false, false);
    return S_OK;
  }
  waiting_.push_back(std::move(waiting));
  // Two requests arriving before the task runs post it twice; the first run empties the queue and
  // the second finds nothing. During a run no post is needed, as the loop picks up additions.
  if (!answering_) post_([this] { answer_waiting(); });
  return S_OK;
}

void PermissionRequests::answer_waiting() {
  // The question runs a loop of its own, in which more requests may come: they wait their
  // turn behind this one.
  if (answering_) return;
  answering_ = true;
  while (!waiting_.empty()) {
    // Taken off the queue before the prompt opens, since requests arriving during the prompt
    // append to the same deque.
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    const PermissionRequest request{next.top_page, next.requester, next.kinds};
    const auto origin = permission_origin(request, setup_.pages_location);
    // Decided afresh because the store may have changed while this waited: of two queued
    // microphone requests, the answer to the first can settle the second without another question.
    PermissionDecision decision = decide_permission(request, setup_.pages_location, store_);
    if (decision == PermissionDecision::Ask) {
      auto question = os::to_wide(permission_question(setup_.product_name, next.kinds));
      // A question that cannot be converted to wide text counts as unanswered: refused and not
      // kept.
      const auto answer = question ? prompt_(next.owner, *question) : std::nullopt;
      if (answer && origin) {
        // A failed write is ignored here; the present request still gets the user's answer.
        for (PermissionKind kind : next.kinds) (void)store_.remember(*origin, kind, *answer);
      }
      decision =
          answer == PermissionAnswer::Allow ? PermissionDecision::Grant : PermissionDecision::Deny;
      // Closed unanswered: refused this time, asked again next time.
      carry_out(*next.args.get(), decision == PermissionDecision::Grant, answer.has_value());
    } else {
      carry_out(*next.args.get(), decision == PermissionDecision::Grant, origin.has_value());
    }
    // The engine holds the request open until this call, so it must follow carry_out on both
    // branches.
    next.deferral->Complete();
  }
  answering_ = false;
}

}  // namespace tovra::shell::webview2
