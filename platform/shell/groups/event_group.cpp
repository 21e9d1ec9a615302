#include <utility>

#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_surface.h"
#include "shell/groups/group_answers.h"
#include "shell/groups/window_events.h"

namespace tovra::shell {
namespace {

// The event name of an emit. The shell's own names are not the page's to send, save the
// page API's answer to a close request.
Result<std::string> emitted_name(const Invoke& call) {
  auto event = string_arg(call, "event");
  if (!event) return event;
  if (!valid_event_name(*event)) {
    return fail("invalid event name: only letters, digits, '-', '/', ':' and '_' are allowed");
  }
  if (event->starts_with(window_events::kPrefix) && *event != window_events::kCloseAllowed) {
    return fail("events named tovra://… are the shell's own");
  }
  return event;
}

// The target argument; a window or web view target without a label is the caller's own.
Result<EventTarget> target_arg(const Invoke& call) {
  auto raw = any_arg(call, "target");
  if (!raw) return Failure{raw.error()};
  if (raw->is_object() && !raw->contains("label")) {
    auto kind = raw->find("kind");
    if (kind != raw->end() && kind->is_string() && *kind != "Any" && *kind != "App") {
      (*raw)["label"] = call.caller.window_label;
    }
  }
  return parse_event_target(*raw);
}

}  // namespace

Status add_event_group(CommandBridge& bridge, EventBus& events, AllowClose allow_close) {
  auto emit = [&events, allow_close = std::move(allow_close)](Invoke& call, const EventTarget& to) {
    auto event = emitted_name(call);
    if (!event) return call.responder.reject(event.error().message);
    if (*event == window_events::kCloseAllowed) {
      allow_close(call.caller.window_label);
      return call.responder.resolve(nullptr);
    }
    auto payload = any_arg(call, "payload");
    if (!payload) return call.responder.reject(payload.error().message);
    if (auto sent = events.emit(*event, to, *payload, EventSender::Page); !sent) {
      return call.responder.reject(sent.error().message);
    }
    call.responder.resolve(nullptr);
  };
  return add_served_group(
      bridge, "event",
      {{"listen",
        [&events](Invoke& call) {
          auto event = string_arg(call, "event");
          if (!event) return call.responder.reject(event.error().message);
          auto handler = unsigned_arg(call, "handler", UINT32_MAX, "u32");
          if (!handler) return call.responder.reject(handler.error().message);
          auto target = target_arg(call);
          if (!target) return call.responder.reject(target.error().message);
          auto id = events.listen(call.caller.webview_label, std::move(*event), *target, *handler);
          answer(call, id ? Result<Json>(Json(*id)) : Result<Json>(Failure{id.error()}));
        }},
       {"unlisten",
        [&events](Invoke& call) {
          auto event = string_arg(call, "event");
          if (!event) return call.responder.reject(event.error().message);
          auto id = unsigned_arg(call, "eventId", UINT32_MAX, "u32");
          if (!id) return call.responder.reject(id.error().message);
          events.unlisten(call.caller.webview_label, *event, static_cast<ListenerId>(*id));
          call.responder.resolve(nullptr);
        }},
       {"emit", [emit](Invoke& call) { emit(call, EventTarget::any()); }},
       {"emit_to", [emit](Invoke& call) {
          auto target = target_arg(call);
          if (!target) return call.responder.reject(target.error().message);
          emit(call, *target);
        }}});
}

}  // namespace tovra::shell
