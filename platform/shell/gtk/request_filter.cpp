#include "request_filter.h"

#include <string>
#include <vector>

#include "shell/navigation/unserved_hosts.h"

namespace tovra::shell::gtk {
namespace {

// Read once at start-up and only read afterwards, on the web process's main thread.
std::vector<std::string>& unserved() {
  static std::vector<std::string> hosts;
  return hosts;
}

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*,
                         gpointer) noexcept {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return FALSE;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return FALSE;
  const char* host = g_uri_get_host(parsed);
  bool refused = false;
  try {
    refused = host && is_unserved_host(host, unserved());
  } catch (...) {
    refused = true;
  }
  g_uri_unref(parsed);
  return refused ? TRUE : FALSE;  // TRUE: the request is not sent
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

void filter_requests(WebKitWebExtension* extension, GVariant* unserved_hosts) {
  if (!unserved_hosts || !g_variant_is_of_type(unserved_hosts, G_VARIANT_TYPE_STRING_ARRAY)) {
    return;
  }
  gsize count = 0;
  const char** hosts = g_variant_get_strv(unserved_hosts, &count);
  for (gsize i = 0; i < count; ++i) unserved().emplace_back(hosts[i]);
  g_free(static_cast<gpointer>(hosts));
  if (unserved().empty()) return;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

}  // namespace tovra::shell::gtk
