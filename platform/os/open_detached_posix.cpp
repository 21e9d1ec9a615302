#include <gio/gio.h>

#include <memory>
#include <string>

#include "os/open_detached.h"

namespace tovra::os {
namespace {

struct GErrorFree {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};

}  // namespace

Status open_detached(std::string_view url) {
  const std::string text(url);
  GError* raw = nullptr;
  // No launch context: nothing here knows a display or a start-up notification to pass on.
  // The handler is spawned detached, so this returns once it has started.
  const gboolean launched = g_app_info_launch_default_for_uri(text.c_str(), nullptr, &raw);
  const std::unique_ptr<GError, GErrorFree> error(raw);
  if (!launched) return fail(error ? error->message : "no application could open " + text);
  return {};
}

}  // namespace tovra::os
