#include "shell/bridge/bridge.h"

#include <utility>

#include "shell/bridge/command_key.h"

namespace tovra::shell {

std::string not_found_text(std::string_view cmd) {
  std::string text = "Command ";
  text.append(cmd).append(" not found");
  return text;
}

CommandBridge::CommandBridge(const CommandPolicy& policy, LocalPages local_pages)
    : policy_(policy), local_pages_(std::move(local_pages)) {}

bool CommandBridge::add_group(std::string name, GroupHandler handler) {
  auto [at, added] = groups_.try_emplace(std::move(name));
  if (added) at->second = std::move(handler);
  return added;
}

void CommandBridge::set_dispatcher(PageDispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
}

std::optional<std::string> CommandBridge::refusal(std::string_view cmd, std::string_view caller_url,
                                                  std::string_view label) const {
  auto decision = policy_.check_call(cmd, label, label, classify_page(caller_url, local_pages_));
  if (decision) return std::nullopt;
  return decision.error().message;
}

void CommandBridge::handle(Invoke call) const {
  const PageClassification page = classify_page(call.caller.url, local_pages_);
  auto decision =
      policy_.check_call(call.cmd, call.caller.window_label, call.caller.webview_label, page);
  if (!decision) {
    call.responder.reject(decision.error().message);
    return;
  }

  // The shell streams no channel data to pages, so there is never anything to fetch. The
  // key is answered here and reaches no group and no program command.
  if (call.cmd == kChannelFetchCommand) {
    call.responder.reject("no channel data for this call");
    return;
  }

  const std::string_view cmd = call.cmd;
  if (cmd.starts_with(kGroupPrefix)) {
    const std::string_view rest = cmd.substr(kGroupPrefix.size());
    const auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      auto group = groups_.find(rest.substr(0, bar));
      if (group != groups_.end() && group->second(rest.substr(bar + 1), call, *decision)) return;
    }
    call.responder.reject(not_found_text(call.cmd));
    return;
  }

  if (dispatcher_ && dispatcher_(call)) return;
  call.responder.reject(not_found_text(call.cmd));
}

}  // namespace tovra::shell
