// The Linux backend: GTK 3 windows, each with one WebKitGTK web view, sharing one web
// context and one persistent profile.

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "shell/groups/window_events.h"
#include "shell/groups/window_natives.h"
#include "shell/gtk/boxed.h"
#include "shell/gtk/content_rules.h"
#include "shell/gtk/context_menu.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/find_bar.h"
#include "shell/gtk/menus_gtk.h"
#include "shell/gtk/page_driver.h"
#include "shell/gtk/page_messages.h"
#include "shell/gtk/permission_requests.h"
#include "shell/gtk/reply_bytes.h"
#include "shell/gtk/spelling.h"
#include "shell/gtk/tab_cycle.h"
#include "shell/gtk/theme_background.h"
#include "shell/gtk/web_process_data.h"
#include "shell/gtk/window_facts.h"
#include "shell/gtk/window_fit_gtk.h"
#include "shell/navigation/asset_origin.h"
#include "shell/runtime.h"
#include "url/url.h"

namespace tovra::shell {
namespace {

using gtk::desktop_theme;
using gtk::physical_size;

// Whether windows that set nothing get the developer tools; on in dev builds only.
constexpr bool kDevtoolsByDefault = TOVRA_SHELL_DEVTOOLS_DEFAULT != 0;

template <typename T>
struct GObjectUnref {
  void operator()(T* p) const noexcept {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct ScriptUnref {
  void operator()(WebKitUserScript* p) const noexcept {
    if (p) webkit_user_script_unref(p);
  }
};
using ScriptPtr = std::unique_ptr<WebKitUserScript, ScriptUnref>;

struct GFreeDeleter {
  void operator()(void* p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct ErrorDeleter {
  void operator()(GError* e) const noexcept {
    if (e) g_error_free(e);
  }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// One page command message waiting for its reply. Released when the reply has been sent or
// dropped; a message released unanswered leaves the page's call unanswered, as a failed
// command would.
class PendingReply {
 public:
  explicit PendingReply(WebKitUserMessage* message)
      : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { g_object_unref(message_); }

  void send(const IpcReply& reply) {
    if (!reply.bytes) {
      webkit_user_message_send_reply(
          message_,
          webkit_user_message_new(gtk::kIpcReply, g_variant_new_string(reply.text.c_str())));
      return;
    }
    auto file = gtk::sealed_memory_file(*reply.bytes);
    if (!file) {
      // The call fails with the reason rather than going unanswered.
      webkit_user_message_send_reply(
          message_,
          webkit_user_message_new(
              gtk::kIpcReply,
              g_variant_new_string(ipc_reply_text(reply.id, false, file.error().message).c_str())));
      return;
    }
    GUnixFDList* files = g_unix_fd_list_new_from_array(std::array{file->release()}.data(), 1);
    webkit_user_message_send_reply(
        message_, webkit_user_message_new_with_fd_list(
                      gtk::kIpcReply, g_variant_new_string(reply.text.c_str()), files));
    g_object_unref(files);
  }

 private:
  WebKitUserMessage* message_;
};

class GtkRuntime;

struct Window {
  GtkRuntime* runtime = nullptr;
  std::string label;
  gtk::MenuWindow parts;  // what menus use: the window, the box of menu bar and view, the view
  GtkWidget* window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitUserContentManager> content;
  int min_width = 0;
  int min_height = 0;
  bool maximizable = true;
  bool minimizable = true;
  bool keep_above = false;
  bool drag_drop = true;
  bool devtools_open = false;
  // What the pages last heard of the window, so that only changes are emitted.
  PhysicalSize reported_size;
  PhysicalPosition reported_position;
  gtk::Placement placement;  // from the configure events, for the getters
  // The files of the drag over the window, read as the engine asked for its data.
  std::vector<std::string> dragged_paths;
  // The page in the view: its loads, failures and faults.
  std::unique_ptr<gtk::PageDriver> page;
  std::unique_ptr<gtk::FindBar> find;
  const WindowConfig* config = nullptr;  // the context's, which outlives the window
  // The window has been fitted to the work area with its frame (fit_with_frame).
  bool frame_fitted = false;
};

class GtkRuntime final : public Runtime, public WindowNatives {
 public:
  GtkRuntime(const AppContext& context, RuntimeEvents events)
      : context_(context), events_(std::move(events)), ui_thread_(std::this_thread::get_id()) {}

  ~GtkRuntime() override {
    if (GtkSettings* settings = gtk_settings_get_default()) {
      g_signal_handlers_disconnect_by_data(settings, this);
    }
    // Windows still open (the loop never ran, or set-up failed) go first, quietly.
    auto windows = std::move(windows_);
    for (auto& [label, window] : windows) {
      window->page.reset();
      g_signal_handlers_disconnect_by_data(window->window, window.get());
      gtk_widget_destroy(window->window);
    }
  }

  Status init() {
    // Both parts of WM_CLASS name the identifier, which the desktop entry's
    // StartupWMClass matches. GTK's start-up resets the class to the capitalised program
    // name, so the class is set after it.
    g_set_prgname(context_.config.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    gdk_set_program_class(context_.config.identifier.c_str());
    g_set_application_name(context_.config.product_name.c_str());

    const AppConfig& config = context_.config;
    bool incognito = !config.windows.empty() && config.windows.front().incognito;
    if (incognito) {
      data_manager_.reset(webkit_website_data_manager_new_ephemeral());
    } else {
      // The web app's cookies and storage persist in the user's data folder, under the
      // application's identifier; the engine's caches go to the cache folder.
      GCharPtr data(g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr));
      GCharPtr cache(g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr));
      data_manager_.reset(webkit_website_data_manager_new(
          "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
      GCharPtr cookies(g_build_filename(data.get(), "cookies.sqlite", nullptr));
      webkit_cookie_manager_set_persistent_storage(
          webkit_website_data_manager_get_cookie_manager(data_manager_.get()), cookies.get(),
          WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    web_context_.reset(webkit_web_context_new_with_website_data_manager(data_manager_.get()));
    auto extensions = web_extension_directory();
    if (!extensions) return fail(extensions.error().message);
    extension_dir_ = std::move(*extensions);
    g_signal_connect(web_context_.get(), "initialize-web-extensions",
                     G_CALLBACK(&GtkRuntime::on_initialize_web_extensions), this);
    gtk::guard_downloads(web_context_.get(), config.pages_location);
    permissions_ =
        std::make_unique<gtk::PermissionRequests>(gtk::permission_settings(config, incognito));
    permissions_->serve(web_context_.get());
    g_signal_connect(web_context_.get(), "download-started",
                     G_CALLBACK(&GtkRuntime::on_download_started), this);
    // One app, not a browser: no back-forward page cache or large memory caches to keep.
    webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    if (auto trusted = trust_dev_certificate(); !trusted) return trusted;
    if (GtkSettings* settings = gtk_settings_get_default()) {
      g_signal_connect_swapped(settings, "notify::gtk-application-prefer-dark-theme",
                               G_CALLBACK(&GtkRuntime::on_theme_changed), this);
      g_signal_connect_swapped(settings, "notify::gtk-theme-name",
                               G_CALLBACK(&GtkRuntime::on_theme_changed), this);
    }
    menus_ = std::make_unique<gtk::GtkMenus>(
        [this] {
          std::vector<gtk::MenuWindow*> parts;
          parts.reserve(windows_.size());
          for (auto& [label, window] : windows_) parts.push_back(&window->parts);
          return parts;
        },
        config.identifier, context_.default_window_icon);
    return {};
  }

  Status create_window(const WindowPlan& plan) override {
    const WindowConfig& cfg = *plan.config;
    if (windows_.contains(cfg.label)) {
      return fail("a window labelled \"" + cfg.label + "\" already exists");
    }
    auto win = std::make_unique<Window>();
    win->runtime = this;
    win->label = cfg.label;

    win->content.reset(webkit_user_content_manager_new());
    WebKitUserContentManager* content = win->content.get();
    // Compiled for the first window, not at start-up: a second start that only hands over
    // to the running instance goes through start-up too.
    if (!blocked_loads_) {
      auto filter = gtk::unserved_hosts_filter(context_);
      if (!filter) return fail(filter.error().message);
      blocked_loads_ = std::move(*filter);
    }
    if (blocked_loads_) webkit_user_content_manager_add_filter(content, blocked_loads_.get());
    for (const std::string& source : plan.scripts) {
      ScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                              nullptr));
      webkit_user_content_manager_add_script(content, script.get());
    }

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(),
                                                cfg.devtools.value_or(kDevtoolsByDefault));
    if (cfg.user_agent) webkit_settings_set_user_agent(settings.get(), cfg.user_agent->c_str());
    // The web app is documents and forms, not 3D: painting on the CPU spares the GPU
    // compositor's buffers and start-up (about a quarter of the engine's memory, and a faster
    // first paint). WebGL needs the compositor, so it goes too. On a machine with a GPU the
    // price is that scrolling, CSS animations and video are composited by the CPU.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(settings.get(), FALSE);
    gtk::PermissionRequests::enable_features(settings.get());
    // Page zoom only ever changes through the engine's API, which nothing here calls; the
    // engine binds no zoom keys of its own, so zoom hot keys stay off.

    win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                             web_context_.get(), "user-content-manager", content,
                                             "settings", settings.get(), nullptr));
    if (!cfg.drag_drop_enabled) {
      gtk_drag_dest_unset(GTK_WIDGET(win->view));
    } else {
      g_signal_connect(win->view, "drag-data-received", G_CALLBACK(&GtkRuntime::on_drag_data),
                       win.get());
      g_signal_connect(win->view, "drag-drop", G_CALLBACK(&GtkRuntime::on_drag_drop), win.get());
    }
    g_signal_connect(win->view, "user-message-received", G_CALLBACK(&GtkRuntime::on_user_message),
                     win.get());
    g_signal_connect_after(win->view, "key-press-event", G_CALLBACK(&GtkRuntime::on_view_key),
                           win.get());
    gtk::watch_page_for_downloads(win->view);
    permissions_->watch(win->view);
    gtk::check_spelling_when_typing(web_context_.get(), win->view);
    gtk::keep_menus_to_editing(win->view);

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    win->window = GTK_WIDGET(window);
    gtk::theme_background_until_first_page(window, win->view);
    win->page = std::make_unique<gtk::PageDriver>(
        win->view, window, page_settings(cfg.label, *plan.icon),
        [this, label = cfg.label] { page_gone(label); },
        // From the main loop: the window and its driver may go.
        [this, label = cfg.label] { post([this, label] { close_agreed(label); }); });
    gtk_window_set_title(window, cfg.title.c_str());
    const WindowFit fit = gtk::fit_to_monitor(cfg);
    gtk_window_set_default_size(window, fit.width, fit.height);
    apply_size_limits(window, cfg, fit);
    gtk_window_set_resizable(window, cfg.resizable);
    gtk_window_set_decorated(window, cfg.decorations);
    gtk_window_set_deletable(window, cfg.closable);
    gtk_window_set_keep_above(window, cfg.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, cfg.skip_taskbar);
    gtk_window_set_accept_focus(window, cfg.focus);
    gtk_window_set_focus_on_map(window, cfg.focus);
    if (fit.outer) gtk_window_move(window, fit.outer->x, fit.outer->y);
    if (!plan.icon->empty()) set_icon(window, *plan.icon);
    // A menu bar, when a page sets one, goes above the view in this box; the find bar goes
    // over the view's top edge.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(win->view));
    gtk_box_pack_end(GTK_BOX(box), overlay, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    win->parts = gtk::MenuWindow{cfg.label, window, GTK_BOX(box), win->view};
    win->find = std::make_unique<gtk::FindBar>(win->view, GTK_OVERLAY(overlay));
    gtk::keep_tab_in_page(window, win->view);
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkRuntime::on_window_destroyed), win.get());
    g_signal_connect(window, "realize", G_CALLBACK(&GtkRuntime::on_window_realized), win.get());
    win->min_width = fit.min_width;
    win->min_height = fit.min_height;
    win->config = plan.config;
    win->maximizable = cfg.maximizable;
    win->minimizable = cfg.minimizable;
    win->keep_above = cfg.always_on_top;
    win->drag_drop = cfg.drag_drop_enabled;
    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkRuntime::on_configure), win.get());
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkRuntime::on_delete), win.get());
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkRuntime::on_focus_in), win.get());
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkRuntime::on_focus_out), win.get());
    g_signal_connect(window, "notify::scale-factor", G_CALLBACK(&GtkRuntime::on_scale_changed),
                     win.get());
    if (!cfg.maximizable || !cfg.minimizable) {
      g_object_set_data(G_OBJECT(window), "tovra-functions",
                        GINT_TO_POINTER(window_functions(cfg)));
    }

    if (cfg.maximized) gtk_window_maximize(window);
    if (cfg.fullscreen) gtk_window_fullscreen(window);
    if (cfg.visible) {
      gtk_widget_show_all(GTK_WIDGET(window));
      if (cfg.focus) gtk_window_present(window);
      gtk_widget_grab_focus(GTK_WIDGET(win->view));
    } else {
      gtk_widget_show(box);
      gtk_widget_show(overlay);
      gtk_widget_show(GTK_WIDGET(win->view));
    }
    windows_.emplace(cfg.label, std::move(win));
    return {};
  }

  void post(std::function<void()> task) override {
    auto boxed = std::make_unique<std::function<void()>>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) noexcept -> gboolean {
          try {
            (*static_cast<std::function<void()>*>(data))();
          } catch (...) {
            // A task must not unwind into the main loop; there is nobody to tell.
          }
          return G_SOURCE_REMOVE;
        },
        boxed.release(), &gtk::destroy_boxed<std::function<void()>>);
  }

  bool on_ui_thread() const noexcept override { return std::this_thread::get_id() == ui_thread_; }
  bool replies_carry_bytes() const noexcept override { return true; }

  bool load_url(std::string_view label, const std::string& url) override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return false;
    it->second->page->load(url);
    return true;
  }

  std::optional<std::string> window_title(std::string_view label) const override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return std::nullopt;
    const char* title = gtk_window_get_title(GTK_WINDOW(it->second->window));
    return std::string(title ? title : "");
  }

  void run_loop() override {
    if (windows_.empty()) return;
    gtk_main();
  }

  menu::MenuNatives* menu_natives() const override { return menus_.get(); }

  WindowNatives& natives() override { return *this; }

  void deliver_event(std::string_view label, const std::string& text) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    webkit_web_view_send_message_to_page(
        it->second->view,
        webkit_user_message_new(gtk::kEventMessage, g_variant_new_string(text.c_str())), nullptr,
        nullptr, nullptr);
  }

  void close_window(std::string_view label) override {
    auto it = windows_.find(label);
    if (it != windows_.end()) gtk_widget_destroy(it->second->window);
  }

  // --- WindowNatives ---

  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    labels.reserve(windows_.size());
    for (const auto& item : windows_) labels.push_back(item.first);
    return labels;
  }

  std::optional<WindowSnapshot> window_snapshot(std::string_view label) const override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    const gtk::WindowFacts facts = facts_of(*it->second);
    return snapshot_of([&facts](WindowField field) { return gtk::read_field(facts, field); });
  }

  std::optional<WindowValue> window_field(std::string_view label,
                                          WindowField field) const override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return gtk::read_field(facts_of(*it->second), field);
  }

  std::vector<Monitor> monitors() const override {
    std::vector<Monitor> list;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return list;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      const int scale = gdk_monitor_get_scale_factor(monitor);
      GdkRectangle area{};
      GdkRectangle work{};
      gdk_monitor_get_geometry(monitor, &area);
      gdk_monitor_get_workarea(monitor, &work);
      Monitor m;
      if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
      m.position = {area.x * scale, area.y * scale};
      m.size = physical_size(area.width, area.height, scale);
      m.work_position = {work.x * scale, work.y * scale};
      m.work_size = physical_size(work.width, work.height, scale);
      m.scale_factor = scale;
      // Without a primary monitor set (a bare X server), the first one stands in for it.
      m.primary = primary ? monitor == primary : i == 0;
      list.push_back(std::move(m));
    }
    return list;
  }

  std::optional<PhysicalPosition> cursor_position() const override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return PhysicalPosition{x * scale, y * scale};
  }

  bool toggle_maximize(std::string_view label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    GtkWindow* window = GTK_WINDOW(it->second->window);
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
    return true;
  }

  bool toggle_devtools(std::string_view label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    Window& win = *it->second;
    WebKitSettings* settings = webkit_web_view_get_settings(win.view);
    if (!webkit_settings_get_enable_developer_extras(settings)) return false;
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(win.view);
    if (win.devtools_open) {
      webkit_web_inspector_close(inspector);
      win.devtools_open = false;
    } else {
      if (!g_signal_handler_find(inspector, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &win)) {
        g_signal_connect(inspector, "closed", G_CALLBACK(&GtkRuntime::on_inspector_closed), &win);
      }
      webkit_web_inspector_show(inspector);
      win.devtools_open = true;
    }
    return true;
  }

 private:
  // The minimum is the one that fits the monitor (fit).
  static void apply_size_limits(GtkWindow* window, const WindowConfig& cfg, const WindowFit& fit) {
    GdkGeometry hints{};
    int mask = 0;
    if (cfg.min_width || cfg.min_height) {
      hints.min_width = fit.min_width;
      hints.min_height = fit.min_height;
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (cfg.max_width || cfg.max_height) {
      hints.max_width = cfg.max_width.value_or(G_MAXSHORT);
      hints.max_height = cfg.max_height.value_or(G_MAXSHORT);
      mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(mask));
  }

  static int window_functions(const WindowConfig& cfg) {
    int functions = GDK_FUNC_MOVE | GDK_FUNC_RESIZE;
    if (cfg.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (cfg.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (cfg.closable) functions |= GDK_FUNC_CLOSE;
    return functions;
  }

  // icon outlives the window (the plan's icon is the context's). The pixbuf reads its pixels
  // in place: GTK only reads them, and a copy would be kept for the whole run.
  static void set_icon(GtkWindow* window, const Image& icon) {
    GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_data(const_cast<guchar*>(icon.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                 static_cast<int>(icon.width * 4), nullptr, nullptr));
    gtk_window_set_icon(window, pixbuf.get());
  }

  // Dev builds may name one certificate (the local demo server's) that the web views accept
  // for the hosts the certificate itself names, as if a trusted authority had signed it.
  // Any other certificate, or this one for another host, still fails.
  Status trust_dev_certificate() {
    const std::string& pem = context_.config.dev_trusted_certificate_pem;
    if (pem.empty()) return {};
    GError* raw = nullptr;
    GObjectPtr<GTlsCertificate> cert(
        g_tls_certificate_new_from_pem(pem.c_str(), static_cast<gssize>(pem.size()), &raw));
    ErrorPtr error(raw);
    if (!cert) return fail(std::string("the trusted development certificate: ") + error->message);
    if (GPtrArray* names = g_tls_certificate_get_dns_names(cert.get())) {
      for (guint i = 0; i < names->len; ++i) {
        auto* name = static_cast<GBytes*>(g_ptr_array_index(names, i));
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(name, &size));
        std::string host(data, size);
        webkit_web_context_allow_tls_certificate_for_host(web_context_.get(), cert.get(),
                                                          host.c_str());
      }
      g_ptr_array_unref(names);
    }
    if (GPtrArray* addresses = g_tls_certificate_get_ip_addresses(cert.get())) {
      for (guint i = 0; i < addresses->len; ++i) {
        GCharPtr host(
            g_inet_address_to_string(static_cast<GInetAddress*>(g_ptr_array_index(addresses, i))));
        webkit_web_context_allow_tls_certificate_for_host(web_context_.get(), cert.get(),
                                                          host.get());
      }
      g_ptr_array_unref(addresses);
    }
    return {};
  }

  static gtk::WindowFacts facts_of(const Window& win) {
    return {win.window, win.view, &win.placement, win.maximizable, win.minimizable, win.keep_above};
  }

  void emit(const Window& win, std::string_view event, Json payload) const noexcept {
    try {
      if (events_.on_window_event) events_.on_window_event(win.label, event, std::move(payload));
    } catch (...) {
      // Out of memory: the pages miss this one event.
    }
  }

  static void on_theme_changed(GtkRuntime* self) noexcept {
    const Theme theme = desktop_theme();
    for (const auto& item : self->windows_) {
      self->emit(*item.second, window_events::kThemeChanged,
                 theme == Theme::Dark ? "dark" : "light");
    }
  }

  // The close button, Alt+F4, Ctrl+W, the menus' Close and Quit: the page's leave-page
  // question first, then the page's close-requested listeners (close_agreed).
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
    auto* win = static_cast<Window*>(data);
    try {
      win->page->ask_to_close();
    } catch (...) {
    }
    return TRUE;
  }

  void close_agreed(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    if (events_.on_close_requested && !events_.on_close_requested(label)) {
      return;  // the page has been asked and answers for itself
    }
    gtk_widget_destroy(it->second->window);
  }

  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) noexcept {
    auto* win = static_cast<Window*>(data);
    win->runtime->emit(*win, window_events::kFocus, nullptr);
    try {
      win->page->window_focused();
    } catch (...) {
    }
    return FALSE;
  }

  // Ctrl+W closes the window and Ctrl+Q every window, as on the Linux desktops, when the page
  // leaves the key alone (the view hands back only the keys the page did not take).
  static gboolean on_view_key(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
    auto* win = static_cast<Window*>(data);
    const auto modifiers =
        event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
    if (modifiers != static_cast<guint>(GDK_CONTROL_MASK)) return FALSE;
    const guint key = gdk_keyval_to_lower(event->keyval);
    if (key == GDK_KEY_w) {
      gtk_window_close(GTK_WINDOW(win->window));
      return TRUE;
    }
    if (key == GDK_KEY_q) {
      for (auto& item : win->runtime->windows_) gtk_window_close(GTK_WINDOW(item.second->window));
      return TRUE;
    }
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) noexcept {
    auto* win = static_cast<Window*>(data);
    win->runtime->emit(*win, window_events::kBlur, nullptr);
    return FALSE;
  }

  static void on_scale_changed(GtkWidget* widget, GParamSpec*, gpointer data) noexcept {
    auto* win = static_cast<Window*>(data);
    const int scale = gtk_widget_get_scale_factor(widget);
    const PhysicalSize size =
        physical_size(gtk_widget_get_allocated_width(GTK_WIDGET(win->view)),
                      gtk_widget_get_allocated_height(GTK_WIDGET(win->view)), scale);
    win->runtime->emit(
        *win, window_events::kScaleChanged,
        Json{{"scaleFactor", scale}, {"size", {{"width", size.width}, {"height", size.height}}}});
  }

  static void on_inspector_closed(WebKitWebInspector*, gpointer data) noexcept {
    static_cast<Window*>(data)->devtools_open = false;
  }

  // The engine asks for the dragged data as the drag moves over the view; the file list is
  // kept for the drop.
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                           guint, gpointer user) noexcept {
    auto* win = static_cast<Window*>(user);
    char** uris = gtk_selection_data_get_uris(data);
    if (!uris) return;
    try {
      std::vector<std::string> paths;
      for (char** uri = uris; *uri; ++uri) {
        if (GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)})
          paths.emplace_back(path.get());
      }
      win->dragged_paths = std::move(paths);
    } catch (...) {
    }
    g_strfreev(uris);
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext*, gint x, gint y, guint,
                               gpointer user) noexcept {
    auto* win = static_cast<Window*>(user);
    if (!win->dragged_paths.empty()) {
      const int scale = gtk_widget_get_scale_factor(widget);
      win->runtime->emit(*win, window_events::kDragDrop,
                         Json{{"paths", std::move(win->dragged_paths)},
                              {"position", {{"x", x * scale}, {"y", y * scale}}}});
      win->dragged_paths.clear();
    }
    return FALSE;  // the engine goes on with the page's own drop
  }

  static void on_window_realized(GtkWidget* widget, gpointer) noexcept {
    gpointer functions = g_object_get_data(G_OBJECT(widget), "tovra-functions");
    if (functions) {
      gdk_window_set_functions(gtk_widget_get_window(widget),
                               GdkWMFunction(GPOINTER_TO_INT(functions)));
    }
  }

  // The size hints tell the window manager the smallest size; without one that honours
  // them (or when another program resizes the window directly) the window grows back.
  // It is also where the pages hear of a new size or place.
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event,
                               gpointer data) noexcept {
    auto* win = static_cast<Window*>(data);
    gtk::note_configure(win->placement, widget, *event);
    if (!win->frame_fitted) fit_with_frame(*win, widget);
    if (event->width < win->min_width || event->height < win->min_height) {
      gtk_window_resize(GTK_WINDOW(widget), std::max(event->width, win->min_width),
                        std::max(event->height, win->min_height));
      return FALSE;
    }
    const int scale = gtk_widget_get_scale_factor(widget);
    const PhysicalSize size = physical_size(event->width, event->height, scale);
    if (size != win->reported_size) {
      win->reported_size = size;
      win->runtime->emit(*win, window_events::kResized,
                         Json{{"width", size.width}, {"height", size.height}});
    }
    const GdkRectangle& frame = win->placement.frame;
    const PhysicalPosition position{frame.x * scale, frame.y * scale};
    if (position != win->reported_position) {
      win->reported_position = position;
      win->runtime->emit(*win, window_events::kMoved, Json{{"x", position.x}, {"y", position.y}});
    }
    return FALSE;
  }

  // The window manager's frame (a title bar) is known once it has framed the window: the
  // frame's outer size goes into the work area, and the minimum gives way to it.
  static void fit_with_frame(Window& win, GtkWidget* widget) {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GtkWindow* window = GTK_WINDOW(widget);
    if (!gdk || !win.config || gtk_window_is_maximized(window) ||
        (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
      return;
    }
    const std::optional<FrameExtents> frame = gtk::frame_extents(gdk);
    if (!frame) return;
    win.frame_fitted = true;
    const int width = gdk_window_get_width(gdk);
    const int height = gdk_window_get_height(gdk);
    const WindowFit fit = gtk::fit_to_monitor(*win.config, *frame);
    win.min_width = fit.min_width;
    win.min_height = fit.min_height;
    apply_size_limits(window, *win.config, fit);
    if (fit.width >= width && fit.height >= height) return;
    gtk_window_resize(window, fit.width, fit.height);
    if (fit.outer) gtk_window_move(window, fit.outer->x, fit.outer->y);
  }

  static void on_window_destroyed(GtkWidget*, gpointer data) noexcept {
    auto* win = static_cast<Window*>(data);
    GtkRuntime* self = win->runtime;
    std::string label = win->label;
    auto node = self->windows_.extract(label);  // frees win at the end of this scope
    try {
      if (self->events_.on_window_closed) self->events_.on_window_closed(label);
    } catch (...) {
    }
    if (self->windows_.empty()) gtk_main_quit();
  }

  void page_gone(const std::string& label) const noexcept {
    try {
      if (events_.on_page_gone) events_.on_page_gone(label);
    } catch (...) {
    }
  }

  // What a window's page driver needs of the application.
  gtk::PageSettings page_settings(const std::string& label, const Image& icon) const {
    const AppConfig& config = context_.config;
    auto base = url::Url::parse(config.pages_location);
    return gtk::PageSettings{label,
                             config.product_name,
                             &icon,
                             config.security.reserved_fragment_keys,
                             base ? base->origin() : std::string(),
                             unserved_hosts(context_),
                             gtk::OutboundSettings{base ? base->origin() : std::string(),
                                                   [this, label](const std::string& url) {
                                                     if (events_.on_open_outside)
                                                       events_.on_open_outside(label, url);
                                                   }}};
  }

  // A navigation became a download: the page it started from stays.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download,
                                  gpointer data) noexcept {
    auto* self = static_cast<GtkRuntime*>(data);
    WebKitWebView* view = webkit_download_get_web_view(download);
    for (const auto& item : self->windows_) {
      if (item.second->view == view && item.second->page) item.second->page->download_started();
    }
  }

  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message,
                                  gpointer data) noexcept {
    auto* win = static_cast<Window*>(data);
    if (g_strcmp0(webkit_user_message_get_name(message), gtk::kIpcMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return TRUE;
    try {
      auto pending = std::make_shared<PendingReply>(message);
      auto framed = gtk::unframe_bridge_message(g_variant_get_string(params, nullptr));
      win->runtime->events_.on_message(
          win->label, framed ? std::string(framed->caller_url) : std::string(),
          framed ? std::string(framed->text) : std::string(),
          [pending](const IpcReply& answer) { pending->send(answer); });
    } catch (...) {
      // Out of memory or a command that threw: the call is dropped unanswered.
    }
    return TRUE;
  }

  // The folder of the web process end of the bridge: web-extension/ beside the program in a
  // build tree, else ../lib/tovra-desktop/web-extension/ from the installed program.
  static Result<std::string> web_extension_directory() {
    GError* raw = nullptr;
    GCharPtr exe(g_file_read_link("/proc/self/exe", &raw));
    ErrorPtr error(raw);
    if (!exe) return fail(std::string("cannot find the program's own file: ") + error->message);
    GCharPtr dir(g_path_get_dirname(exe.get()));
    constexpr const char* kModule = "libtovra-web-extension.so";
    GCharPtr candidate(g_build_filename(dir.get(), "web-extension", nullptr));
    GCharPtr module(g_build_filename(candidate.get(), kModule, nullptr));
    if (g_file_test(module.get(), G_FILE_TEST_IS_REGULAR)) return std::string(candidate.get());
    return fail(std::string("the page command module ") + kModule + " is missing beside " +
                exe.get());
  }

  static void on_initialize_web_extensions(WebKitWebContext* context, gpointer data) noexcept {
    auto* self = static_cast<GtkRuntime*>(data);
    webkit_web_context_set_web_extensions_directory(context, self->extension_dir_.c_str());
    try {
      webkit_web_context_set_web_extensions_initialization_user_data(
          context, gtk::web_process_data(self->context_));
    } catch (...) {
      // Out of memory before the first page: nothing sensible is left to do.
      std::abort();
    }
  }

  const AppContext& context_;
  RuntimeEvents events_;
  std::thread::id ui_thread_;
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::unique_ptr<gtk::PermissionRequests> permissions_;
  gtk::FilterPtr blocked_loads_;
  std::string extension_dir_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::unique_ptr<gtk::GtkMenus> menus_;  // after windows_: it goes first
};

}  // namespace

Result<std::unique_ptr<Runtime>> Runtime::create(const AppContext& context, RuntimeEvents events) {
  // A picture's pixels and a long message's text are blocks of many megabytes, made and freed
  // on worker threads. glibc would raise its threshold for mapping a block of its own after
  // the first such block is freed, and keep later ones in its heaps once freed, so the
  // program would stay as large as the most it ever held at once. A fixed threshold gives
  // every large block back to the system when it is freed.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);  // NOLINT(concurrency-mt-unsafe): under malloc's lock
  auto runtime = std::make_unique<GtkRuntime>(context, std::move(events));
  if (auto status = runtime->init(); !status) return fail(status.error().message);
  return std::unique_ptr<Runtime>(std::move(runtime));
}

}  // namespace tovra::shell
