#include "shell/gtk/spelling.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tovra::shell::gtk {
namespace {

bool is_lower_word(std::string_view text, std::size_t min, std::size_t max) {
  return text.size() >= min && text.size() <= max &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// "lang" or "lang_COUNTRY": a dictionary's name; no codeset or modifier.
bool is_dictionary_name(std::string_view name) {
  const auto underscore = name.find('_');
  if (underscore == std::string_view::npos) return is_lower_word(name, 2, 3);
  const std::string_view country = name.substr(underscore + 1);
  return is_lower_word(name.substr(0, underscore), 2, 3) && country.size() == 2 &&
         std::all_of(country.begin(), country.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

gboolean switch_spelling_on(gpointer data) noexcept {
  auto* context = static_cast<WebKitWebContext*>(data);
  if (webkit_web_context_get_spell_checking_enabled(context)) return G_SOURCE_REMOVE;
  try {
    const std::vector<std::string> languages = spelling_languages(g_get_language_names());
    std::vector<const char*> list;
    list.reserve(languages.size() + 1);
    for (const std::string& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
  } catch (...) {
    // Out of memory: no spelling.
  }
  return G_SOURCE_REMOVE;
}

gboolean on_first_key(GtkWidget* widget, GdkEventKey*, gpointer data) noexcept {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&on_first_key), data);
  // Loading the dictionaries holds the main loop up for a fifth of a second: the key goes on
  // to the page first, and the switch waits until the main loop has nothing more pressing.
  g_idle_add_full(G_PRIORITY_LOW, &switch_spelling_on, g_object_ref(data), &g_object_unref);
  return FALSE;
}

}  // namespace

std::vector<std::string> spelling_languages(const char* const* language_names) {
  std::vector<std::string> languages;
  for (const char* const* name = language_names; name && *name; ++name) {
    if (is_dictionary_name(*name) &&
        std::find(languages.begin(), languages.end(), *name) == languages.end()) {
      languages.emplace_back(*name);
    }
  }
  if (languages.empty()) languages.emplace_back("en_US");
  return languages;
}

void check_spelling_when_typing(WebKitWebContext* context, WebKitWebView* view) {
  g_signal_connect(view, "key-press-event", G_CALLBACK(&on_first_key), context);
}

}  // namespace tovra::shell::gtk
