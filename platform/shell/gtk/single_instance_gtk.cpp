// One instance through GtkApplication, which keys it by the application id on the session
// bus: the first start owns the name, a later one finds it taken and activates the owner
// over the bus instead. The bus releases the name when its owner's connection closes, so a
// crashed instance leaves nothing behind.

#include <gtk/gtk.h>

#include <string>

#include "shell/single_instance.h"

namespace tovra::shell {
namespace {

// Another start asked for the application: its windows come to the front, un-minimised.
// GtkApplication has already taken the start-up notification of the other start, so the
// window manager lets the window take the focus.
void on_activate(GApplication*, gpointer) noexcept {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) continue;
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
    gtk_window_deiconify(window);
    gtk_window_present(window);
  }
  g_list_free(windows);
}

}  // namespace

InstanceRole claim_instance(std::string_view identifier) {
  auto id = application_id(identifier);
  if (!id) return InstanceRole::First;
  // GtkApplication opens the display when it registers and ends the process where there is
  // none; without one this start is alone, and the runtime says what is wrong.
  if (!gtk_init_check(nullptr, nullptr)) return InstanceRole::First;
  // Kept for the life of the process, never released: GLib complains when a registered
  // application goes before the process, and the bus frees its name when the process ends.
  static GtkApplication* const app = gtk_application_new(id->c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // Without a session bus this registers as a lone instance, quietly.
  if (!app || !g_application_register(G_APPLICATION(app), nullptr, nullptr)) {
    return InstanceRole::First;
  }
  if (g_application_get_is_remote(G_APPLICATION(app))) {
    g_application_activate(G_APPLICATION(app));
    // The activation is sent asynchronously; it must leave before this process ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    return InstanceRole::Second;
  }
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  return InstanceRole::First;
}

}  // namespace tovra::shell
