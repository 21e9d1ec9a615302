#pragma once

// The application's event bus. Pages listen by event name and target and emit to everyone or
// to one target; the shell emits its own events (a window resized, a menu item clicked) with
// the same call. A page's listener lives until the page unlistens or the page is gone.
//
// Matching: a listener whose target is Any hears every emission of its name; an emission to
// Any reaches every listener of its name; otherwise labels must be equal, and the kinds too,
// unless either side is AnyLabel (a window or a web view of that label).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/bridge/invoke.h"

namespace tovra::shell {

struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview };
  Kind kind = Kind::Any;
  std::string label;  // empty for Any and App

  static EventTarget any() { return {}; }
  static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
  bool operator==(const EventTarget&) const = default;
};

// Whether a listener of `listener` hears an emission to `to`.
bool target_accepts(const EventTarget& listener, const EventTarget& to);

// Reads a target as the page sends it: null (Any), a label text (AnyLabel), or
// {"kind": "Any"|"AnyLabel"|"App"|"Window"|"Webview", "label": text}.
Result<EventTarget> parse_event_target(const Json& value);

// Event names are non-empty and made of letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);

using ListenerId = std::uint32_t;

// Who emits: a page is held to the payload limit; the shell's own events (a window's size,
// the paths of files dropped on it) are not.
enum class EventSender { Shell, Page };

struct EventLimits {
  std::size_t listeners_per_page = 1000;
  std::size_t payload_bytes = std::size_t{1024} * 1024;  // the payload as JSON text
};

class EventBus {
 public:
  // Hands one event to a page: the web view's label and the text its page API dispatches.
  using Deliver = std::function<void(const std::string& webview_label, std::string text)>;
  // A listener of the shell's own.
  using NativeHandler = std::function<void(std::string_view event, const Json& payload)>;

  explicit EventBus(Deliver deliver, EventLimits limits = {})
      : deliver_(std::move(deliver)), limits_(limits) {}

  // A page's listener: its page API calls `handler` with each event it hears. A page holds
  // at most limits.listeners_per_page.
  Result<ListenerId> listen(std::string_view webview_label, std::string event, EventTarget target,
                            std::uint64_t handler);
  ListenerId listen_native(std::string event, EventTarget target, NativeHandler handler);
  // Removes a listener of that page (or a native one, with an empty label) by event and id;
  // an id that is gone already is no error.
  void unlisten(std::string_view webview_label, std::string_view event, ListenerId id);

  // Delivers payload to every listener of event that hears `to`: the payload is written out
  // once, and each page gets one text naming all its listeners that hear it,
  // {"event", "listeners": [[id, handler], …], "payload"}. A payload longer than
  // limits.payload_bytes as JSON from a page is refused, and nobody hears it. UI thread.
  Status emit(std::string_view event, const EventTarget& to, const Json& payload,
              EventSender sender = EventSender::Shell);

  // Whether any listener of event hears an emission to `to`.
  bool heard(std::string_view event, const EventTarget& to) const;

  // The page of a web view has gone (it navigated away or closed): its listeners go with it.
  void forget_page(std::string_view webview_label);

  std::size_t listener_count() const noexcept { return listeners_.size(); }

 private:
  struct Listener {
    std::string event;
    EventTarget target;
    std::string webview_label;  // empty for a native listener
    std::uint64_t handler = 0;
    NativeHandler native;
  };

  Deliver deliver_;
  EventLimits limits_;
  ListenerId next_id_ = 1;
  std::map<ListenerId, Listener> listeners_;
};

}  // namespace tovra::shell
