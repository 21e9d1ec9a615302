#include "shell/app.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <variant>

#include "shell/bridge/call_sink.h"
#include "shell/bridge/intake.h"
#include "shell/bridge/ipc.h"
#include "shell/navigation/start_page.h"
#include "shell/runtime.h"
#include "shell/single_instance.h"
#include "url/url.h"

namespace tovra::shell {
namespace {

// What the application handle shares with the running application. The handle may outlive
// the run (the sign-in listener keeps it), so the runtime pointer is cleared when the
// event loop has ended and every use checks it under the lock.
struct Shared {
  std::mutex mutex;
  std::set<std::string, std::less<>> windows;
  // Windows that have been asked to navigate: before the loop runs, their first page is
  // that navigation instead of the start page.
  std::set<std::string, std::less<>> navigated;
  Runtime* runtime = nullptr;
};

class Handle final : public AppHandle {
 public:
  explicit Handle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::optional<WindowRef> find_window(std::string_view label) const override {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->runtime || !shared_->windows.contains(label)) return std::nullopt;
    return WindowRef{std::string(label)};
  }

  Status navigate(const WindowRef& window, std::string_view text) override {
    auto parsed = url::Url::parse(text);
    if (!parsed) return fail("not an absolute URL: " + parsed.error().message);
    std::string href = parsed->href();
    std::lock_guard lock(shared_->mutex);
    if (!shared_->runtime) return fail("the application has ended");
    if (!shared_->windows.contains(window.label)) {
      return fail("no window labelled \"" + window.label + "\"");
    }
    shared_->navigated.insert(window.label);
    shared_->runtime->post([shared = shared_, label = window.label, href = std::move(href)] {
      Runtime* runtime = nullptr;
      {
        std::lock_guard inner(shared->mutex);
        runtime = shared->runtime;
      }
      // The load happens on the UI thread, where the runtime lives; a window closed in the
      // meantime is simply not found.
      if (runtime) runtime->load_url(label, href);
    });
    return {};
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace

Builder& Builder::opener(OpenerPlugin plugin) {
  opener_ = std::move(plugin);
  return *this;
}

Builder& Builder::invoke_handler(CommandDispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

std::vector<std::string> window_scripts(const AppContext& context,
                                        const std::optional<OpenerPlugin>& opener) {
  std::vector<std::string> scripts;
  if (context.config.global_page_api) scripts = context.page_scripts;
  if (opener && opener->links == LinkInterception::On && !opener->click_script.empty()) {
    scripts.push_back(opener->click_script);
  }
  return scripts;
}

Status Builder::run(AppContext context) && {
  return std::move(*this).run_with(std::move(context), &Runtime::create);
}

Status Builder::run_with(AppContext context, const RuntimeFactory& make_runtime) && {
  // The context stays at one address for the whole run: the runtime and the bridge keep
  // references into it.
  auto ctx = std::make_unique<const AppContext>(std::move(context));
  auto shared = std::make_shared<Shared>();
  std::unique_ptr<ShellCommands> commands;
  // Each open window's liveness, shared with the answers of its calls: an answer that comes
  // after its window has closed is dropped.
  std::map<std::string, std::shared_ptr<bool>, std::less<>> open_windows;

  RuntimeEvents events;
  events.on_window_closed = [shared, &commands, &open_windows](const std::string& label) {
    open_windows.erase(label);
    if (commands) commands->window_closed(label);
    std::lock_guard lock(shared->mutex);
    shared->windows.erase(label);
  };
  events.on_page_gone = [&commands](const std::string& label) {
    if (commands) commands->page_gone(label);
  };
  events.on_window_event = [&commands](const std::string& label, std::string_view event,
                                       const Json& payload) {
    // The shell's own emits are not limited, so they always go out.
    if (commands)
      static_cast<void>(commands->events().emit(event, EventTarget::window(label), payload));
  };
  events.on_close_requested = [&commands](const std::string& label) {
    return !commands || commands->close_requested(label);
  };
  events.on_open_outside = [this, &ctx](const std::string&, const std::string& url) {
    if (opener_ && opener_->open_outside) opener_->open_outside(ctx->policy, url);
  };
  // Calls reach the bridge in the order their messages came, once the access check has let
  // their page make them; long ones are parsed off the UI thread meanwhile.
  MessageIntake intake([shared](std::function<void()> task) {
    std::lock_guard lock(shared->mutex);
    if (shared->runtime) shared->runtime->post(std::move(task));
  });
  events.on_message = [&](const std::string& label, const std::string& caller_url,
                          const std::string& text, std::function<void(IpcReply)> reply) {
    auto& alive = open_windows[label];
    if (!alive) alive = std::make_shared<bool>(true);
    std::weak_ptr<bool> window_alive = alive;
    auto admit = [&commands, &label, &caller_url](const IpcHeader& header) {
      return commands ? commands->refusal(header.cmd, caller_url, label) : std::nullopt;
    };
    auto deliver = [this, &commands, shared, label, window_alive,
                    reply = std::move(reply)](std::variant<IpcCall, IpcRefusal> parsed) mutable {
      if (!window_alive.lock()) return;  // its window closed while it was parsed
      if (const auto* refusal = std::get_if<IpcRefusal>(&parsed)) {
        reply(ipc_reply(refusal->id, false, refusal->message, false));
        return;
      }
      auto& msg = std::get<IpcCall>(parsed);
      // Each call is answered as soon as its command finishes; the page matches answers to
      // calls by id, so a slow command holds back no other.
      Responder responder([window_alive, reply = std::move(reply), id = msg.id, shared](
                              bool ok, const Json& value) {
        // Commands answer on the UI thread; one that answers from elsewhere (a worker thread of
        // the opener, the image work) is carried over, unless the run has ended and the runtime
        // is gone. The reply is written where the answer comes, so a long one is written off
        // the UI thread.
        bool bytes_apart = false;
        {
          std::lock_guard lock(shared->mutex);
          if (!shared->runtime) return;
          bytes_apart = shared->runtime->replies_carry_bytes();
        }
        auto answer = [window_alive, reply,
                       written = ipc_reply(id, ok, value, bytes_apart)]() mutable {
          if (window_alive.lock()) reply(std::move(written));
        };
        std::unique_lock lock(shared->mutex);
        Runtime* runtime = shared->runtime;
        if (!runtime) return;
        if (runtime->on_ui_thread()) {
          lock.unlock();
          answer();
        } else {
          runtime->post(std::move(answer));
        }
      });
      if (!commands) return;
      commands->handle(Invoke{std::move(msg.cmd), std::move(msg.body),
                              Caller{std::move(msg.url), label, label}, &state_,
                              std::move(responder)});
    };
    intake.take(caller_url, text, admit, std::move(deliver));
  };

  // A second start hands over to the running instance, which comes to the front, and ends,
  // before it starts an engine of its own (a browser process) for nothing.
  if (claim_instance(ctx->config.identifier) == InstanceRole::Second) return {};
  auto runtime = make_runtime(*ctx, std::move(events));
  if (!runtime) return fail(runtime.error().message);
  auto made = ShellCommands::create(*ctx, std::move(dispatcher_), **runtime, opener_);
  if (!made) return fail(made.error().message);
  commands = std::move(*made);
  {
    std::lock_guard lock(shared->mutex);
    shared->runtime = runtime->get();
  }
  auto end_run = [&] {
    std::lock_guard lock(shared->mutex);
    shared->runtime = nullptr;
  };

  const std::vector<std::string> scripts = window_scripts(*ctx, opener_);
  std::vector<std::pair<std::string, std::string>> start_pages;  // label, start URL
  for (const WindowConfig& window : ctx->config.windows) {
    if (!window.create) continue;
    auto start = resolve_start_page(window.url, ctx->config.pages_location);
    if (!start) {
      end_run();
      return fail("window \"" + window.label + "\": " + start.error().message);
    }
    WindowPlan plan{&window, scripts, &ctx->default_window_icon};
    if (auto created = (*runtime)->create_window(plan); !created) {
      end_run();
      return fail("window \"" + window.label + "\": " + created.error().message);
    }
    start_pages.emplace_back(window.label, std::move(*start));
    std::lock_guard lock(shared->mutex);
    shared->windows.insert(window.label);
  }

  if (setup_) {
    SetupHook hook = std::move(setup_);
    Status status = hook(std::make_shared<Handle>(shared));
    if (!status) {
      end_run();
      return fail("the set-up hook failed: " + status.error().message);
    }
  }

  // Each window loads one first page. A second load straight after the first (the start page,
  // then the hook's navigation to the same address with a fragment) can be lost in the
  // engine and leave the window white, so a window the hook navigated skips its start page.
  std::set<std::string, std::less<>> navigated;
  {
    std::lock_guard lock(shared->mutex);
    navigated = shared->navigated;
  }
  for (const auto& [label, start] : start_pages) {
    if (!navigated.contains(label)) (*runtime)->load_url(label, start);
  }

  (*runtime)->run_loop();
  end_run();
  // The groups hold the runtime's windows; they go before it.
  commands.reset();
  return {};
}

}  // namespace tovra::shell
