// The engine's own floor for the whole-program benchmark: a bare WebKitGTK window of the same
// size on the same page, with nothing of ours in it. It accepts the demo server's certificate
// the same way the program's dev builds do. With --cpu-painting it paints the way the program
// does (no hardware acceleration, no WebGL), so that the two compare like for like; without
// it, the engine paints as it chooses by default.
//
//   tovra_bench_bare_window [--cpu-painting] URL CERT.pem

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

int main(int argc, char** argv) {
  const bool cpu_painting = argc == 4 && std::strcmp(argv[1], "--cpu-painting") == 0;
  if (argc != 3 && !cpu_painting) {
    std::fprintf(stderr, "usage: %s [--cpu-painting] URL CERT.pem\n", argv[0]);
    return 2;
  }
  const char* url = argv[argc - 2];
  const char* cert_file = argv[argc - 1];
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_file, &error);
  if (!cert) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  for (const char* host : {"127.0.0.1", "127.0.0.2"}) {
    webkit_web_context_allow_tls_certificate_for_host(context, cert, host);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  if (cpu_painting) {
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(settings, FALSE);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(cert);
  return 0;
}
