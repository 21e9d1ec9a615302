#include "shell/gtk/content_rules.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ref.h"
#include "shell/navigation/asset_origin.h"

namespace tovra::shell::gtk {
namespace {

// Rules compiled once are kept under a name that carries a digest of their text: a start
// with the same rules only reads them back, and other rules are compiled anew under a name
// of their own. Compiling costs the first start a few milliseconds and most of a megabyte of
// the engine's compiler pages and buffers for the rest of the run; reading costs neither.
constexpr const char* kIdentifierPrefix = "tovra-blocked-loads-";
// Compiling a few rules takes milliseconds; this only bounds a wait that went wrong.
constexpr guint kTimeoutSeconds = 30;

// FNV-1a: names a rule text, nothing more (the store is the user's own).
std::string digest_of(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

struct Wait {
  bool done = false;
  bool timed_out = false;
  WebKitUserContentFilter* filter = nullptr;
  std::string error;
};

template <auto Finish>
void on_finished(GObject* store, GAsyncResult* result, gpointer data) noexcept {
  auto* wait = static_cast<Wait*>(data);
  GError* error = nullptr;
  wait->filter = Finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (error) {
    wait->error = error->message;
    g_error_free(error);
  }
  wait->done = true;
}

// The engine finishes on the main context, so that is the one to run.
void run_until_done(Wait& wait) {
  const guint timeout = g_timeout_add_seconds(
      kTimeoutSeconds,
      [](gpointer data) noexcept -> gboolean {
        static_cast<Wait*>(data)->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      &wait);
  while (!wait.done && !wait.timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!wait.timed_out) g_source_remove(timeout);
}

Result<FilterPtr> saved_or_compiled(const std::string& rules, const char* store_dir) {
  const std::string identifier = kIdentifierPrefix + digest_of(rules);
  GObjectRef<WebKitUserContentFilterStore> store(webkit_user_content_filter_store_new(store_dir));
  Wait saved;
  webkit_user_content_filter_store_load(store.get(), identifier.c_str(), nullptr,
                                        &on_finished<&webkit_user_content_filter_store_load_finish>,
                                        &saved);
  run_until_done(saved);
  if (!saved.done) return fail("the web engine did not read the content rules");
  if (saved.filter) return FilterPtr(saved.filter);
  // Not there yet, or kept by another version of the engine: compiled anew.
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  Wait compiled;
  webkit_user_content_filter_store_save(store.get(), identifier.c_str(), source, nullptr,
                                        &on_finished<&webkit_user_content_filter_store_save_finish>,
                                        &compiled);
  run_until_done(compiled);
  g_bytes_unref(source);
  if (!compiled.done) return fail("the web engine did not compile the content rules");
  if (!compiled.filter) return fail("the content rules do not compile: " + compiled.error);
  return FilterPtr(compiled.filter);
}

}  // namespace

Result<FilterPtr> unserved_hosts_filter(const AppContext& context) {
  const std::vector<std::string> unserved = unserved_hosts(context);
  if (unserved.empty()) return FilterPtr();
  char* store = g_build_filename(g_get_user_cache_dir(), context.config.identifier.c_str(),
                                 "content-rules", nullptr);
  auto filter = saved_or_compiled(blocking_rules(unserved), store);
  g_free(store);
  return filter;
}

}  // namespace tovra::shell::gtk
