#pragma once

// Tab goes round the page. When the page's own Tab order runs out, the engine hands the
// keyboard to the window, as a browser's page hands it to the address bar; a window that is
// only the page would then hold it nowhere visible until the next Tab. Here the keyboard stays
// in the page instead and goes to its first element (Shift+Tab: its last).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovra::shell::gtk {

// For view, which window holds for as long as the window lives.
void keep_tab_in_page(GtkWindow* window, WebKitWebView* view);

}  // namespace tovra::shell::gtk
