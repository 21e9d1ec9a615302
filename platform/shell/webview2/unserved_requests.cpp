#include "shell/webview2/unserved_requests.h"

#include "os/wide_text_win32.h"
#include "shell/navigation/asset_origin.h"
#include "shell/webview2/com.h"

namespace tovra::shell::webview2 {

// Chromium's host resolver rules, passed as a browser argument (WebView2 warns such flags may
// change between runtimes, so the WebResourceRequested refusal stays as well):
// https://learn.microsoft.com/dotnet/api/microsoft.web.webview2.core.corewebview2environmentoptions.additionalbrowserarguments
// "~NOTFOUND" fails the lookup. The trailing-dot form of a
// name is a name of its own to the rules. A load through a proxy is resolved by the proxy,
// not here: WebResourceRequested's refusal still covers http and https there.
std::wstring unserved_host_rules(const std::vector<std::string>& unserved) {
  std::wstring rules;
  for (const std::string& host : unserved) {
    const std::wstring name(host.begin(), host.end());
    for (const std::wstring& form : {name, name + L"."}) {
      if (!rules.empty()) rules += L", ";
      rules += L"MAP " + form + L" ~NOTFOUND";
    }
  }
  return rules.empty() ? rules : L"--host-resolver-rules=\"" + rules + L"\"";
}

void watch_unserved_requests(ICoreWebView2& view, const std::vector<std::string>& unserved) {
  Com<ICoreWebView2_22> sources;
  view.QueryInterface(IID_ICoreWebView2_22, reinterpret_cast<void**>(sources.put()));
  for (const std::string& host : unserved) {
    // The engine's filters are globs over the whole address, without alternation: one that
    // holds the host anywhere also catches its trailing-dot form, a port and a user name.
    const std::wstring filter = L"*" + std::wstring(host.begin(), host.end()) + L"*";
    if (sources) {
      // Without source kinds the engine leaves out the requests of other-origin frames and
      // of workers.
      sources->AddWebResourceRequestedFilterWithRequestSourceKinds(
          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
          COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    } else {
      view.AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
  }
}

bool refuse_unserved_request(ICoreWebView2Environment& environment,
                             ICoreWebView2WebResourceRequestedEventArgs& args,
                             const std::vector<std::string>& unserved) {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args.get_Request(request.put())) || !request) return false;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return false;
  const std::string url = os::to_utf8(uri ? uri : L"");
  ::CoTaskMemFree(uri);
  if (!is_unserved_url(url, unserved)) return false;
  Com<ICoreWebView2WebResourceResponse> response;
  if (FAILED(
          environment.CreateWebResourceResponse(nullptr, 403, L"Forbidden", L"", response.put())) ||
      !response) {
    return false;
  }
  return SUCCEEDED(args.put_Response(response.get()));
}

}  // namespace tovra::shell::webview2
