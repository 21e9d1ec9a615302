// The identifier as a desktop bus name, which keys the one running instance.

#include <gtest/gtest.h>

#include "shell/single_instance.h"

namespace tovra::shell {
namespace {

// Checks how an identifier becomes a bus name: a part that starts with a digit gains a leading
// '_', '+' and a space become '_', and an empty part is dropped, so "a..b" gives "a.b". The second
// test covers input that yields no name.
TEST(ApplicationId, FromTheIdentifier) {
  struct Case {
    const char* identifier;
    const char* id;
  };
  const Case cases[] = {
      {"ai.tovra.desktop", "ai.tovra.desktop"},
      {"uk.co.example.app.desktop", "uk.co.example.app.desktop"},
      {"1.0.0.127.desktop", "_1._0._0._127.desktop"},
      {"com.my-app.desktop", "com.my-app.desktop"},
      {"com.a+b.desk top", "com.a_b.desk_top"},
      {"a..b", "a.b"},
  };
  for (const Case& c : cases) {
    auto id = application_id(c.identifier);
    ASSERT_TRUE(id.ok()) << c.identifier;
    EXPECT_EQ(*id, c.id) << c.identifier;
  }
}

TEST(ApplicationId, RefusesWhatCannotName) {
  EXPECT_FALSE(application_id("").ok());
  EXPECT_FALSE(application_id("desktop").ok());
  EXPECT_FALSE(application_id("...").ok());
  // 302 characters, while D-Bus allows a bus name 255.
  EXPECT_FALSE(application_id("a." + std::string(300, 'b')).ok());
}

}  // namespace
}  // namespace tovra::shell
