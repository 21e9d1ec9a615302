// Loads the shell refuses itself: the packaged-asset host while nothing is packaged.

#include "shell/navigation/asset_origin.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "shell/navigation/unserved_hosts.h"

namespace tovra::shell {
namespace {

TEST(UnservedHosts, TheAssetHostWhileNothingIsPackaged) {
  AppContext context;
  EXPECT_EQ(unserved_hosts(context), std::vector<std::string>{"assets.tovra.invalid"});
  context.packaged_assets.assets.push_back({"index.html", "text/html", {}});
  EXPECT_TRUE(unserved_hosts(context).empty());
}

TEST(UnservedHosts, AnySchemePortCaseOrTrailingDot) {
  const std::vector<std::string> unserved = {"assets.tovra.invalid"};
  for (const char* url :
       {"https://assets.tovra.invalid/", "http://assets.tovra.invalid/index.html",
        "https://assets.tovra.invalid:8443/x", "wss://assets.tovra.invalid/socket",
        "https://ASSETS.Tovra.Invalid/", "https://assets.tovra.invalid./",
        "https://user:pw@assets.tovra.invalid/", "ftp://assets.tovra.invalid/"}) {
    EXPECT_TRUE(is_unserved_url(url, unserved)) << url;
  }
  for (const char* url : {"https://tovra.ai/app/", "https://assets.tovra.invalid.evil.test/",
                          "https://evil.assets.tovra.invalid/", "https://assets.tovra.invalid..",
                          "https://tovra.ai/?u=https://assets.tovra.invalid/",
                          "https://tovra.ai/#assets.tovra.invalid", "about:blank", "not a url"}) {
    EXPECT_FALSE(is_unserved_url(url, unserved)) << url;
  }
  EXPECT_FALSE(is_unserved_url("https://assets.tovra.invalid/", {}));
}

TEST(UnservedHosts, SameDomain) {
  EXPECT_TRUE(same_domain("assets.tovra.invalid", "assets.tovra.invalid"));
  EXPECT_TRUE(same_domain("Assets.Tovra.INVALID.", "assets.tovra.invalid"));
  EXPECT_FALSE(same_domain("assets.tovra.invalid..", "assets.tovra.invalid"));
  EXPECT_FALSE(same_domain("assets.tovra.invalidx", "assets.tovra.invalid"));
  EXPECT_FALSE(same_domain("", "assets.tovra.invalid"));
}

// The engine's rules block the same serialised URLs that is_unserved_url refuses.
TEST(UnservedHosts, BlockingRules) {
  EXPECT_EQ(blocking_rules({}), "[]");
  const auto rules = nlohmann::json::parse(blocking_rules({"assets.tovra.invalid"}));
  ASSERT_EQ(rules.size(), 1U);
  EXPECT_EQ(rules[0]["action"]["type"], "block");
  EXPECT_EQ(rules[0]["trigger"]["url-filter-is-case-sensitive"], false);
  const std::regex filter(rules[0]["trigger"]["url-filter"].get<std::string>(),
                          std::regex::ECMAScript | std::regex::icase);
  for (const char* url : {"https://assets.tovra.invalid/", "http://assets.tovra.invalid:8080/x",
                          "wss://assets.tovra.invalid/socket", "https://u:p@assets.tovra.invalid/",
                          "https://assets.tovra.invalid./"}) {
    EXPECT_TRUE(std::regex_search(url, filter)) << url;
  }
  for (const char* url : {"https://tovra.ai/app/", "https://assets.tovra.invalid.evil.test/",
                          "https://evil.assets.tovra.invalid/", "https://assetsxtovra.invalid/",
                          "https://tovra.ai/?u=https://assets.tovra.invalid/",
                          "https://tovra.ai/#assets.tovra.invalid/"}) {
    EXPECT_FALSE(std::regex_search(url, filter)) << url;
  }
}

}  // namespace
}  // namespace tovra::shell
