/*
 * Packs the window's settings into one GVariant tuple for the web process, turning each list of
 * strings into a string array of its own.
 */
#include "shell/gtk/web_process_data.h"

#include <string>
#include <vector>

#include "shell/navigation/asset_origin.h"
#include "shell/navigation/permission_policy.h"

namespace tovra::shell::gtk {
namespace {

GVariant* string_array(const std::vector<std::string>& texts) {
  std::vector<const char*> pointers;
  pointers.reserve(texts.size());
  for (const std::string& text : texts) pointers.push_back(text.c_str());
  // The length is passed because the pointer list has no terminating null; GLib copies the
  // strings, so the pointers need only last through this call.
  return g_variant_new_strv(pointers.data(), static_cast<gssize>(pointers.size()));
}

}  // namespace

GVariant* web_process_data(const AppContext& context) {
  const std::string origin = web_app_origin(context.config.pages_location);
  GVariant* parts[] = {string_array(unserved_hosts(context)),
                       string_array(context.config.security.reserved_fragment_keys),
                       g_variant_new_string(origin.c_str())};
  return g_variant_new_tuple(parts, 3);
}

}  // namespace tovra::shell::gtk
