// The engine's floor for the page command round-trip benchmark: a bare WebKitGTK window whose
// page posts to a script message handler with reply in its own (main) world, answered at once
// on the UI thread with a fixed 64-character string, the size of a state token. No module, no
// JSON, no policy: what any page -> native -> page call costs in this engine. Painting and the
// certificate are set up the way the program sets them up.
//
//   tovra_bench_bridge_floor URL CERT.pem

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <initializer_list>

namespace {

constexpr const char* kHandler = "benchFloor";
constexpr const char* kAnswer = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), kAnswer);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL CERT.pem\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(argv[2], &error);
  if (!cert) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
    return 1;
  }
  for (const char* host : {"127.0.0.1", "127.0.0.2"}) {
    webkit_web_context_allow_tls_certificate_for_host(context, cert, host);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::benchFloor",
                   G_CALLBACK(on_message), nullptr);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                              nullptr)) {
    std::fprintf(stderr, "cannot register the message handler\n");
    return 1;
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(settings, FALSE);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(cert);
  return 0;
}
