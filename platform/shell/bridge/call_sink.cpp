#include "shell/bridge/call_sink.h"

#include <future>
#include <memory>
#include <utility>

#include "shell/groups/base_dirs.h"
#include "shell/groups/builtin_groups.h"
#include "shell/groups/menu_service.h"
#include "shell/groups/window_events.h"

namespace tovra::shell {

ShellCommands::ShellCommands(const CommandPolicy& policy, LocalPages local, Runtime& runtime)
    : runtime_(runtime),
      events_([&runtime](const std::string& label, const std::string& text) {
        runtime.deliver_event(label, text);
      }),
      bridge_(policy, std::move(local)) {}

Result<std::unique_ptr<ShellCommands>> ShellCommands::create(
    const AppContext& context, CommandDispatcher dispatcher, Runtime& runtime,
    const std::optional<OpenerPlugin>& opener) {
  // This shell registers no URI-scheme protocols of its own.
  auto local =
      LocalPages::create(context.config.pages_location, std::string(kPackagedAssetHost), {});
  if (!local) return fail("the pages location: " + local.error().message);
  std::unique_ptr<ShellCommands> shell(
      new ShellCommands(context.policy, std::move(*local), runtime));
  CommandBridge& bridge = shell->bridge_;
  ShellCommands* self = shell.get();
  for (const Status& added :
       {add_app_group(
            bridge,
            AppInfo{context.package_info.name, context.package_info.version.to_string(),
                    context.config.identifier, std::string(kShellVersion), installed_bundle_type()},
            shell->events_),
        add_event_group(bridge, shell->events_,
                        [self](const std::string& label) { self->allow_close(label); }),
        add_image_group(bridge, shell->resources_, shell->image_threads()),
        add_resources_group(bridge, shell->resources_),
        add_path_group(bridge, context.config.identifier),
        add_window_group(bridge, runtime.natives()),
        add_webview_group(bridge, runtime.natives())}) {
    if (!added) return fail("the shell's commands: " + added.error().message);
  }
  if (menu::MenuNatives* natives = runtime.menu_natives()) {
    EventBus& events = shell->events_;
    WindowResources& resources = shell->resources_;
    shell->menus_.emplace(
        *natives,
        [&events](const std::string& window, std::string_view event, const Json& payload) {
          // The shell's own emits are not limited, so they always go out.
          static_cast<void>(events.emit(event, EventTarget::window(window), payload));
        },
        resources,
        [&resources](const std::string& window, ResourceId rid) {
          return image_resource(resources, window, rid);
        });
    for (const Status& added :
         {add_menu_group(bridge, *shell->menus_), add_tray_group(bridge, *shell->menus_)}) {
      if (!added) return fail("the shell's commands: " + added.error().message);
    }
  }
  if (opener && opener->commands) bridge.add_group("opener", opener->commands(context.policy));
  if (dispatcher) bridge.set_dispatcher(std::move(dispatcher));
  return shell;
}

ImageThreads ShellCommands::image_threads() {
  std::weak_ptr<const bool> alive = alive_;
  TaskRunner ui = [alive, &runtime = runtime_](std::function<void()> task) {
    // A task that reaches the UI thread after these commands have gone has nothing left to
    // act on.
    runtime.post([alive, task = std::move(task)] {
      if (alive.lock()) task();
    });
  };
  auto catch_up = [this, &runtime = runtime_] {
    // Posted after everything before it, so it runs once they have; the wait ends with the
    // queue too, when the loop that would run it has ended.
    auto reached = std::make_shared<std::promise<void>>();
    const std::future<void> done = reached->get_future();
    runtime.post([reached] { reached->set_value(); });
    static_cast<void>(image_work_.await(done));
  };
  return {[this](std::function<void()> task) { image_work_.post(std::move(task)); }, std::move(ui),
          std::move(catch_up)};
}

void ShellCommands::page_gone(const std::string& label) {
  events_.forget_page(label);
  if (menus_) menus_->page_gone(label);
}

void ShellCommands::window_closed(const std::string& label) {
  closing_.erase(label);
  events_.forget_page(label);
  if (menus_) menus_->page_gone(label);
  resources_.forget(label);
}

bool ShellCommands::close_requested(const std::string& label) {
  const EventTarget window = EventTarget::window(label);
  if (!events_.heard(window_events::kCloseRequested, window)) return true;
  closing_.insert(label);
  static_cast<void>(events_.emit(window_events::kCloseRequested, window, nullptr));
  return false;
}

void ShellCommands::allow_close(const std::string& label) {
  // Only a close the user asked for: a page cannot close its window on its own.
  if (closing_.erase(label) == 0) return;
  runtime_.close_window(label);
}

}  // namespace tovra::shell
