#include "shell/groups/event_bus.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tovra::shell {

bool target_accepts(const EventTarget& listener, const EventTarget& to) {
  using Kind = EventTarget::Kind;
  if (listener.kind == Kind::Any || to.kind == Kind::Any) return true;
  if (listener.label != to.label) return false;
  return listener.kind == to.kind || listener.kind == Kind::AnyLabel || to.kind == Kind::AnyLabel;
}

Result<EventTarget> parse_event_target(const Json& value) {
  using Kind = EventTarget::Kind;
  if (value.is_null()) return EventTarget::any();
  if (value.is_string()) return EventTarget{Kind::AnyLabel, value.get<std::string>()};
  if (!value.is_object()) return fail("an event target is null, a label or {kind, label}");
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return fail("an event target needs a kind");
  static const std::map<std::string, Kind, std::less<>> kKinds = {{"Any", Kind::Any},
                                                                  {"AnyLabel", Kind::AnyLabel},
                                                                  {"App", Kind::App},
                                                                  {"Window", Kind::Window},
                                                                  {"Webview", Kind::Webview}};
  auto found = kKinds.find(kind->get_ref<const std::string&>());
  if (found == kKinds.end()) return fail("unknown event target kind " + kind->dump());
  EventTarget target{found->second, {}};
  if (target.kind == Kind::Any || target.kind == Kind::App) return target;
  auto label = value.find("label");
  if (label == value.end() || !label->is_string()) {
    return fail("an event target of kind " + found->first + " needs a label");
  }
  target.label = label->get<std::string>();
  return target;
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

Result<ListenerId> EventBus::listen(std::string_view webview_label, std::string event,
                                    EventTarget target, std::uint64_t handler) {
  if (!valid_event_name(event)) {
    return fail("invalid event name: only letters, digits, '-', '/', ':' and '_' are allowed");
  }
  const auto held = std::count_if(listeners_.begin(), listeners_.end(), [&](const auto& item) {
    return !item.second.native && item.second.webview_label == webview_label;
  });
  if (static_cast<std::size_t>(held) >= limits_.listeners_per_page) {
    return fail("a page may have at most " + std::to_string(limits_.listeners_per_page) +
                " event listeners at once");
  }
  const ListenerId id = next_id_++;
  listeners_.emplace(
      id, Listener{std::move(event), std::move(target), std::string(webview_label), handler, {}});
  return id;
}

ListenerId EventBus::listen_native(std::string event, EventTarget target, NativeHandler handler) {
  const ListenerId id = next_id_++;
  listeners_.emplace(id, Listener{std::move(event), std::move(target), {}, 0, std::move(handler)});
  return id;
}

void EventBus::unlisten(std::string_view webview_label, std::string_view event, ListenerId id) {
  auto it = listeners_.find(id);
  if (it == listeners_.end()) return;
  // A page may only take down its own listeners.
  if (it->second.webview_label != webview_label || it->second.event != event) return;
  listeners_.erase(it);
}

Status EventBus::emit(std::string_view event, const EventTarget& to, const Json& payload,
                      EventSender sender) {
  const std::string payload_text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (sender == EventSender::Page && payload_text.size() > limits_.payload_bytes) {
    return fail("an event's payload may be at most " + std::to_string(limits_.payload_bytes) +
                " bytes as JSON; this one is " + std::to_string(payload_text.size()));
  }
  // Copied first: a native handler may listen or unlisten while the event goes round.
  std::vector<NativeHandler> natives;
  std::map<std::string, std::string, std::less<>> pages;  // label → its listeners as JSON
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event || !target_accepts(listener.target, to)) continue;
    if (listener.native) {
      natives.push_back(listener.native);
      continue;
    }
    std::string& list = pages[listener.webview_label];
    list += list.empty() ? "[" : ",";
    list += "[" + std::to_string(id) + "," + std::to_string(listener.handler) + "]";
  }
  for (const NativeHandler& native : natives) native(event, payload);
  if (pages.empty()) return {};
  const std::string head = R"({"event":)" +
                           Json(event).dump(-1, ' ', false, Json::error_handler_t::replace) +
                           R"(,"listeners":)";
  for (auto& [label, list] : pages) {
    std::string text;
    text.reserve(head.size() + list.size() + payload_text.size() + 16);
    text.append(head).append(list).append(R"(],"payload":)").append(payload_text).append("}");
    deliver_(label, std::move(text));
  }
  return {};
}

bool EventBus::heard(std::string_view event, const EventTarget& to) const {
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const auto& item) {
    return item.second.event == event && target_accepts(item.second.target, to);
  });
}

void EventBus::forget_page(std::string_view webview_label) {
  std::erase_if(listeners_, [webview_label](const auto& item) {
    return !item.second.native && item.second.webview_label == webview_label;
  });
}

}  // namespace tovra::shell
