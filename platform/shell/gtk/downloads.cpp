#include "shell/gtk/downloads.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "shell/gtk/boxed.h"
#include "shell/navigation/download_policy.h"

namespace tovra::shell::gtk {
namespace {

constexpr const char* kPageKey = "tovra-committed-page";
constexpr const char* kOpenerKey = "tovra-download-opener";

// The page a view shows: the address of its last committed load. While a navigation is
// under way the view's own address is already the new one, and a download is what that
// navigation turns into, so the page that started it is the one still shown.
const char* shown_page(WebKitWebView* view) {
  return view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kPageKey)) : nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  g_object_set_data_full(G_OBJECT(view), kPageKey, g_strdup(webkit_web_view_get_uri(view)), g_free);
}

// One save dialog and the download it decides.
struct SaveChoice {
  WebKitDownload* download;
  GtkFileChooserNative* dialog;
};

void on_save_response(GtkNativeDialog*, gint response, gpointer data) noexcept {
  std::unique_ptr<SaveChoice> choice(static_cast<SaveChoice*>(data));
  char* uri = nullptr;
  if (response == GTK_RESPONSE_ACCEPT)
    uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(choice->dialog));
  if (uri) {
    // The dialog has already asked before replacing a file.
    webkit_download_set_allow_overwrite(choice->download, TRUE);
    webkit_download_set_destination(choice->download, uri);
    g_free(uri);
  } else {
    webkit_download_cancel(choice->download);
  }
  g_object_unref(choice->dialog);
  g_object_unref(choice->download);
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested,
                               gpointer) noexcept {
  GtkWindow* parent = nullptr;
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    if (auto* opener = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(view), kOpenerKey)))
      view = opener;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(toplevel)) parent = GTK_WINDOW(toplevel);
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser, folder ? folder : g_get_home_dir());
  try {
    gtk_file_chooser_set_current_name(chooser,
                                      download_file_name(suggested ? suggested : "").c_str());
  } catch (...) {
    g_object_unref(dialog);
    webkit_download_cancel(download);
    return TRUE;
  }
  // The download waits, neither written nor lost, until the dialog answers.
  auto choice =
      std::make_unique<SaveChoice>(SaveChoice{WEBKIT_DOWNLOAD(g_object_ref(download)), dialog});
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), choice.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) noexcept {
  const auto* pages_location = static_cast<const std::string*>(data);
  bool allowed = false;
  try {
    const char* page = shown_page(webkit_download_get_web_view(download));
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* url = request ? webkit_uri_request_get_uri(request) : nullptr;
    // The engine tells which document started the download only by the request's Referer
    // (the top page's or a frame's address, cut to the origin across origins).
    SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
    const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    allowed =
        page && url &&
        may_start_download(DownloadStart{page, url, referrer ? referrer : ""}, *pages_location);
  } catch (...) {
  }
  if (!allowed) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void lend_page_for_downloads(WebKitWebView* view, WebKitWebView* opener) {
  g_object_set_data_full(G_OBJECT(view), kPageKey, g_strdup(shown_page(opener)), g_free);
  g_object_set_data(G_OBJECT(view), kOpenerKey, opener);
}

void guard_downloads(WebKitWebContext* context, std::string pages_location) {
  auto owned = std::make_unique<std::string>(std::move(pages_location));
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(on_download_started), owned.release(),
      [](gpointer data, GClosure*) { destroy_boxed<std::string>(data); }, GConnectFlags{});
}

void watch_page_for_downloads(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace tovra::shell::gtk
