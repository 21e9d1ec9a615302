#pragma once

// libayatana-appindicator, opened at the first tray icon rather than linked: a program that
// never shows one does not map it and the five libraries it pulls in. Its header still
// gives the types and the functions' signatures.

#include <libayatana-appindicator/app-indicator.h>

#include "base/result.h"

namespace tovra::shell::gtk {

// The library's file name as Debian's libayatana-appindicator3-1 installs it.
inline constexpr const char* kAppIndicatorLibrary = "libayatana-appindicator3.so.1";

// The library's functions that the tray icons call.
struct AppIndicatorApi {
  decltype(&app_indicator_new) new_indicator = nullptr;
  decltype(&app_indicator_set_status) set_status = nullptr;
  decltype(&app_indicator_set_icon_full) set_icon_full = nullptr;
  decltype(&app_indicator_set_title) set_title = nullptr;
  decltype(&app_indicator_set_menu) set_menu = nullptr;
};

// Opens library and finds every function, or says which is missing. The library stays
// loaded for the life of the process (the GObject types it registers cannot go away).
Result<AppIndicatorApi> open_appindicator(const char* library);

// The program's one opening of kAppIndicatorLibrary, made on the first call; later calls
// give the same answer.
const Result<AppIndicatorApi>& appindicator();

}  // namespace tovra::shell::gtk
