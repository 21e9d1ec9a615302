#pragma once

// Spelling is checked as the user types, in the user's languages (the locale's, as GLib lists
// them: LANGUAGE, LC_ALL, LC_MESSAGES, LANG), as far as the system has dictionaries for them:
// the engine takes only the languages it can load. The dictionaries load when the user first
// types in a window, not at start-up.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace tovra::shell::gtk {

// The spelling languages for GLib's language names ("de_DE.UTF-8", "de_DE", "de", "C"): the
// plain "lang" and "lang_COUNTRY" forms, in order, once each; "en_US" when there is none.
std::vector<std::string> spelling_languages(const char* const* language_names);

// Turns spelling on in context at the first key the user presses in view.
void check_spelling_when_typing(WebKitWebContext* context, WebKitWebView* view);

}  // namespace tovra::shell::gtk
