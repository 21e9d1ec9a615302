// Opens libayatana-appindicator on demand and resolves the tray icons' functions.

#include "shell/gtk/appindicator_library.h"

#include <dlfcn.h>

#include <string>

namespace tovra::shell::gtk {
namespace {

std::string last_dl_error() {
  const char* text = dlerror();  // NOLINT(concurrency-mt-unsafe): glibc keeps it per thread
  return text ? text : "unknown reason";
}

// Finds name in handle as the type of slot; false when it is missing (a function is never
// at address null).
template <typename Function>
bool resolve(void* handle, const char* name, Function& slot) {
  void* symbol = dlsym(handle, name);
  if (!symbol) return false;
  // dlsym hands out functions as void*; POSIX guarantees the round trip.
  slot = reinterpret_cast<Function>(symbol);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  return true;
}

}  // namespace

Result<AppIndicatorApi> open_appindicator(const char* library) {
  // Never closed: the library registers GObject types, which cannot be unregistered.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    return fail(std::string("tray icons need the library ") + library +
                ", which cannot be loaded (" + last_dl_error() + ")");
  }
  AppIndicatorApi api;
  const char* missing = nullptr;  // the first function not found
  auto find = [&](const char* name, auto& slot) {
    if (!missing && !resolve(handle, name, slot)) missing = name;
  };
  find("app_indicator_new", api.new_indicator);
  find("app_indicator_set_status", api.set_status);
  find("app_indicator_set_icon_full", api.set_icon_full);
  find("app_indicator_set_title", api.set_title);
  find("app_indicator_set_menu", api.set_menu);
  if (missing) {
    return fail(std::string("tray icons need the library ") + library + ", which has no " +
                missing);
  }
  return api;
}

const Result<AppIndicatorApi>& appindicator() {
  // Made once, on the first tray icon; a function-local static is safe from any thread.
  static const Result<AppIndicatorApi> api = open_appindicator(kAppIndicatorLibrary);
  return api;
}

}  // namespace tovra::shell::gtk
