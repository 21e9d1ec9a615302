/*
 * Translates what WebView2's navigation events report into the page lifecycle's terms. Two of the
 * functions ask the event's arguments for a later interface and settle for a neutral value when
 * the interface or its getter fails; the third maps an error status by a plain switch. They share
 * no state and need no order of calls.
 */
#include "shell/webview2/navigation_reports.h"

#include "shell/webview2/com.h"

namespace tovra::shell::webview2 {

NavigationKind navigation_kind(ICoreWebView2NavigationStartingEventArgs* args) noexcept {
  Com<ICoreWebView2NavigationStartingEventArgs3> later;
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
  // The tests run left to right, so the getter is reached only through a valid pointer.
  if (FAILED(args->QueryInterface(IID_ICoreWebView2NavigationStartingEventArgs3,
                                  reinterpret_cast<void**>(later.put()))) ||
      !later || FAILED(later->get_NavigationKind(&kind))) {
    return NavigationKind::NewDocument;
  }
  switch (kind) {
    case COREWEBVIEW2_NAVIGATION_KIND_RELOAD:
      return NavigationKind::Reload;
    case COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD:
      return NavigationKind::BackForward;
    // A kind not named above counts as a new document, the same answer as with no interface at
    // all.
    default:
      return NavigationKind::NewDocument;
  }
}

LoadFailure load_failure(COREWEBVIEW2_WEB_ERROR_STATUS status) noexcept {
  switch (status) {
    // Replaced by a newer navigation, or cancelled by the app: nothing to show.
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED:
      return LoadFailure::Cancelled;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return LoadFailure::Unreachable;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      return LoadFailure::Interrupted;
    // Statuses not listed, such as the certificate errors, still count as failures, and so would
    // one a newer runtime adds.
    default:
      return LoadFailure::Other;
  }
}

int http_status(ICoreWebView2NavigationCompletedEventArgs* args) noexcept {
  Com<ICoreWebView2NavigationCompletedEventArgs2> later;
  int status = 0;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2,
                                  reinterpret_cast<void**>(later.put()))) ||
      !later || FAILED(later->get_HttpStatusCode(&status))) {
    return 0;
  }
  return status;
}

}  // namespace tovra::shell::webview2
