// The opener's URL scope: the shipped "opener" group scope, deny before allow, the scopes
// that grants name, and the refusal text.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/command_policy_builder.h"
#include "links.h"

namespace tovra::links {
namespace {

shell::CommandPolicy shipped_policy() {
  auto policy = config::build_command_policy();
  EXPECT_TRUE(policy.ok());
  return std::move(policy).value();
}

TEST(UrlScope, ShippedScopeOpensMailTelephoneAndWebLinksOnly) {
  const shell::CommandPolicy policy = shipped_policy();
  struct Case {
    const char* url;
    std::optional<std::string> with;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://tovra.ai/pricing", std::nullopt, true},
      {"http://example.com/", std::nullopt, true},
      {"mailto:help@tovra.ai?subject=Hi", std::nullopt, true},
      {"tel:+15551234567", std::nullopt, true},
      {"https://", std::nullopt, true},  // the glob asks only for the prefix
      // The match is case-sensitive and over the text exactly as received.
      {"HTTPS://tovra.ai/", std::nullopt, false},
      {"Mailto:help@tovra.ai", std::nullopt, false},
      {" https://tovra.ai/", std::nullopt, false},
      {"https:/tovra.ai/", std::nullopt, false},
      // Files, bare paths and other schemes.
      {"file:///etc/passwd", std::nullopt, false},
      {"/etc/passwd", std::nullopt, false},
      {"C:\\Windows\\System32\\calc.exe", std::nullopt, false},
      {"ftp://example.com/", std::nullopt, false},
      {"javascript:alert(1)", std::nullopt, false},
      {"tovra-custom:thing", std::nullopt, false},
      {"", std::nullopt, false},
      // No entry names a program, so naming one is always refused.
      {"https://tovra.ai/", std::string("firefox"), false},
      {"https://tovra.ai/", std::string(""), false},
      {"mailto:help@tovra.ai", std::string("thunderbird"), false},
  };
  for (const Case& c : cases) {
    const OpenUrlArgs args{c.url, c.with};
    const Status decided = check_url_scope(args, {}, policy);
    EXPECT_EQ(decided.ok(), c.allowed) << c.url << " with " << c.with.value_or("(none)");
    if (!decided.ok()) {
      EXPECT_EQ(decided.error().message, refusal_text(args));
    }
  }
}

TEST(UrlScope, RefusalTextNamesTheUrlAndTheProgram) {
  EXPECT_EQ(refusal_text({"HTTPS://tovra.ai/", std::nullopt}),
            "Not allowed to open url HTTPS://tovra.ai/");
  EXPECT_EQ(refusal_text({"https://tovra.ai/", std::string("firefox")}),
            "Not allowed to open url https://tovra.ai/ with firefox");
  // An empty program name was still given.
  EXPECT_EQ(refusal_text({"x", std::string("")}), "Not allowed to open url x with ");
}

TEST(UrlScope, DenyWinsAndGrantScopesComeFirst) {
  shell::CommandPolicy policy;
  policy.groupScopes["opener"] = shell::Scope{
      {{{"url", "https://*"}}, {{"url", 42}}, {{"other", "https://*"}}, nlohmann::json("x")},
      {{{"url", "https://blocked.example/*"}}}};
  policy.commandScopes[7] =
      shell::Scope{{{{"url", "tovra-custom:*"}}}, {{{"url", "https://also-blocked.example/*"}}}};
  shell::CommandGrant scoped;
  scoped.scopeId = 7;
  shell::CommandGrant unscoped;
  shell::GrantList grants;
  grants.push_back(&unscoped);
  grants.push_back(&scoped);

  struct Case {
    const char* url;
    bool with_grants;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://tovra.ai/", false, true},
      {"https://blocked.example/page", false, false},
      {"https://blocked.example/page", true, false},
      // A grant's scope adds both allow and deny entries.
      {"tovra-custom:x", false, false},
      {"tovra-custom:x", true, true},
      {"https://also-blocked.example/", false, true},
      {"https://also-blocked.example/", true, false},
      // Entries without a text "url" match nothing.
      {"ftp://x/", true, false},
  };
  for (const Case& c : cases) {
    const Status decided =
        check_url_scope({c.url, std::nullopt}, c.with_grants ? grants : shell::GrantList{}, policy);
    EXPECT_EQ(decided.ok(), c.allowed) << c.url << (c.with_grants ? " with grants" : "");
  }

  // Without an opener scope nothing is allowed.
  EXPECT_FALSE(check_url_scope({"https://tovra.ai/", std::nullopt}, {}, shell::CommandPolicy{}));
}

}  // namespace
}  // namespace tovra::links
