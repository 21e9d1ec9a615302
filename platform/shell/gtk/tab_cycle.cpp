#include "shell/gtk/tab_cycle.h"

#include <string>

namespace tovra::shell::gtk {
namespace {

// The first (or last) element of the page's Tab order: positive tabindex values first, in
// their order, then the rest as they stand in the document; what is disabled, hidden or taken
// out of the order (tabindex -1) is left out. It runs in a world of its own, which the page
// cannot see or change.
constexpr const char* kScriptWorld = "tovra-tab-cycle";
constexpr const char* kFocusEnd = R"JS(function (forward) {
  var candidates = document.querySelectorAll(
      "a[href], area[href], button, input, select, textarea, iframe, summary, [tabindex], " +
      "[contenteditable]:not([contenteditable='false'])");
  var order = [], later = [];
  Array.prototype.forEach.call(candidates, function (el) {
    if (el.disabled || el.tabIndex < 0 || (el.type === "hidden")) return;
    if (!el.getClientRects().length) return;
    if (getComputedStyle(el).visibility !== "visible") return;
    (el.tabIndex > 0 ? order : later).push(el);
  });
  order.sort(function (a, b) { return a.tabIndex - b.tabIndex; });
  order = order.concat(later);
  var target = forward ? order[0] : order[order.length - 1];
  if (target) target.focus();
})JS";

gboolean on_window_focus(GtkWidget* window, GtkDirectionType direction, gpointer data) noexcept {
  auto* view = static_cast<WebKitWebView*>(data);
  const bool tab = direction == GTK_DIR_TAB_FORWARD || direction == GTK_DIR_TAB_BACKWARD;
  // Only the page's own hand-over: the keyboard is in the view and moves by Tab.
  if (!tab || gtk_window_get_focus(GTK_WINDOW(window)) != GTK_WIDGET(view)) return FALSE;
  try {
    const std::string script =
        std::string("(") + kFocusEnd + (direction == GTK_DIR_TAB_FORWARD ? ")(true)" : ")(false)");
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kScriptWorld, nullptr, nullptr,
                                        nullptr, nullptr);
  } catch (...) {
    // Out of memory: the keyboard stays in the view, on no element.
  }
  return TRUE;
}

}  // namespace

void keep_tab_in_page(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(window, "focus", G_CALLBACK(&on_window_focus), view);
}

}  // namespace tovra::shell::gtk
