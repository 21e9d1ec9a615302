// The web process end of the command bridge, loaded by the engine into every web process.
// It gives the top frame's document, in the page's own script world, two native functions,
// which the page API takes and removes before any page script runs:
// __tovraIpc(text, callback) sends each call to the window as one user message,
// "<caller URL>\n<text>", and hands the window's reply text to callback;
// __tovraEvents(callback) names the function that each event the window sends to the page
// (a "tovra-event" message) is handed to, as text.
//
// The caller URL is never one the page supplied: it is the document's URL read in a script
// world of this module's own, which no page script can reach or change. A function is only
// good while the document it was made for is the frame's current one, so a script still
// holding the function of a document the frame has left cannot speak for the new one.

#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "boxed.h"
#include "foreign_frames.h"
#include "fragment_guard.h"
#include "page_messages.h"
#include "request_filter.h"

namespace {

using tovra::shell::gtk::kEventMessage;
using tovra::shell::gtk::kIpcMessage;

constexpr const char* kFunctionName = "__tovraIpc";
constexpr const char* kEventsFunctionName = "__tovraEvents";
constexpr const char* kUrlWorld = "tovra-bridge";

// The top frame's documents, counted: each new one makes the functions of the earlier ones
// stale.
struct PageDocuments {
  PageDocuments(WebKitWebPage* page_object, WebKitFrame* frame_object) {
    g_weak_ref_init(&page, page_object);
    g_weak_ref_init(&frame, frame_object);
  }
  PageDocuments(const PageDocuments&) = delete;
  PageDocuments& operator=(const PageDocuments&) = delete;
  ~PageDocuments() {
    g_weak_ref_clear(&page);
    g_weak_ref_clear(&frame);
    if (url_getter) g_object_unref(url_getter);
    if (event_sink) g_object_unref(event_sink);
  }
  GWeakRef page{};
  GWeakRef frame{};
  std::uint64_t generation = 0;
  // A function of our own world that reads the current document's URL, made once per
  // document (compiling it for every call would cost more than the call itself).
  JSCValue* url_getter = nullptr;
  std::uint64_t getter_generation = 0;
  // The current document's event function, named by its page API.
  JSCValue* event_sink = nullptr;
  std::uint64_t sink_generation = 0;
};
using Documents = std::shared_ptr<PageDocuments>;

// What one native function was made for. A function can outlive its page (handed to
// another page of the same process), so it shares the record.
struct Binding {
  Documents documents;
  std::uint64_t generation;
};

WebKitScriptWorld* url_world() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name(kUrlWorld);
  return world;
}

// The current document's URL, read where the page cannot interpose.
std::string document_url(PageDocuments& documents, WebKitFrame* frame) {
  if (!documents.url_getter || documents.getter_generation != documents.generation) {
    if (documents.url_getter) g_object_unref(documents.url_getter);
    documents.url_getter = nullptr;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, url_world());
    if (!context) return {};
    documents.url_getter =
        jsc_context_evaluate(context, "(function () { return document.URL; })", -1);
    documents.getter_generation = documents.generation;
    g_object_unref(context);
    if (!documents.url_getter) return {};
  }
  std::string url;
  JSCValue* value = jsc_value_function_call(documents.url_getter, G_TYPE_NONE);
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    url = text;
    g_free(text);
  }
  if (value) g_object_unref(value);
  return url;
}

// A reply's bytes, when the window sent them beside its text as a sealed memory file: a
// Uint8Array read from the file. (The engine keeps typed arrays in its own guarded heap, so
// the file cannot back one itself.) Null when the reply has none; when they cannot be read,
// the reason as a string, for the page to fail the call with.
JSCValue* reply_bytes(WebKitUserMessage* reply, JSCContext* context) {
  GUnixFDList* files = webkit_user_message_get_fd_list(reply);
  if (!files) return nullptr;
  auto unreadable = [context](int error) {
    return jsc_value_new_string(
        context, (std::string("cannot read the answer's bytes: ") + g_strerror(error)).c_str());
  };
  const int fd = g_unix_fd_list_get_length(files) == 1 ? g_unix_fd_list_get(files, 0, nullptr) : -1;
  if (fd < 0) return unreadable(EBADF);
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) {
    const int error = errno;
    ::close(fd);
    return unreadable(error);
  }
  const auto size = static_cast<std::size_t>(facts.st_size);
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  auto* data = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(array, &length));
  int error = length == size ? 0 : ENOMEM;
  for (std::size_t done = 0; error == 0 && done < size;) {
    const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      error = n < 0 ? errno : EIO;
    else
      done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (error == 0) return array;
  g_object_unref(array);
  return unreadable(error);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* callback = static_cast<JSCValue*>(data);
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  if (reply) {
    GVariant* params = webkit_user_message_get_parameters(reply);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
      JSCContext* context = jsc_value_get_context(callback);
      JSCValue* bytes = reply_bytes(reply, context);
      if (!bytes) bytes = jsc_value_new_undefined(context);
      JSCValue* ignored =
          jsc_value_function_call(callback, G_TYPE_STRING, g_variant_get_string(params, nullptr),
                                  JSC_TYPE_VALUE, bytes, G_TYPE_NONE);
      if (ignored) g_object_unref(ignored);
      g_object_unref(bytes);
    }
    g_object_unref(reply);
  }
  g_object_unref(callback);
}

