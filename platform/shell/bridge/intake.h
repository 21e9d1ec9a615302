#pragma once

// Page messages from their arrival to calls for the bridge, in the order they came. Each
// message is bounded and its header read and checked on the UI thread before any of its
// arguments are parsed, so a page that may make no such call costs the window one pass over
// the text and no more. A long message that passes is parsed on a worker thread; every call
// still reaches the bridge on the UI thread, in the order the messages arrived.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/work_queue.h"
#include "shell/bridge/ipc.h"

namespace tovra::shell {

class MessageIntake {
 public:
  // Runs a task on the UI thread; may be called from the worker.
  using Post = std::function<void(std::function<void()>)>;
  // Why the calling page may not make the call its header names, or nothing when it may.
  using Admit = std::function<std::optional<std::string>(const IpcHeader&)>;
  using Deliver = std::function<void(std::variant<IpcCall, IpcRefusal>)>;

  // Messages up to this long are parsed on the UI thread: parsing them costs less than the
  // hop to the worker and back.
  static constexpr std::size_t kParsedInPlace = std::size_t{64} * 1024;

  explicit MessageIntake(Post post);
  MessageIntake(const MessageIntake&) = delete;
  MessageIntake& operator=(const MessageIntake&) = delete;
  ~MessageIntake();

  // UI thread. deliver gets the call, or why it cannot be run, on the UI thread, after the
  // messages that came before this one.
  void take(std::string_view caller_url, std::string_view text, const Admit& admit,
            Deliver deliver);

 private:
  struct Slot {
    std::optional<std::variant<IpcCall, IpcRefusal>> parsed;
    Deliver deliver;
  };
  struct Order {
    std::deque<std::shared_ptr<Slot>> slots;
    // Hands out, from the front, every slot whose message is parsed.
    void drain();
  };

  Post post_;
  std::shared_ptr<Order> order_ = std::make_shared<Order>();
  // Last, so it is joined before the rest goes.
  WorkQueue worker_;
};

}  // namespace tovra::shell
