#pragma once

// Downloads ask the user where to save (the toolkit's save dialog), and only pages of the
// web app's own origin may start one: see download_policy.h.

#include <webkit2/webkit2.h>

#include <string>

namespace tovra::shell::gtk {

// Decides every download of context's web views. pages_location is the web app's base.
void guard_downloads(WebKitWebContext* context, std::string pages_location);

// Keeps track of the page view shows, which is the page that starts its downloads.
void watch_page_for_downloads(WebKitWebView* view);

// For a view that shows nothing of its own (a window the page opened blank): its downloads
// are those of the page opener shows, asked about over opener's window. opener stays alive
// as long as view does.
void lend_page_for_downloads(WebKitWebView* view, WebKitWebView* opener);

}  // namespace tovra::shell::gtk
