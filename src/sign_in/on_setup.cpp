#include "sign_in/on_setup.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace tovra::sign_in {

Status on_setup(std::shared_ptr<shell::AppHandle> app, std::shared_ptr<CsrfState> csrf,
                AuthServerOptions options) {
  const std::string token = csrf->snapshot();
  if (const std::optional<shell::WindowRef> main = app->find_window("main")) {
    // The token is hex, so with a valid base the address always parses; a refused
    // navigation leaves the configured start page, and the web app can still ask for the
    // token with get_csrf_state.
    (void)app->navigate(*main, options.web_app_base + "#csrf_state=" + token);
  }
  try {
    std::thread(run_auth_server, std::move(app), std::move(csrf), std::move(options),
                std::ref(std::cerr))
        .detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::fflush(stderr);
    std::exit(101);  // NOLINT(concurrency-mt-unsafe): start-up, on the event-loop thread
  }
  return {};
}

}  // namespace tovra::sign_in
