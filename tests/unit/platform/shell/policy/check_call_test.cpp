// Page classification and call decisions with the policy the application ships with, plus
// the decision rules on small policies of their own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/command_policy_builder.h"
#include "config/web_app_config.h"
#include "shell/policy/command_policy.h"

namespace tovra::shell {
namespace {

LocalPages local_pages(std::vector<std::string> protocols = {}) {
  auto local = LocalPages::create("https://tovra.ai/app/", std::string(kPackagedAssetHost),
                                  std::move(protocols));
  EXPECT_TRUE(local.ok());
  return std::move(local).value();
}

TEST(ClassifyPage, TheWebAppOriginAndTheShellsOwnOriginsAreLocal) {
  const LocalPages local = local_pages({"tovra-res"});
  struct Case {
    const char* url;
    PageKind kind;
  };
  const std::vector<Case> cases = {
      // The web app's origin: any path, query and fragment; the default port written out.
      {"https://tovra.ai/app/", PageKind::Local},
      {"https://tovra.ai/other/page?q=1#frag", PageKind::Local},
      {"https://tovra.ai:443/app/", PageKind::Local},
      {"https://TOVRA.ai/app/", PageKind::Local},
      {"https://someone:secret@tovra.ai/app/", PageKind::Local},
      // Same host, another scheme or port.
      {"http://tovra.ai/app/", PageKind::Remote},
      {"https://tovra.ai:8443/app/", PageKind::Remote},
      {"wss://tovra.ai/app/", PageKind::Remote},
      // Lookalikes and user-info tricks.
      {"https://tovra.ai.evil.test/app/", PageKind::Remote},
      {"https://evil.test/?https://tovra.ai/", PageKind::Remote},
      {"https://evil.test/#https://tovra.ai/app/", PageKind::Remote},
      {"https://tovra.ai@evil.test/app/", PageKind::Remote},
      {"https://tovra.ai:443@evil.test/", PageKind::Remote},
      {"https://app.tovra.ai/", PageKind::Remote},
      {"https://xtovra.ai/", PageKind::Remote},
      {"https://127.0.0.2/app/", PageKind::Remote},
      {"blob:https://tovra.ai/0b5e", PageKind::Remote},
      // The packaged-asset origin: https for https pages, http otherwise; any port.
      {"https://assets.tovra.invalid/index.html", PageKind::Local},
      {"http://assets.tovra.invalid/", PageKind::Local},
      {"http://assets.tovra.invalid:8080/", PageKind::Local},
      {"ftp://assets.tovra.invalid/", PageKind::Remote},
      {"https://assets.tovra.invalid.evil.test/", PageKind::Remote},
      // Registered URI-scheme protocols served as "<name>.localhost".
      {"http://tovra-res.localhost/a.png", PageKind::Local},
      {"https://tovra-res.localhost/", PageKind::Local},
      {"http://other.localhost/", PageKind::Remote},
      {"http://x.tovra-res.localhost/", PageKind::Remote},
      {"http://localhost/", PageKind::Remote},
      {"http://.localhost/", PageKind::Remote},
      // Not URLs, or without a host.
      {"", PageKind::Remote},
      {"not a url", PageKind::Remote},
      {"about:blank", PageKind::Remote},
      {"data:text/html,hi", PageKind::Remote},
      {"file:///etc/passwd", PageKind::Remote},
  };
  for (const auto& c : cases) {
    const PageClassification page = classify_page(c.url, local);
    EXPECT_EQ(page.kind, c.kind) << c.url;
    if (page.kind == PageKind::Remote) {
      EXPECT_EQ(page.url, c.url);
    }
  }
  // Without registered protocols the ".localhost" rule admits nothing.
  EXPECT_EQ(classify_page("http://tovra-res.localhost/", local_pages()).kind, PageKind::Remote);
}

TEST(LocalPages, RefusesAPagesLocationThatIsNotAnAbsoluteUrl) {
  EXPECT_FALSE(LocalPages::create("/app/", "assets.tovra.invalid", {}).ok());
  EXPECT_FALSE(LocalPages::create("https://", "assets.tovra.invalid", {}).ok());
}

// The shipped policy; the web app base of this build is https://tovra.ai/app/ unless the
// build was configured with another one, which the checks below then follow.
class ShippedPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = config::build_command_policy();
    ASSERT_TRUE(built.ok()) << built.error().message;
    policy_ = std::move(built).value();
    auto local = LocalPages::create(config::kWebAppBase, std::string(kPackagedAssetHost), {});
    ASSERT_TRUE(local.ok());
    local_ = std::move(local).value();
  }

  // "allowed" or the refusal text.
  std::string decide(const std::string& cmd, const std::string& url,
                     const std::string& window = "main") const {
    auto decision = policy_.check_call(cmd, window, window, classify_page(url, *local_));
    return decision.ok() ? "allowed" : decision.error().message;
  }

  CommandPolicy policy_;
  std::optional<LocalPages> local_;
};

