#pragma once

// The application description: what a program registers with the window shell before it
// runs, and the run itself. A program adds exactly what it needs (the external opener,
// shared state, its page-command dispatcher, a set-up hook) and runs with its context.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/app_context.h"
#include "shell/app_handle.h"
#include "shell/bridge/bridge.h"
#include "shell/bridge/invoke.h"
#include "shell/runtime.h"
#include "shell/state.h"
#include "shell/version.h"

namespace tovra::shell {

// The window shell's own version, which pages can read through the app group.
inline constexpr std::string_view kShellVersion = kVersion;

enum class LinkInterception { Off, On };

// The external opener component. Its commands are served by the opener itself; here the
// registration records it and, with link interception on, adds its link-click page script.
struct OpenerPlugin {
  LinkInterception links = LinkInterception::Off;
  // The opener's link-click script; empty while the opener ships none.
  std::string click_script;
  // Makes the handler of the "opener" command group from the application's access policy,
  // which outlives it. Not set: the group's commands are not found.
  std::function<GroupHandler(const CommandPolicy& policy)> commands = {};
  // Opens url with the system's handler, within the opener's URL scope of policy, without
  // waiting for the handler: a mail or telephone address, or a page's window.open, that the
  // window hands on (navigation/outbound.h). Not set: such navigations open nothing.
  std::function<void(const CommandPolicy& policy, const std::string& url)> open_outside = {};
};

// The program's own page commands (bare names). Returns false, without answering, for a
// name it does not know.
using CommandDispatcher = std::function<bool(Invoke& call)>;

// Runs once on the UI thread after the configured windows exist, before any page command.
// An error ends the run with that error.
using SetupHook = std::function<Status(std::shared_ptr<AppHandle> app)>;

class Builder {
 public:
  Builder() = default;

  Builder& opener(OpenerPlugin plugin);

  // Registers shared state by its type; a second registration of the same type is refused.
  template <typename T>
  Status manage(std::shared_ptr<T> value) {
    if (!state_.manage(std::move(value))) {
      return fail("state of this type is already managed");
    }
    return {};
  }

  Builder& invoke_handler(CommandDispatcher dispatcher);
  Builder& setup(SetupHook hook);

  // Creates the windows of context whose `create` is set, calls the set-up hook, loads each
  // window's first page (the hook's navigation when it made one, else the start page), and
  // runs the event loop until the last window has closed. Fails when the application cannot be
  // built or started (no display, a window that cannot be created, a failed set-up hook).
  Status run(AppContext context) &&;
  // The same run on a runtime that make_runtime makes.
  Status run_with(AppContext context, const RuntimeFactory& make_runtime) &&;

  const std::optional<OpenerPlugin>& opener_plugin() const noexcept { return opener_; }
  const StateRegistry& state() const noexcept { return state_; }

 private:
  std::optional<OpenerPlugin> opener_;
  StateRegistry state_;
  CommandDispatcher dispatcher_;
  SetupHook setup_;
};

// The start-up scripts of a window, in their order: the context's page scripts, then the
// opener's link-click script when the opener intercepts links and has one.
std::vector<std::string> window_scripts(const AppContext& context,
                                        const std::optional<OpenerPlugin>& opener);

}  // namespace tovra::shell
