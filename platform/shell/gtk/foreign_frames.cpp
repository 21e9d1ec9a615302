#include "foreign_frames.h"

#include <string>

namespace tovra::shell::gtk {
namespace {

// Runs before any script of the frame's document, so what it reads and replaces is the
// engine's own.
constexpr const char* kOriginScript = "self.origin";
constexpr const char* kStripScript = R"JS((function () {
  "use strict";
  var define = Object.defineProperty;
  define(window, "open", {
    value: function open() { return null; }, writable: true, configurable: true
  });
  var documentOpen = Document.prototype.open;
  define(Document.prototype, "open", {
    value: function open() {
      if (arguments.length > 2) return null;
      return documentOpen.apply(this, arguments);
    },
    writable: true, configurable: true
  });
  if (typeof Clipboard === "function") {
    delete Clipboard.prototype.read;
    delete Clipboard.prototype.readText;
  }
})();)JS";

std::string& app_origin() {
  static std::string origin;
  return origin;
}

std::string text_of(JSCValue* value) {
  std::string text;
  if (value && jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  }
  return text;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame,
                              gpointer) noexcept {
  // The top document's requests are judged by the window, which knows its address.
  if (webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!context) return;
  JSCValue* origin = jsc_context_evaluate(context, kOriginScript, -1);
  try {
    // An opaque origin ("null", a sandboxed frame or a data: document) is another origin.
    if (text_of(origin) != app_origin()) {
      JSCValue* done = jsc_context_evaluate(context, kStripScript, -1);
      if (done) g_object_unref(done);
    }
  } catch (...) {
    // Out of memory: the frame's requests still meet the window's checks.
  }
  if (origin) g_object_unref(origin);
  g_object_unref(context);
}

}  // namespace

void keep_from_foreign_frames(GVariant* origin) {
  if (!origin || !g_variant_is_of_type(origin, G_VARIANT_TYPE_STRING)) return;
  app_origin() = g_variant_get_string(origin, nullptr);
  if (app_origin().empty()) return;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

}  // namespace tovra::shell::gtk
