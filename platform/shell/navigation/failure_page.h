#pragma once

// The program's own screen for a page that cannot load: a small page built here, needing no
// network, in the user's light or dark theme, with the app's name and icon, saying what went
// wrong in plain words, counting down to the next try and offering Retry. Its Retry button
// and the reload keys ask the engine to reload, which the shell turns into a fresh load of
// the page that failed (or, for an address outside the web app, of the web app's page).

#include <chrono>
#include <string>
#include <string_view>

#include "shell/app_context.h"
#include "shell/navigation/page_lifecycle.h"

namespace tovra::shell {

struct FailurePage {
  std::string_view product_name;
  std::string_view failed_url;
  LoadFailure failure = LoadFailure::Other;
  std::chrono::milliseconds retry_in{0};
  // Drawn at most 64 pixels wide; none when empty.
  const Image* icon = nullptr;
  // The address is outside the web app: no countdown, and the button goes back to the web
  // app (PageLifecycle::FailureScreen::outside_app).
  bool outside_app = false;
};

// The screen as a whole HTML document.
std::string failure_page_html(const FailurePage& page);

// The plain-words headline and explanation of a failure, as the screen shows them.
struct FailureWords {
  std::string headline;
  std::string detail;
};
FailureWords failure_words(std::string_view product_name, std::string_view failed_url,
                           LoadFailure failure);

}  // namespace tovra::shell
