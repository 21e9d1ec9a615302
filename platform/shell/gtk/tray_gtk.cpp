// Tray icons on GTK desktops: a StatusNotifierItem through libayatana-appindicator, opened
// at the first icon (appindicator_library.h). The
// library takes icons as files, so each icon is written as a PNG file into a folder of its
// own, removed with the icon. Its item answers no "Activate" (a click on it opens its menu),
// so the clicks a host sends with "Activate" and "SecondaryActivate" are taken from the bus
// here, before the library sees them, and reported to the page.

#include <glib/gstdio.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/groups/image_rules.h"
#include "shell/gtk/appindicator_library.h"
#include "shell/gtk/menu_hub.h"

namespace tovra::shell::gtk {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
// The most pixels a side of an icon file has: notification areas show icons at 16 to 48
// pixels, 64 leaves room for a doubled screen.
constexpr std::uint32_t kTrayIconSide = 64;
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

class GtkTray;

// The icons on the bus by object path, for the bus filter, which runs on GDBus's own thread.
struct Registry {
  std::mutex mutex;
  std::map<std::string, GtkTray*> by_path;
  // Icons whose menu opens on a left click: the host is told to open it (see bus_filter).
  std::set<std::string> menu_on_left;
  GDBusConnection* bus = nullptr;
  guint filter = 0;
};

Registry& registry() {
  static auto* instance = new Registry();  // NOLINT(cppcoreguidelines-owning-memory): lives as
                                           // long as the process, as the bus filter does
  return *instance;
}

struct Click {
  std::string path;
  std::string button;
  int x = 0;
  int y = 0;
};

gboolean deliver_click(gpointer data) noexcept;

GDBusMessage* bus_filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                         gpointer) noexcept {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_interface(message), kItemInterface) != 0) {
    return message;
  }
  const char* member = g_dbus_message_get_member(message);
  const bool primary = g_strcmp0(member, "Activate") == 0;
  if (!primary && g_strcmp0(member, "SecondaryActivate") != 0) return message;
  const char* path = g_dbus_message_get_path(message);
  bool open_menu = false;
  {
    std::lock_guard lock(registry().mutex);
    if (!path || !registry().by_path.contains(path)) return message;
    open_menu = primary && registry().menu_on_left.contains(path);
  }
  try {
    auto* click =
        new Click{path, primary ? "Left" : "Middle"};  // NOLINT(cppcoreguidelines-owning-memory):
                                                       // handed to the main loop, freed there
    GVariant* body = g_dbus_message_get_body(message);
    if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ii)"))) {
      g_variant_get(body, "(ii)", &click->x, &click->y);
    }
    g_idle_add(deliver_click, click);
  } catch (...) {
  }
  // A host that gets an error for Activate opens the item's menu instead, which is what an
  // icon whose menu opens on a left click wants; the page hears of the click either way.
  GDBusMessage* reply = open_menu ? g_dbus_message_new_method_error_literal(
                                        message, "org.freedesktop.DBus.Error.NotSupported",
                                        "this item shows its menu on a left click")
                                  : g_dbus_message_new_method_reply(message);
  g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_object_unref(reply);
  g_object_unref(message);
  return nullptr;
}

std::string object_path(const std::string& id) {
  std::string clean = id;
  for (char& c : clean) {
    if (!g_ascii_isalnum(c)) c = '_';
  }
  return "/org/ayatana/NotificationItem/" + clean;
}

// A new folder of its own for an icon's files, in base or the system's temporary folder.
Result<std::string> make_folder(const std::optional<std::string>& base) {
  const std::string parent = base ? *base : g_get_tmp_dir();
  std::unique_ptr<char, void (*)(void*)> pattern(
      g_build_filename(parent.c_str(), "tovra-tray-XXXXXX", nullptr), g_free);
  if (!g_mkdtemp(pattern.get())) {
    return fail("cannot make a folder for the tray icon's file in " + parent + ": " +
                g_strerror(errno));
  }
  return std::string(pattern.get());
}

struct RemoveFile {
  void operator()(char* path) const noexcept {
    g_remove(path);
    g_free(path);
  }
};

class GtkTray final : public menu::TrayIcon {
 public:
  GtkTray(const AppIndicatorApi& api, std::shared_ptr<MenuHub> hub, std::string id,
          Image default_icon)
      : api_(api),
        hub_(std::move(hub)),
        id_(std::move(id)),
        path_(object_path(id_)),
        default_icon_(std::move(default_icon)) {}

