#pragma once

// The narrow interface a platform backend implements (gtk/, webview2/): native windows with a
// web view each, the event loop, and a way onto the UI thread. Checks and bookkeeping live
// above it, in app.cpp.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/app_context.h"
#include "shell/bridge/invoke.h"
#include "shell/bridge/ipc.h"
#include "shell/groups/menu/menu_natives.h"
#include "shell/groups/window_natives.h"

namespace tovra::shell {

// What a backend reports to the shell, always on the UI thread.
struct RuntimeEvents {
  // A bridge message from the top-level document of window's web view: caller_url is that
  // document's URL as the engine reports it, text the page's message. reply delivers the
  // reply to that page; call it on the UI thread, once.
  std::function<void(const std::string& window_label, std::string caller_url, std::string text,
                     std::function<void(IpcReply)> reply)>
      on_message;
  // The window is gone (closed by the user or destroyed).
  std::function<void(const std::string& window_label)> on_window_closed;
  // The window's page has gone: a new document has replaced it, or its process ended.
  std::function<void(const std::string& window_label)> on_page_gone;
  // Something happened to the window that its pages may hear: a name of window_events.h
  // and its payload.
  std::function<void(const std::string& window_label, std::string_view event, Json payload)>
      on_window_event;
  // The user asks to close the window: true closes it now; false keeps it open until
  // close_window is called (or for good, if the page keeps it).
  std::function<bool(const std::string& window_label)> on_close_requested;
  // The window's page asked for url to be opened outside it (navigation/outbound.h): the
  // system's handler is the opener's to call.
  std::function<void(const std::string& window_label, const std::string& url)> on_open_outside;
};

struct WindowPlan {
  const WindowConfig* config = nullptr;
  std::vector<std::string> scripts;
  const Image* icon = nullptr;  // used when not empty; outlives the window
};

class Runtime {
 public:
  Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  virtual ~Runtime() = default;

  // Initialises the toolkit and the web engine's profile. context must outlive the runtime.
  static Result<std::unique_ptr<Runtime>> create(const AppContext& context, RuntimeEvents events);

  // Creates the window with an empty view: its first page comes with load_url, so that the
  // first load is the only one and no second navigation races it.
  virtual Status create_window(const WindowPlan& plan) = 0;
  // Runs task on the UI thread, from the event loop; callable from any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual bool on_ui_thread() const noexcept = 0;
  // Whether replies may carry a binary value as bytes beside their text (IpcReply).
  // Callable from any thread.
  virtual bool replies_carry_bytes() const noexcept { return false; }
  // UI thread. Loads url in the window's web view, and loads it once more should the
  // navigation not commit in time (see PageWatch); false when there is no such window.
  virtual bool load_url(std::string_view label, const std::string& url) = 0;
  // UI thread. The window's title, or nothing when there is no such window.
  virtual std::optional<std::string> window_title(std::string_view label) const = 0;
  // UI thread. The windows as the window and webview groups read them.
  virtual WindowNatives& natives() = 0;
  // UI thread. Hands an event's text to the page API of the window's current page.
  virtual void deliver_event(std::string_view label, const std::string& text) = 0;
  // UI thread. Closes the window as a close that went through would.
  virtual void close_window(std::string_view label) = 0;
  // Runs the event loop until the last window has closed.
  virtual void run_loop() = 0;
  // The backend's menus and tray icons, or nothing where it has none.
  virtual menu::MenuNatives* menu_natives() const { return nullptr; }
};

// Makes the runtime a run uses: Runtime::create, or a test's own.
using RuntimeFactory = std::function<Result<std::unique_ptr<Runtime>>(const AppContext& context,
                                                                      RuntimeEvents events)>;

}  // namespace tovra::shell
