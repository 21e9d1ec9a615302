// The page scripts are embedded byte for byte.

#include "shell/scripts/page_scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tovra::shell {
namespace {

std::string read(const std::string& name) {
  std::ifstream in(std::string(TOVRA_SCRIPTS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PageScripts, AreEmbeddedUnchanged) {
  EXPECT_EQ(kPageApiScript, read("page_api.js"));
  EXPECT_EQ(kDeepLinkScript, read("deep_link.js"));
  EXPECT_EQ(kOpenerScript, read("opener.js"));
  EXPECT_FALSE(kPageApiScript.empty());
}

}  // namespace
}  // namespace tovra::shell
