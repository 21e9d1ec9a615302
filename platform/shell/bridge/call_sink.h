#pragma once

// Where the shell hands each page call: the command bridge built from the context, with the
// state the shell's groups keep per run (the event bus, the windows' resource tables).

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/result.h"
#include "base/work_queue.h"
#include "shell/app.h"
#include "shell/bridge/bridge.h"
#include "shell/bridge/invoke.h"
#include "shell/groups/builtin_groups.h"
#include "shell/groups/event_bus.h"
#include "shell/groups/menu_service.h"
#include "shell/groups/resource_table.h"
#include "shell/runtime.h"

namespace tovra::shell {

// UI thread only.
class ShellCommands {
 public:
  // context and runtime must outlive the result.
  static Result<std::unique_ptr<ShellCommands>> create(
      const AppContext& context, CommandDispatcher dispatcher, Runtime& runtime,
      const std::optional<OpenerPlugin>& opener = std::nullopt);

  ShellCommands(const ShellCommands&) = delete;
  ShellCommands& operator=(const ShellCommands&) = delete;

  void handle(Invoke call) const { bridge_.handle(std::move(call)); }
  std::optional<std::string> refusal(std::string_view cmd, std::string_view caller_url,
                                     std::string_view label) const {
    return bridge_.refusal(cmd, caller_url, label);
  }

  // The bus the shell emits on (to a window: EventTarget::window(label)).
  EventBus& events() noexcept { return events_; }
  WindowResources& resources() noexcept { return resources_; }

  // The web view's page has gone (a new document, or its process ended): its listeners go,
  // and so do its menus and tray icons.
  void page_gone(const std::string& label);
  // The window is gone, and with it its pages' listeners and its resources.
  void window_closed(const std::string& label);
  // The user asks to close the window: true to close it now; false when its page listens
  // for the request, which is then emitted and the window waits for the page's answer.
  bool close_requested(const std::string& label);

 private:
  ShellCommands(const CommandPolicy& policy, LocalPages local, Runtime& runtime);
  void allow_close(const std::string& label);
  ImageThreads image_threads();

  Runtime& runtime_;
  EventBus events_;
  WindowResources resources_;
  CommandBridge bridge_;
  std::optional<MenuService> menus_;            // where the backend has menus
  std::set<std::string, std::less<>> closing_;  // windows waiting for their page's answer
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  // Last, so that it stops (and drops what it has not started) before the rest goes.
  WorkQueue image_work_;
};

}  // namespace tovra::shell