void post(const char* text, JSCValue* callback, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  PageDocuments* documents = binding->documents.get();
  if (binding->generation != documents->generation) return;  // its document is gone
  if (!text || !callback || !jsc_value_is_function(callback)) return;
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&documents->page));
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&documents->frame));
  if (page && frame) {
    std::string message = document_url(*documents, frame);
    message += '\n';
    message += text;
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(kIpcMessage, g_variant_new_string(message.c_str())), nullptr,
        on_reply, g_object_ref(callback));
  }
  if (frame) g_object_unref(frame);
  if (page) g_object_unref(page);
}

void set_event_sink(JSCValue* callback, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  PageDocuments* documents = binding->documents.get();
  if (binding->generation != documents->generation) return;  // its document is gone
  if (!callback || !jsc_value_is_function(callback)) return;
  if (documents->event_sink) g_object_unref(documents->event_sink);
  documents->event_sink = JSC_VALUE(g_object_ref(callback));
  documents->sink_generation = documents->generation;
}

// An event from the window for the current document; dropped while its page API has named
// no function (or one of an earlier document).
gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kEventMessage) != 0) return FALSE;
  auto* held = static_cast<Documents*>(g_object_get_data(G_OBJECT(page), kUrlWorld));
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!held || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) return TRUE;
  PageDocuments& documents = **held;
  if (!documents.event_sink || documents.sink_generation != documents.generation) return TRUE;
  JSCValue* ignored = jsc_value_function_call(documents.event_sink, G_TYPE_STRING,
                                              g_variant_get_string(params, nullptr), G_TYPE_NONE);
  if (ignored) g_object_unref(ignored);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  // One record per page, kept on the page; the page outlives its documents.
  auto* held = static_cast<Documents*>(g_object_get_data(G_OBJECT(page), kUrlWorld));
  if (!held) {
    auto owned = std::make_unique<Documents>(std::make_shared<PageDocuments>(page, frame));
    held = owned.get();
    g_object_set_data_full(G_OBJECT(page), kUrlWorld, owned.release(),
                           &tovra::shell::gtk::destroy_boxed<Documents>);
  } else {
    g_weak_ref_set(&(*held)->frame, frame);
  }
  const Documents& documents = *held;
  ++documents->generation;
  if (documents->event_sink) g_object_unref(documents->event_sink);
  documents->event_sink = nullptr;  // the new document's page API names its own

  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto binding = std::make_unique<Binding>(Binding{documents, documents->generation});
  JSCValue* function = jsc_value_new_function(
      context, kFunctionName, G_CALLBACK(post), binding.release(),
      &tovra::shell::gtk::destroy_boxed<Binding>, G_TYPE_NONE, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kFunctionName, function);
  g_object_unref(function);
  auto sink_binding = std::make_unique<Binding>(Binding{documents, documents->generation});
  JSCValue* events = jsc_value_new_function(
      context, kEventsFunctionName, G_CALLBACK(set_event_sink), sink_binding.release(),
      &tovra::shell::gtk::destroy_boxed<Binding>, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kEventsFunctionName, events);
  g_object_unref(events);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* user_data) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  // The window's data: the hosts whose loads it refuses, the fragment keys only it sends,
  // the web app's origin.
  if (user_data && g_variant_is_of_type(user_data, G_VARIANT_TYPE("(asass)"))) {
    GVariant* hosts = g_variant_get_child_value(user_data, 0);
    GVariant* keys = g_variant_get_child_value(user_data, 1);
    GVariant* origin = g_variant_get_child_value(user_data, 2);
    tovra::shell::gtk::filter_requests(extension, hosts);
    tovra::shell::gtk::guard_fragments(extension, keys);
    tovra::shell::gtk::keep_from_foreign_frames(origin);
    g_variant_unref(origin);
    g_variant_unref(keys);
    g_variant_unref(hosts);
  }
}
