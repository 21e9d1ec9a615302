// The spelling languages made of GLib's list of the user's language names.

#include "shell/gtk/spelling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra::shell::gtk {
namespace {

TEST(SpellingLanguages, TheLocalesDictionaryNamesInOrder) {
  struct Case {
    std::vector<const char*> names;
    std::vector<std::string> languages;
  };
  const Case cases[] = {
      {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US", "en"}},
      // LANGUAGE lists several: each, in the user's order.
      {{"de_AT", "de", "en_GB.UTF-8", "en_GB", "en", "C"}, {"de_AT", "de", "en_GB", "en"}},
      {{"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, {"sr_RS", "sr"}},
      {{"fil_PH", "fil", "C"}, {"fil_PH", "fil"}},
      {{"C"}, {"en_US"}},
      {{"POSIX", "C.UTF-8"}, {"en_US"}},
      {{}, {"en_US"}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> names = c.names;
    names.push_back(nullptr);
    EXPECT_EQ(spelling_languages(names.data()), c.languages) << names.front();
  }
}

}  // namespace
}  // namespace tovra::shell::gtk
