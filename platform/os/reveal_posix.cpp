#include <gio/gio.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "os/error_text.h"
#include "os/reveal.h"

namespace tovra::os {
namespace {

struct GErrorFree {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
struct GFree {
  void operator()(void* p) const noexcept { g_free(p); }
};
struct GVariantUnref {
  void operator()(GVariant* v) const noexcept { g_variant_unref(v); }
};
struct GObjectUnref {
  void operator()(void* o) const noexcept { g_object_unref(o); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using CharPtr = std::unique_ptr<char, GFree>;

// How long a file manager may take to answer before the folder is opened instead.
constexpr int kShowItemsTimeoutMs = 5000;

Result<std::string> file_uri(const std::string& path) {
  GError* raw = nullptr;
  CharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  ErrorPtr error(raw);
  if (!uri) return fail(error ? error->message : "not an absolute path: " + path);
  return std::string(uri.get());
}

// Opens folder with the desktop's application for folders, and only when it is an existing
// directory: the "folder" of an item such as ".../page.html/x" is a file, and its own
// default application (a browser, say) would run it. Asking for the folder application,
// rather than for whatever handles the path, keeps that so even if the path changes under us.
Status open_folder(const std::string& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    return fail("No file manager could show the items, and '" + folder +
                "' is not a folder to open instead");
  }
  auto uri = file_uri(folder);
  if (!uri) return fail(uri.error().message);
  std::unique_ptr<GAppInfo, GObjectUnref> app(
      g_app_info_get_default_for_type("inode/directory", FALSE));
  if (!app) return fail("No file manager could show the items, and no application opens folders");
  GList uris{};
  uris.data = uri->data();
  GError* raw = nullptr;
  const gboolean launched = g_app_info_launch_uris(app.get(), &uris, nullptr, &raw);
  const ErrorPtr error(raw);
  if (!launched) return fail(error ? error->message : "the folder application did not start");
  return {};
}

}  // namespace

Result<std::string> absolute_path(std::string_view path) {
  if (path.empty()) return fail(system_error_text(ENOENT));
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return fail(ec.message());
  return absolute.string();
}

Status show_items_in_folder(const std::string& folder, const std::vector<std::string>& items) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const std::string& item : items) {
    auto uri = file_uri(item);
    if (!uri) {
      g_variant_builder_clear(&uris);
      return fail(uri.error().message);
    }
    g_variant_builder_add(&uris, "s", uri->c_str());
  }
  GVariant* args = g_variant_new("(ass)", &uris, "");  // floating; the call takes it

  GError* raw = nullptr;
  std::unique_ptr<GDBusConnection, GObjectUnref> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr bus_error(raw);
  if (!bus) {
    g_variant_unref(g_variant_ref_sink(args));
    return open_folder(folder);
  }
  raw = nullptr;
  std::unique_ptr<GVariant, GVariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", args, nullptr, G_DBUS_CALL_FLAGS_NONE,
      kShowItemsTimeoutMs, nullptr, &raw));
  ErrorPtr call_error(raw);
  // No file manager on the bus, or one that refused: the folder itself is the next best.
  if (!reply) return open_folder(folder);
  return {};
}

}  // namespace tovra::os
