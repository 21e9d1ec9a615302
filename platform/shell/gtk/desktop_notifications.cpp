#include "shell/gtk/desktop_notifications.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tovra::shell::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The action a click on the notification itself invokes.
constexpr const char* kDefaultAction = "default";
// NotificationClosed's reason when the user dismissed it.
constexpr std::uint32_t kDismissedByUser = 2;

bool cancelled(const GError* error) {
  return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

// A reply for a notification that may have gone in the meantime: it carries the
// notification, found again by pointer, and the service's unique name once known.
struct Pending {
  DesktopNotifications* self;
  WebKitNotification* notification;
  std::string owner;
  bool started = false;  // the service was asked to start, having had no owner
};

// A finished call: nothing when it was cancelled (the notifications, and this object, are
// going), otherwise its reply, null when the call failed.
std::optional<GVariant*> reply_of(GObject* source, GAsyncResult* result) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  const bool stopped = cancelled(error);
  g_clear_error(&error);
  if (stopped) return std::nullopt;
  return reply;
}

// Asks bus for the service's unique name of the moment; the answer reaches done with pending.
void ask_owner(GDBusConnection* bus, GCancellable* cancel, GAsyncReadyCallback done,
               std::unique_ptr<Pending> pending) {
  g_dbus_connection_call(bus, kBus, kBusPath, kBus, "GetNameOwner", g_variant_new("(s)", kService),
                         G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel, done,
                         pending.release());
}

}  // namespace

DesktopNotifications::DesktopNotifications(std::string app_name, std::string icon_name)
    : app_name_(std::move(app_name)),
      icon_name_(std::move(icon_name)),
      cancel_(g_cancellable_new()) {}

DesktopNotifications::~DesktopNotifications() {
  g_cancellable_cancel(cancel_.get());
  for (Shown& shown : shown_) {
    g_signal_handlers_disconnect_by_data(shown.notification.get(), this);
  }
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void DesktopNotifications::show(WebKitNotification* notification, WebKitWebView* view) {
  if (!rate_.take(RateBound::Clock::now())) {
    // Past the bound: the page hears its notification close, and the desktop sees nothing.
    webkit_notification_close(notification);
    return;
  }
  shown_.push_back(Shown{take_ref(notification), take_ref(view), 0, {}, false});
  g_signal_connect(notification, "closed", G_CALLBACK(&DesktopNotifications::on_page_closed), this);
  if (bus_) {
    send(shown_.back());
  } else if (!connecting_) {
    connecting_ = true;
    g_bus_get(G_BUS_TYPE_SESSION, cancel_.get(), &DesktopNotifications::on_bus, this);
  }
}

void DesktopNotifications::on_bus(GObject*, GAsyncResult* result, gpointer data) noexcept {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (cancelled(error)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<DesktopNotifications*>(data);
  self->connecting_ = false;
  if (!bus) {
    // No session bus: the desktop has nowhere to show them.
    g_clear_error(&error);
    for (auto it = self->shown_.begin(); it != self->shown_.end();) self->forget(it++);
    return;
  }
  self->bus_.reset(bus);
  self->subscription_ = g_dbus_connection_signal_subscribe(
      bus, nullptr, kService, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &DesktopNotifications::on_signal, self, nullptr);
  for (Shown& shown : self->shown_) self->send(shown);
}

std::list<DesktopNotifications::Shown>::iterator DesktopNotifications::find(
    WebKitNotification* notification) {
  return std::find_if(shown_.begin(), shown_.end(),
                      [&](const Shown& s) { return s.notification.get() == notification; });
}

// Each notification goes to the service's unique name of the moment: its signals are then
// told from those of any other program by their sender.
void DesktopNotifications::send(Shown& shown) {
  ask_owner(bus_.get(), cancel_.get(), &DesktopNotifications::on_owner,
            std::make_unique<Pending>(Pending{this, shown.notification.get(), {}, false}));
}

void DesktopNotifications::on_owner(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  const std::optional<GVariant*> finished = reply_of(source, result);
  if (!finished) return;
  GVariant* reply = *finished;
  DesktopNotifications* self = pending->self;
  auto shown = self->find(pending->notification);
  if (shown == self->shown_.end()) {
    if (reply) g_variant_unref(reply);
    return;
  }
  if (!reply) {
    if (pending->started) return self->forget(shown);
    // No owner yet: a service the bus starts on demand is started, then asked for again.
    pending->started = true;
    GDBusConnection* bus = self->bus_.get();
    g_dbus_connection_call(
        bus, kBus, kBusPath, kBus, "StartServiceByName", g_variant_new("(su)", kService, 0U),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, self->cancel_.get(),
        [](GObject* from, GAsyncResult* started, gpointer again) noexcept {
          std::unique_ptr<Pending> retry(static_cast<Pending*>(again));
          const std::optional<GVariant*> answer = reply_of(from, started);
          if (!answer) return;
          if (*answer) g_variant_unref(*answer);
          GCancellable* cancel = retry->self->cancel_.get();
          ask_owner(G_DBUS_CONNECTION(from), cancel, &DesktopNotifications::on_owner,
                    std::move(retry));
        },
        pending.release());
    return;
  }
  const char* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  pending->owner = owner;
  g_variant_unref(reply);
  if (pending->owner == self->markup_owner_) return self->notify(*shown, pending->owner);
  GDBusConnection* bus = self->bus_.get();
  const std::string destination = pending->owner;
  g_dbus_connection_call(bus, destination.c_str(), kPath, kService, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, self->cancel_.get(),
                         &DesktopNotifications::on_capabilities, pending.release());
}

void DesktopNotifications::on_capabilities(GObject* source, GAsyncResult* result,
                                           gpointer data) noexcept {
  const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  const std::optional<GVariant*> finished = reply_of(source, result);
  if (!finished) return;
  GVariant* reply = *finished;
  DesktopNotifications* self = pending->self;
  // A service that does not say is taken to read markup: escaping costs it nothing but the
  // look of a stray entity, while the other mistake shows the page's markup.
  bool markup = true;
  if (reply) {
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    const char* capability = nullptr;
    markup = false;
    while (g_variant_iter_loop(capabilities, "&s", &capability)) {
      if (g_strcmp0(capability, "body-markup") == 0) markup = true;
    }
    g_variant_iter_free(capabilities);
    g_variant_unref(reply);
  }
  self->markup_owner_ = pending->owner;
  self->markup_ = markup;
  auto shown = self->find(pending->notification);
  if (shown != self->shown_.end()) self->notify(*shown, pending->owner);
}

void DesktopNotifications::notify(Shown& shown, const std::string& owner) {
  WebKitNotification* notification = shown.notification.get();
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(icon_name_.c_str()));
  // Texts reach the bus only as valid UTF-8 (the engine's strings are, but a bad one would
  // end the connection).
  auto text = [](const char* value, std::size_t max) {
    return value && g_utf8_validate(value, -1, nullptr) ? cut_text(value, max) : std::string();
  };
  const std::string title =
      text(webkit_notification_get_title(notification), kMaxNotificationTitle);
  std::string body = text(webkit_notification_get_body(notification), kMaxNotificationBody);
  if (markup_) body = escape_markup(body);
  g_dbus_connection_call(
      bus_.get(), owner.c_str(), kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0U, icon_name_.c_str(), title.c_str(),
                    body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(),
      &DesktopNotifications::on_notify_reply,
      std::make_unique<Pending>(Pending{this, notification, owner, false}).release());
}

void DesktopNotifications::on_notify_reply(GObject* source, GAsyncResult* result,
                                           gpointer data) noexcept {
  const std::unique_ptr<Pending> owned(static_cast<Pending*>(data));
  const Pending& pending = *owned;
  const std::optional<GVariant*> finished = reply_of(source, result);
  if (!finished) return;
  GVariant* reply = *finished;
  DesktopNotifications* self = pending.self;
  auto shown = self->find(pending.notification);
  std::uint32_t id = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
  }
  if (shown == self->shown_.end()) return;
  if (!reply) {
    self->forget(shown);
    return;
  }
  shown->id = id;
  shown->owner = pending.owner;
  // The page closed it before the service said its number.
  if (shown->withdrawn) {
    self->withdraw(id, pending.owner);
    self->forget(shown);
  }
}

