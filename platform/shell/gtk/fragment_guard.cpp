#include "fragment_guard.h"

#include <optional>
#include <string>
#include <vector>

#include "page_messages.h"

namespace tovra::shell::gtk {
namespace {

constexpr const char* kWorld = "tovra-fragment-guard";

// Runs in a script world of this module's own, so page scripts can neither see nor
// change it; the engine's own URL parsing reads the fragment as the web app would. The
// listeners are the window's first, added before any page script runs.
//
// Only the program's latest load may bring reserved keys, and only while the top document
// is at it: once the page has moved on, a move back through the history (a frame's
// history.go, say) into that entry or an older hand-off's is turned back like any forged
// one, so a spent sign-in or state token never reaches the page twice. Another frame can
// move this page twice before the first event is handled, so every event looks at the
// address as it is now, not only at the one the event names. A forged address is turned back
// to the last one the page had without reserved keys, or, when the page has since moved to
// another path (pushState makes no event), to where it is now without the fragment.
constexpr const char* kScript = R"JS((function (announced, seen, keys, top) {
  function reserved(url) {
    var params = new URLSearchParams(new URL(url).hash.slice(1));
    return keys.some(function (key) { return params.has(key); });
  }
  function forged(url) { return reserved(url) && !(top && announced(url)); }
  function withoutFragment(url) { return url.split("#")[0]; }
  var clean = withoutFragment(location.href);
  function check(event, named) {
    var now = location.href;
    if (top) seen(now);
    if (!forged(now) && !(named && forged(named))) {
      if (!reserved(now)) clean = now;
      return;
    }
    event.stopImmediatePropagation();
    if (!forged(now)) return;
    var back = withoutFragment(clean) === withoutFragment(now) ? clean : withoutFragment(now);
    history.replaceState(history.state, "", back);
  }
  if (top) seen(location.href);
  if (!reserved(location.href)) clean = location.href;
  window.addEventListener("hashchange", function (event) { check(event, event.newURL); }, true);
  window.addEventListener("popstate", function (event) { check(event, null); }, true);
}))JS";

// The program's latest load, as the window announced it.
struct Announcement {
  std::string url;
  // The top document has been at it: the next address it is seen at spends it.
  bool reached = false;
};

struct Guard {
  std::vector<std::string> keys;
  // keys as a null-terminated list, made once.
  std::vector<const char*> key_list;
  std::optional<Announcement> latest;
};

// Read and written on the web process's main thread only.
Guard& guard() {
  static Guard state;
  return state;
}

WebKitScriptWorld* world() {
  static WebKitScriptWorld* const instance = webkit_script_world_new_with_name(kWorld);
  return instance;
}

gboolean was_announced(const char* url, gpointer) noexcept {
  const auto& latest = guard().latest;
  return url && latest && latest->url == url ? TRUE : FALSE;
}

// The top document is at url: the announced load is reached there, or spent elsewhere once
// reached.
void seen_at(const char* url, gpointer) noexcept {
  auto& latest = guard().latest;
  if (!url || !latest) return;
  if (latest->url == url) {
    latest->reached = true;
  } else if (latest->reached) {
    latest.reset();
  }
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame,
                              gpointer) noexcept {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world());
  if (!context) return;
  JSCValue* install = jsc_context_evaluate(context, kScript, -1);
  JSCValue* announced = jsc_value_new_function(context, nullptr, G_CALLBACK(was_announced), nullptr,
                                               nullptr, G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
  JSCValue* seen = jsc_value_new_function(context, nullptr, G_CALLBACK(seen_at), nullptr, nullptr,
                                          G_TYPE_NONE, 1, G_TYPE_STRING);
  JSCValue* key_list = jsc_value_new_array_from_strv(context, guard().key_list.data());
  // Only the top document gets the program's loads; in a frame every reserved key is forged.
  JSCValue* top = jsc_value_new_boolean(context, webkit_frame_is_main_frame(frame));
  if (install && jsc_value_is_function(install)) {
    JSCValue* ignored =
        jsc_value_function_call(install, JSC_TYPE_VALUE, announced, JSC_TYPE_VALUE, seen,
                                JSC_TYPE_VALUE, key_list, JSC_TYPE_VALUE, top, G_TYPE_NONE);
    if (ignored) g_object_unref(ignored);
  }
  g_object_unref(top);
  g_object_unref(key_list);
  g_object_unref(seen);
  g_object_unref(announced);
  if (install) g_object_unref(install);
  g_object_unref(context);
}

gboolean on_user_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) noexcept {
  if (g_strcmp0(webkit_user_message_get_name(message), kProgramLoadMessage) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
    try {
      guard().latest = Announcement{g_variant_get_string(params, nullptr)};
    } catch (...) {
      // Out of memory: the load goes unannounced and its hash change is turned back.
      guard().latest.reset();
    }
  }
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) noexcept {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

void guard_fragments(WebKitWebExtension* extension, GVariant* reserved_keys) {
  if (!reserved_keys || !g_variant_is_of_type(reserved_keys, G_VARIANT_TYPE_STRING_ARRAY)) return;
  gsize count = 0;
  const char** keys = g_variant_get_strv(reserved_keys, &count);
  for (gsize i = 0; i < count; ++i) guard().keys.emplace_back(keys[i]);
  g_free(static_cast<gpointer>(keys));
  if (guard().keys.empty()) return;
  for (const std::string& key : guard().keys) guard().key_list.push_back(key.c_str());
  guard().key_list.push_back(nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

}  // namespace tovra::shell::gtk
