#pragma once

// The backend-neutral half of the page command bridge. A backend learns a call from its
// engine (command, body, and who called, as the engine reports it), builds an `Invoke` and
// hands it to `CommandBridge::handle`, on the UI thread. The bridge answers every call
// exactly once through the call's responder:
//   classify the calling page -> `CommandPolicy::check_call` (refusal text) ->
//   the internal channel-fetch command -> command groups ("plugin:<group>|<command>") ->
//   the program's dispatcher -> "Command <cmd> not found".

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge/invoke.h"
#include "shell/policy/command_policy.h"

namespace tovra::shell {

// One command group ("app", "window", "opener", ...). Gets the command name after the "|",
// the call and the grants that let it through. Returns false, without answering, when it
// does not serve that command; the bridge then answers "Command <cmd> not found".
using GroupHandler =
    std::function<bool(std::string_view command, Invoke& call, const GrantList& grants)>;

// The program's own commands (bare names). Same contract as a group handler.
using PageDispatcher = std::function<bool(Invoke& call)>;

class CommandBridge {
 public:
  // The policy must outlive the bridge (the application context owns both).
  CommandBridge(const CommandPolicy& policy, LocalPages local_pages);

  // Serves "plugin:<name>|..." with handler. A second group of the same name is refused.
  bool add_group(std::string name, GroupHandler handler);

  // Serves every key that is not a group command.
  void set_dispatcher(PageDispatcher dispatcher);

  // Decides and runs one call; the call is answered before this returns, unless a command
  // kept its responder to answer later (a responder dropped unanswered rejects the call).
  void handle(Invoke call) const;

  // Why handle would refuse a call of cmd from the document at caller_url in window label,
  // before it is run, or nothing when the access check lets it through. Asked before a
  // message's arguments are read, so a page that may not make a call never has them parsed.
  std::optional<std::string> refusal(std::string_view cmd, std::string_view caller_url,
                                     std::string_view label) const;

  const CommandPolicy& policy() const noexcept { return policy_; }
  const LocalPages& local_pages() const noexcept { return local_pages_; }

 private:
  const CommandPolicy& policy_;
  LocalPages local_pages_;
  std::map<std::string, GroupHandler, std::less<>> groups_;
  PageDispatcher dispatcher_;
};

// Error texts of the bridge, exactly as the page receives them.
std::string not_found_text(std::string_view cmd);

}  // namespace tovra::shell
