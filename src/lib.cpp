#include "lib.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/app_context_builder.h"
#include "context_thread.h"
#include "fatal.h"
#include "links.h"
#include "page_commands.h"
#include "shell/app.h"
#include "shell/navigation/permission_reset.h"
#include "sign_in/csrf_state.h"
#include "sign_in/on_setup.h"

namespace tovra {
namespace {

constexpr std::size_t kContextStackSize = std::size_t{8} * 1024 * 1024;

}  // namespace

void run() {
  // The state token exists before the shell, any window or any page.
  auto csrf = std::make_shared<sign_in::CsrfState>(sign_in::make_state_token());
  std::shared_ptr<sign_in::CsrfState> setup_csrf = csrf;

  shell::Builder app;
  app.opener(shell::OpenerPlugin{
      shell::LinkInterception::On, std::string(links::link_click_script()),
      [](const shell::CommandPolicy& policy) { return links::opener_commands(policy); },
      [](const shell::CommandPolicy& policy, const std::string& url) {
        links::open_outside(policy, url);
      }});
  if (auto managed = app.manage(std::move(csrf)); !managed) fatal(managed.error().message);
  app.invoke_handler(&page_commands::dispatch_page_command);
  app.setup([csrf = std::move(setup_csrf)](std::shared_ptr<shell::AppHandle> handle) mutable {
    return sign_in::on_setup(std::move(handle), std::move(csrf),
                             sign_in::AuthServerOptions{std::string(config::web_app_base())});
  });

  std::optional<Result<shell::AppContext>> built;
  Status started = run_on_thread(kContextStackSize, "app-context",
                                 [&built] { built.emplace(config::build_app_context()); });
  if (!started) fatal("unable to create thread with 8MiB stack: " + started.error().message);
  if (!*built) {
    fatal("creating the generated application context failed: " + built->error().message);
  }

  Status ran = std::move(app).run(std::move(built->value()));
  if (!ran) fatal("running the application failed: " + ran.error().message);
}

int reset_permissions() {
  auto forgotten = shell::forget_permission_answers(config::app_identifier());
  if (!forgotten) {
    std::fprintf(stderr, "Could not reset the permissions: %s\n",
                 forgotten.error().message.c_str());
    return 1;
  }
  if (forgotten->empty()) {
    std::printf("No permission answers were remembered; nothing to forget.\n");
    return 0;
  }
  std::printf("Forgot these permission answers; each is asked again the next time:\n");
  for (const std::string& line : *forgotten) std::printf("  %s\n", line.c_str());
  return 0;
}

}  // namespace tovra
