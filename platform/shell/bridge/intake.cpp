#include "shell/bridge/intake.h"

#include <utility>

namespace tovra::shell {

namespace {

// The message parsed in full. Past its header it may still be no JSON at all; the refusal
// then names the call by the id the header read, so the page's call is settled.
std::variant<IpcCall, IpcRefusal> parse_in_full(std::string_view caller_url, std::string_view text,
                                                const Json& id) {
  auto parsed = parse_ipc_message(caller_url, text);
  if (auto* refusal = std::get_if<IpcRefusal>(&parsed); refusal && refusal->id.is_null()) {
    refusal->id = id;
  }
  return parsed;
}

}  // namespace

MessageIntake::MessageIntake(Post post) : post_(std::move(post)) {}

MessageIntake::~MessageIntake() = default;

void MessageIntake::Order::drain() {
  while (!slots.empty() && slots.front()->parsed) {
    std::shared_ptr<Slot> slot = std::move(slots.front());
    slots.pop_front();
    slot->deliver(std::move(*slot->parsed));
  }
}

void MessageIntake::take(std::string_view caller_url, std::string_view text, const Admit& admit,
                         Deliver deliver) {
  auto slot = std::make_shared<Slot>();
  slot->deliver = std::move(deliver);
  order_->slots.push_back(slot);

  auto header = read_ipc_header(caller_url, text);
  if (auto* refusal = std::get_if<IpcRefusal>(&header)) {
    slot->parsed = std::move(*refusal);
  } else if (auto refused = admit(std::get<IpcHeader>(header))) {
    slot->parsed = IpcRefusal{std::get<IpcHeader>(header).id, std::move(*refused)};
  } else if (text.size() <= kParsedInPlace) {
    slot->parsed = parse_in_full(caller_url, text, std::get<IpcHeader>(header).id);
  } else {
    std::weak_ptr<Order> order = order_;
    worker_.post([post = post_, order, slot, url = std::string(caller_url),
                  message = std::string(text), id = std::get<IpcHeader>(header).id]() mutable {
      auto parsed = parse_in_full(url, message, id);
      message = {};  // the text goes before the wait for the UI thread
      post(
          [order = std::move(order), slot = std::move(slot), parsed = std::move(parsed)]() mutable {
            auto held = order.lock();
            if (!held) return;  // the run has ended
            slot->parsed = std::move(parsed);
            held->drain();
          });
    });
    return;
  }
  order_->drain();
}

}  // namespace tovra::shell