TEST_F(ShippedPolicy, EffectiveResultForTheMainWindow) {
  const std::string origin(config::kWebAppOrigin);
  const std::string host(config::kWebAppHost);
  const std::vector<std::string> web_app_pages = {std::string(config::kWebAppBase), origin + "/",
                                                  origin + "/elsewhere?x=1#y",
                                                  "https://" + host + ":443/app/"};
  const std::vector<std::string> shell_pages = {"https://assets.tovra.invalid/index.html",
                                                "http://assets.tovra.invalid/"};
  const std::vector<std::string> other_pages = {
      "http://" + host + "/app/",         // the web app host over plain http
      "https://" + host + ":8443/app/",   // another port
      "https://" + host + ".evil.test/",  // lookalike host
      "https://evil.test/?" + origin + "/",
      "https://" + host + "@evil.test/app/",
      "https://127.0.0.2/app/",
      "about:blank",
      "",
  };
  const std::vector<std::string> granted = {
      "plugin:window|title", "plugin:app|version", "plugin:opener|open_url",
      "plugin:opener|reveal_item_in_dir", "plugin:resources|close"};
  const std::vector<std::string> never = {"plugin:window|set_title",
                                          "plugin:opener|open_path",
                                          "plugin:deep-link|get_current",
                                          "plugin:deep-link|is_registered",
                                          "plugin:deep-link|register",
                                          "plugin:deep-link|unregister",
                                          "plugin:WINDOW|title",
                                          "plugin:window|Title",
                                          "plugin:window|title ",
                                          "plugin:window|",
                                          "plugin:",
                                          "plugin:window",
                                          "plugin:app|version|x"};
  // Only the exact prefix "plugin:" makes a group command; the rest are the program's names.
  const std::vector<std::string> own = {
      "get_csrf_state",      "open_in_browser",    "no_such_command", "GET_CSRF_STATE", "",
      "plugin_window|title", "Plugin:window|title"};

  auto refused = [](const std::string& cmd) { return "Command " + cmd + " not allowed by ACL"; };
  for (const auto& pages : {web_app_pages, shell_pages}) {
    for (const auto& url : pages) {
      for (const auto& cmd : granted) EXPECT_EQ(decide(cmd, url), "allowed") << cmd << " " << url;
      for (const auto& cmd : never) EXPECT_EQ(decide(cmd, url), refused(cmd)) << cmd << " " << url;
      // The application's own names (and unknown bare names) pass unchecked; the program
      // then serves them or answers "not found".
      for (const auto& cmd : own) EXPECT_EQ(decide(cmd, url), "allowed") << cmd << " " << url;
    }
  }
  for (const auto& url : other_pages) {
    for (const auto& list : {granted, never, own}) {
      for (const auto& cmd : list) EXPECT_EQ(decide(cmd, url), refused(cmd)) << cmd << " " << url;
    }
  }
}

TEST_F(ShippedPolicy, GrantsAreForTheMainWindowOnly) {
  const std::string page(config::kWebAppBase);
  EXPECT_EQ(decide("plugin:window|title", page, "main"), "allowed");
  for (const char* label : {"Main", "main2", "other", "", "*"}) {
    EXPECT_EQ(decide("plugin:window|title", page, label),
              "Command plugin:window|title not allowed by ACL")
        << label;
    // The application's own commands are not covered by the policy at all.
    EXPECT_EQ(decide("get_csrf_state", page, label), "allowed") << label;
  }
}

TEST_F(ShippedPolicy, TheChannelFetchKeyPassesWithoutALookupFromAnyPage) {
  for (const char* url : {"https://evil.test/", "", "http://tovra.ai/"}) {
    auto decision =
        policy_.check_call(kChannelFetchCommand, "other", "other", classify_page(url, *local_));
    ASSERT_TRUE(decision.ok()) << url;
    EXPECT_TRUE(decision->empty());
  }
  // Only the exact key: anything near it is an ordinary, ungranted group command.
  for (std::string near :
       {std::string(kChannelFetchCommand) + " ", std::string("plugin:__TOVRA__|channel_fetch"),
        std::string("plugin:__tovra__|channel_fetc")}) {
    EXPECT_FALSE(
        policy_.check_call(near, "main", "main", classify_page("https://tovra.ai/", *local_)).ok())
        << near;
  }
}

TEST_F(ShippedPolicy, AllowedCallsCarryTheGrantsThatMatched) {
  auto local = policy_.check_call("plugin:window|title", "main", "main",
                                  classify_page(std::string(config::kWebAppBase), *local_));
  ASSERT_TRUE(local.ok());
  ASSERT_EQ(local->size(), 1u);
  EXPECT_TRUE(local->front()->is_local());
  EXPECT_EQ(local->front(), &policy_.grants.at("plugin:window|title")[0]);

  // Bare names of a Local page need no lookup, so no grants come with them.
  auto own = policy_.check_call("get_csrf_state", "main", "main",
                                classify_page(std::string(config::kWebAppBase), *local_));
  ASSERT_TRUE(own.ok());
  EXPECT_TRUE(own->empty());
}

// --- the decision rules on policies of their own ---

CommandGrant grant(GrantOrigin origin, std::vector<std::string> windows,
                   std::vector<std::string> webviews) {
  CommandGrant g;
  g.origin = std::move(origin);
  for (auto& w : windows) g.windows.push_back(*LabelPattern::compile(w));
  for (auto& w : webviews) g.webviews.push_back(*LabelPattern::compile(w));
  return g;
}