  ~GtkTray() override {
    {
      std::lock_guard lock(registry().mutex);
      registry().by_path.erase(path_);
      registry().menu_on_left.erase(path_);
    }
    if (indicator_) {
      api_.set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator_);
    }
    if (menu_) g_object_unref(menu_);
    icon_file_.reset();
    for (const std::string& old : old_folders_) g_rmdir(old.c_str());
    if (!folder_.empty()) g_rmdir(folder_.c_str());
  }

  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  Status start(const menu::TraySettings& settings) {
    if (auto moved = move_to(settings.temp_dir); !moved) return moved;
    const Image& picture = settings.icon ? *settings.icon : default_icon_;
    auto file = write_icon(picture);
    if (!file) return Failure{file.error()};
    indicator_ =
        api_.new_indicator(id_.c_str(), file->get(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    icon_file_ = std::move(*file);
    written_ = picture;
    {
      std::lock_guard lock(registry().mutex);
      registry().by_path[path_] = this;
    }
    return update(settings);
  }

  Status update(const menu::TraySettings& settings) override {
    const std::string folder_before = folder_;
    if (auto moved = move_to(settings.temp_dir); !moved) return moved;
    const Image& picture = settings.icon ? *settings.icon : default_icon_;
    // A file is written only for a new picture or a new folder, not for a change of text or
    // menu.
    const bool new_file = folder_ != folder_before || !same_image(picture, written_);
    if (new_file) {
      auto file = write_icon(picture);
      if (!file) return Failure{file.error()};
      // The tooltip is the icon's description: the item of this library has no tooltip.
      api_.set_icon_full(indicator_, file->get(), description(settings).c_str());
      icon_file_ = std::move(*file);  // the old file goes once the new one is named
      written_ = picture;
      for (const std::string& old : old_folders_) g_rmdir(old.c_str());
      old_folders_.clear();
    } else if (description(settings) != described_) {
      api_.set_icon_full(indicator_, icon_file_.get(), description(settings).c_str());
    }
    described_ = description(settings);
    api_.set_title(indicator_, settings.title ? settings.title->c_str() : "");
    GtkWidget* menu = gtk_menu_new();
    if (settings.menu) build_menu_shell(menu, *settings.menu, settings.owner, nullptr, hub_);
    g_object_ref_sink(menu);
    api_.set_menu(indicator_, GTK_MENU(menu));
    if (menu_) g_object_unref(menu_);
    menu_ = menu;
    {
      std::lock_guard lock(registry().mutex);
      if (settings.menu_on_left_click && settings.menu) {
        registry().menu_on_left.insert(path_);
      } else {
        registry().menu_on_left.erase(path_);
      }
    }
    api_.set_status(indicator_,
                    settings.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return {};
  }

  void clicked(const Click& click) {
    if (hub_->events)
      hub_->events->tray_clicked(
          *this, click.button,
          menu::Point{static_cast<double>(click.x), static_cast<double>(click.y)});
  }

 private:
  using FilePtr = std::unique_ptr<char, RemoveFile>;

  std::string description(const menu::TraySettings& settings) const {
    return settings.tooltip ? *settings.tooltip : id_;
  }

  static bool same_image(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
  }

  // Files go into a folder of their own under base; a new base gets a new folder, and the
  // old one goes once the next file is written.
  Status move_to(const std::optional<std::string>& base) {
    if (!folder_.empty() && base == base_) return {};
    auto folder = make_folder(base);
    if (!folder) return Failure{folder.error()};
    if (!folder_.empty()) old_folders_.push_back(std::move(folder_));
    folder_ = std::move(*folder);
    base_ = base;
    return {};
  }

  // Each picture gets a new name: hosts reload an icon when its name changes. It is written
  // no larger than a notification area shows it.
  Result<FilePtr> write_icon(const Image& picture) {
    if (picture.empty()) return fail("the tray icon's image is empty");
    const Image icon = scale_to_fit(picture, kTrayIconSide);
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    std::string name = "icon-" + std::to_string(++pictures_) + ".png";
    FilePtr path(g_build_filename(folder_.c_str(), name.c_str(), nullptr));
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, path.get(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
      std::string message = std::string("cannot write the tray icon's file: ") + error->message;
      g_error_free(error);
      return fail(message);
    }
    return path;
  }

  AppIndicatorApi api_;
  std::shared_ptr<MenuHub> hub_;
  std::string id_;
  std::string path_;
  std::string folder_;
  std::optional<std::string> base_;
  std::vector<std::string> old_folders_;  // emptied of files, removed after the next picture
  Image default_icon_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  FilePtr icon_file_;
  Image written_;          // the picture icon_file_ was written from
  std::string described_;  // the description on show
  unsigned pictures_ = 0;
};

gboolean deliver_click(gpointer data) noexcept {
  std::unique_ptr<Click> click(static_cast<Click*>(data));
  GtkTray* tray = nullptr;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().by_path.find(click->path);
    if (it != registry().by_path.end()) tray = it->second;
  }
  try {
    if (tray) tray->clicked(*click);
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

// Whether a notification area is on the session bus; the error says why not.
Status notification_area() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string message = std::string("this desktop has no notification area: no session bus (") +
                          error->message + ")";
    g_error_free(error);
    return fail(message);
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      &error);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  } else {
    g_error_free(error);
  }
  Registry& reg = registry();
  if (owned && reg.filter == 0) {
    reg.bus = bus;  // kept: the filter lives as long as the connection
    reg.filter = g_dbus_connection_add_filter(bus, bus_filter, nullptr, nullptr);
  } else {
    g_object_unref(bus);
  }
  if (!owned) {
    return fail(std::string("this desktop has no notification area (nothing on the session bus "
                            "answers as ") +
                kWatcher + ")");
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<menu::TrayIcon>> make_tray(const std::shared_ptr<MenuHub>& hub,
                                                  const std::string& identifier,
                                                  const Image& default_icon,
                                                  const menu::TraySettings& settings) {
  if (auto area = notification_area(); !area) return Failure{area.error()};
  // The library is opened here, at the first icon that has somewhere to show.
  const Result<AppIndicatorApi>& api = appindicator();
  if (!api) return Failure{api.error()};
  static std::atomic<unsigned> made{0};
  auto tray = std::make_unique<GtkTray>(*api, hub, identifier + "-tray-" + std::to_string(++made),
                                        default_icon);
  if (auto started = tray->start(settings); !started) return Failure{started.error()};
  return std::unique_ptr<menu::TrayIcon>(std::move(tray));
}

}  // namespace tovra::shell::gtk
