#include "shell/gtk/content_rules.h"

#include <string>
#include <vector>

#include "shell/navigation/asset_origin.h"

namespace tovra::shell::gtk {
namespace {

constexpr const char* kIdentifier = "tovra-blocked-loads";
// Compiling a few rules takes milliseconds; this only bounds a wait that went wrong.
constexpr guint kTimeoutSeconds = 30;

struct Compilation {
  bool done = false;
  bool timed_out = false;
  WebKitUserContentFilter* filter = nullptr;
  std::string error;
};

void on_saved(GObject* store, GAsyncResult* result, gpointer data) noexcept {
  auto* compilation = static_cast<Compilation*>(data);
  GError* error = nullptr;
  compilation->filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (error) {
    compilation->error = error->message;
    g_error_free(error);
  }
  compilation->done = true;
}

Result<FilterPtr> compile(const std::string& rules, const char* store_dir) {
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_dir);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  Compilation compilation;
  webkit_user_content_filter_store_save(store, kIdentifier, source, nullptr, &on_saved,
                                        &compilation);
  // The engine finishes on the main context, so that is the one to run.
  const guint timeout = g_timeout_add_seconds(
      kTimeoutSeconds,
      [](gpointer data) noexcept -> gboolean {
        static_cast<Compilation*>(data)->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      &compilation);
  while (!compilation.done && !compilation.timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!compilation.timed_out) g_source_remove(timeout);
  g_bytes_unref(source);
  g_object_unref(store);
  if (!compilation.done) return fail("the web engine did not compile the content rules");
  if (!compilation.filter) return fail("the content rules do not compile: " + compilation.error);
  return FilterPtr(compilation.filter);
}

}  // namespace

Result<FilterPtr> unserved_hosts_filter(const AppContext& context) {
  const std::vector<std::string> unserved = unserved_hosts(context);
  if (unserved.empty()) return FilterPtr();
  char* store = g_build_filename(g_get_user_cache_dir(), context.config.identifier.c_str(),
                                 "content-rules", nullptr);
  auto filter = compile(blocking_rules(unserved), store);
  g_free(store);
  return filter;
}

}  // namespace tovra::shell::gtk
