// Ids of a window's resources: any kind closes, a wrong kind or a stale id is an error.

#include "shell/groups/resource_table.h"

#include <gtest/gtest.h>

#include <memory>

namespace tovra::shell {
namespace {

struct Picture final : Resource {
  int width = 3;
};
struct Menu final : Resource {};

TEST(ResourceTable, FindsByKindAndRefusesStaleOrWrongIds) {
  ResourceTable table;
  const ResourceId picture = table.add(std::make_shared<Picture>());
  const ResourceId menu = table.add(std::make_shared<Menu>());
  EXPECT_NE(picture, menu);

  auto found = table.get<Picture>(picture, "an image");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ((*found)->width, 3);

  auto wrong_kind = table.get<Picture>(menu, "an image");
  ASSERT_FALSE(wrong_kind.ok());
  EXPECT_EQ(wrong_kind.error().message, "resource " + std::to_string(menu) + " is not an image");

  // A menu closes through the same call as an image; its id never comes back.
  ASSERT_TRUE(table.close(menu).ok());
  const ResourceId next = table.add(std::make_shared<Menu>());
  EXPECT_NE(next, menu);
  for (ResourceId stale : {menu, ResourceId{0}, ResourceId{999}}) {
    EXPECT_EQ(table.close(stale).error().message, "no resource with id " + std::to_string(stale));
    EXPECT_FALSE(table.get<Menu>(stale, "a menu").ok());
  }
}

TEST(ResourceTable, EachWindowHasItsOwnTableThatGoesWithIt) {
  WindowResources windows;
  const ResourceId id = windows.of("main").add(std::make_shared<Picture>());
  EXPECT_FALSE(windows.of("second").get<Picture>(id, "an image").ok());
  auto held = windows.of("main").get<Picture>(id, "an image");
  ASSERT_TRUE(held.ok());
  std::weak_ptr<Picture> weak = *held;
  held = fail("let go");
  windows.forget("main");
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(windows.of("main").size(), 0u);
}

}  // namespace
}  // namespace tovra::shell
