#pragma once

// Page notifications on the desktop's notification service (org.freedesktop.Notifications on
// the session bus), under the application's name and icon. Clicking one brings its window to
// the front and fires the page's "click"; a notification the user dismisses fires "close",
// and one the page closes leaves the desktop. The bus is reached only when the first
// notification shows, never at start.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <list>
#include <string>

#include "shell/gtk/gobject_ref.h"
#include "shell/navigation/notification_text.h"

namespace tovra::shell::gtk {

class DesktopNotifications {
 public:
  // app_name and icon_name are what the service shows (the product's name, and the icon
  // its desktop entry names).
  DesktopNotifications(std::string app_name, std::string icon_name);
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;
  ~DesktopNotifications();

  // Shows notification, which view's page made.
  void show(WebKitNotification* notification, WebKitWebView* view);

 private:
  struct Shown {
    GObjectRef<WebKitNotification> notification;
    GObjectRef<WebKitWebView> view;
    std::uint32_t id = 0;  // the service's, once it answered
    std::string owner;     // the unique bus name the notification was sent to
    bool withdrawn = false;
  };

  static void on_bus(GObject* source, GAsyncResult* result, gpointer data) noexcept;
  static void on_owner(GObject* source, GAsyncResult* result, gpointer data) noexcept;
  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) noexcept;
  static void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept;
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* signal, GVariant* parameters, gpointer data) noexcept;
  static void on_page_closed(WebKitNotification* notification, gpointer data) noexcept;
  void send(Shown& shown);
  void notify(Shown& shown, const std::string& owner);
  std::list<Shown>::iterator find(WebKitNotification* notification);
  void forget(std::list<Shown>::iterator shown);
  void withdraw(std::uint32_t id, const std::string& owner);

  std::string app_name_;
  std::string icon_name_;
  GObjectRef<GCancellable> cancel_;
  GObjectRef<GDBusConnection> bus_;
  bool connecting_ = false;
  guint subscription_ = 0;
  std::list<Shown> shown_;
  // Whether the service, by its unique name, reads markup in bodies: asked once per owner.
  std::string markup_owner_;
  bool markup_ = false;
  RateBound rate_{kNotificationsPerSecond, kNotificationBurst};
};

}  // namespace tovra::shell::gtk
