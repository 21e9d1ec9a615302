// The tray icons' library opened at run time: found whole, or a failure that names what is
// missing.

#include "shell/gtk/appindicator_library.h"

#include <gtest/gtest.h>

#include <string>

namespace tovra::shell::gtk {
namespace {

TEST(AppIndicatorLibrary, OpensTheLibraryOrSaysWhatIsMissing) {
  struct Case {
    const char* library;
    std::string error;  // the start of the failure's text; empty when it opens
  };
  const Case cases[] = {
      {kAppIndicatorLibrary, ""},
      {"libtovra-no-such-library.so.1",
       "tray icons need the library libtovra-no-such-library.so.1, which cannot be loaded "
       "(libtovra-no-such-library.so.1: cannot open shared object file"},
      // A library that loads but is not the one: the first function it lacks is named.
      {"libglib-2.0.so.0",
       "tray icons need the library libglib-2.0.so.0, which has no app_indicator_new"},
  };
  for (const Case& c : cases) {
    const Result<AppIndicatorApi> api = open_appindicator(c.library);
    if (c.error.empty()) {
      ASSERT_TRUE(api.ok()) << api.error().message;
      EXPECT_NE(api->new_indicator, nullptr);
      EXPECT_NE(api->set_status, nullptr);
      EXPECT_NE(api->set_icon_full, nullptr);
      EXPECT_NE(api->set_title, nullptr);
      EXPECT_NE(api->set_menu, nullptr);
    } else {
      ASSERT_FALSE(api.ok()) << c.library;
      EXPECT_EQ(api.error().message.substr(0, c.error.size()), c.error);
    }
  }
}

}  // namespace
}  // namespace tovra::shell::gtk