void DesktopNotifications::on_signal(GDBusConnection*, const gchar* sender, const gchar*,
                                     const gchar*, const gchar* signal, GVariant* parameters,
                                     gpointer data) noexcept {
  auto* self = static_cast<DesktopNotifications*>(data);
  std::uint32_t id = 0;
  // Only the service a notification was sent to speaks for it.
  auto from_its_service = [&](const Shown& s) {
    return s.id == id && id != 0 && sender && s.owner == sender;
  };
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto shown = std::find_if(self->shown_.begin(), self->shown_.end(), from_its_service);
    if (shown == self->shown_.end() || g_strcmp0(action, kDefaultAction) != 0) return;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(shown->view.get()));
    if (GTK_IS_WINDOW(toplevel)) gtk_window_present(GTK_WINDOW(toplevel));
    webkit_notification_clicked(shown->notification.get());
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto shown = std::find_if(self->shown_.begin(), self->shown_.end(), from_its_service);
    if (shown == self->shown_.end()) return;
    GObjectRef<WebKitNotification> notification = take_ref(shown->notification.get());
    self->forget(shown);
    // Tells the page ("close"); the handler that would withdraw it is gone already.
    if (reason == kDismissedByUser) webkit_notification_close(notification.get());
  }
}

void DesktopNotifications::on_page_closed(WebKitNotification* notification,
                                          gpointer data) noexcept {
  auto* self = static_cast<DesktopNotifications*>(data);
  auto shown = self->find(notification);
  if (shown == self->shown_.end()) return;
  if (shown->id == 0 && self->bus_) {
    // Asked for, not yet numbered: withdrawn once the service answers.
    shown->withdrawn = true;
    return;
  }
  if (shown->id != 0) self->withdraw(shown->id, shown->owner);
  self->forget(shown);
}

void DesktopNotifications::withdraw(std::uint32_t id, const std::string& owner) {
  if (!bus_) return;
  g_dbus_connection_call(bus_.get(), owner.c_str(), kPath, kService, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
}

void DesktopNotifications::forget(std::list<Shown>::iterator shown) {
  g_signal_handlers_disconnect_by_data(shown->notification.get(), this);
  shown_.erase(shown);
}

}  // namespace tovra::shell::gtk