RemotePattern pattern(std::string_view text) {
  auto compiled = RemotePattern::compile(text);
  EXPECT_TRUE(compiled.ok()) << text << ": " << (compiled.ok() ? "" : compiled.error().message);
  return *compiled;
}

TEST(CheckCall, DenialsWinOverGrants) {
  CommandPolicy policy;
  policy.grants["plugin:x|y"].push_back(grant(LocalOrigin{}, {"*"}, {}));
  policy.denials["plugin:x|y"].push_back(grant(LocalOrigin{}, {"*"}, {}));
  auto decision = policy.check_call("plugin:x|y", "main", "main", {PageKind::Local, {}});
  ASSERT_FALSE(decision.ok());
  EXPECT_EQ(decision.error().message, "Command plugin:x|y not allowed by ACL");
}

TEST(CheckCall, AWebviewOrAWindowPatternMatchingIsEnough) {
  CommandPolicy policy;
  policy.grants["plugin:x|y"].push_back(grant(LocalOrigin{}, {"main"}, {"side-*"}));
  const PageClassification local{PageKind::Local, {}};
  EXPECT_TRUE(policy.check_call("plugin:x|y", "main", "anything", local).ok());
  EXPECT_TRUE(policy.check_call("plugin:x|y", "other", "side-panel", local).ok());
  EXPECT_FALSE(policy.check_call("plugin:x|y", "other", "panel", local).ok());
  EXPECT_FALSE(policy.check_call("plugin:x|y", "mainx", "side", local).ok());
}

TEST(CheckCall, RemoteGrantsTestThePageUrlAndLocalGrantsOnlyLocalPages) {
  CommandPolicy policy;
  policy.grants["plugin:x|y"].push_back(grant(LocalOrigin{}, {"main"}, {}));
  policy.grants["plugin:x|y"].push_back(grant(pattern("https://*.tovra.ai/*"), {"main"}, {}));
  const auto remote = [](const char* url) { return PageClassification{PageKind::Remote, url}; };

  auto sub = policy.check_call("plugin:x|y", "main", "main", remote("https://docs.tovra.ai/a?b#c"));
  ASSERT_TRUE(sub.ok());
  ASSERT_EQ(sub->size(), 1u);
  EXPECT_FALSE(sub->front()->is_local());
  for (const char* url :
       {"http://docs.tovra.ai/", "https://docs.tovra.ai:8443/", "https://docs.tovra.ai.evil.test/",
        "https://evil.test/?https://docs.tovra.ai/", "not a url", ""}) {
    EXPECT_FALSE(policy.check_call("plugin:x|y", "main", "main", remote(url)).ok()) << url;
  }
  auto local = policy.check_call("plugin:x|y", "main", "main", {PageKind::Local, {}});
  ASSERT_TRUE(local.ok());
  ASSERT_EQ(local->size(), 1u);
  EXPECT_TRUE(local->front()->is_local());
}

TEST(CheckCall, WithAnAppManifestTheApplicationsCommandsAreLookedUp) {
  CommandPolicy policy;
  policy.hasAppManifest = true;
  policy.grants["get_csrf_state"].push_back(grant(LocalOrigin{}, {"main"}, {}));
  const PageClassification local{PageKind::Local, {}};
  EXPECT_TRUE(policy.check_call("get_csrf_state", "main", "main", local).ok());
  auto other = policy.check_call("open_in_browser", "main", "main", local);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message, "Command open_in_browser not allowed by ACL");
}

TEST(RemotePattern, FillsInAbsentComponentsAndStaysCaseSensitive) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  const std::vector<Case> cases = {
      {"https://tovra.ai/*", "https://tovra.ai/app/?q=1#top", true},
      {"https://tovra.ai/*", "https://user:pw@tovra.ai/app/", true},
      {"https://tovra.ai/*", "https://tovra.ai:8443/app/", false},
      {"https://tovra.ai/*", "http://tovra.ai/app/", false},
      {"https://tovra.ai/*", "https://tovra.ai.evil.test/", false},
      {"https://tovra.ai", "https://tovra.ai/any/path?x#y", true},
      {"https://tovra.ai/", "https://tovra.ai/any/path", true},
      {"https://tovra.ai/app/*", "https://tovra.ai/other", false},
      {"https://tovra.ai/App/*", "https://tovra.ai/app/x", false},
      {"https://tovra.ai/app/*?mode=x", "https://tovra.ai/app/a?mode=y", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pattern(c.pattern).test(c.url), c.match) << c.pattern << " " << c.url;
    EXPECT_EQ(pattern(c.pattern).text(), c.pattern);
  }
}

TEST(RemotePattern, APatternThatDoesNotCompileIsAnError) {
  for (const char* text : {"https://tovra.ai/(", "https://tovra.ai/:", "https://{"}) {
    auto compiled = RemotePattern::compile(text);
    EXPECT_FALSE(compiled.ok()) << text;
  }
}

}  // namespace
}  // namespace tovra::shell
