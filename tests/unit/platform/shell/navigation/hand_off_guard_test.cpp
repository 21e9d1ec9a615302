// Which navigations may carry the fragment keys that only the program sends.

#include "shell/navigation/hand_off_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra::shell {
namespace {

std::vector<std::string> keys() { return {"csrf_state", "auth_token", "auth_email", "auth_name"}; }
constexpr const char* kBase = "https://tovra.ai/app/";

TEST(FragmentHasKey, ReadsTheFragmentAsFormPairs) {
  struct Case {
    const char* url;
    bool reserved;
  };
  const Case cases[] = {
      {"https://tovra.ai/app/#auth_token=t&auth_email=e&auth_name=n", true},
      {"https://tovra.ai/app/#csrf_state=abc", true},
      {"https://tovra.ai/app/#x=1&auth_name=n", true},  // any pair, not only the first
      {"https://tovra.ai/app/#auth_email", true},       // a name without "="
      {"https://tovra.ai/app/#auth_email=", true},      // an empty value
      {"https://tovra.ai/app/#&&auth_token=t&", true},  // empty pairs are skipped
      {"https://tovra.ai/app/#?auth_token=t", true},    // URLSearchParams drops a "?"
      {"https://tovra.ai/app/#auth%5Ftoken=t", true},   // names are percent-decoded
      {"https://tovra.ai/app/#%61uth_token=t", true},
      {"https://tovra.ai/app/?q=1#csrf_state=s", true},
      {"https://other.example/x#auth_token=t", true},  // any address, not only the base
      {"https://tovra.ai/app/", false},
      {"https://tovra.ai/app/#", false},
      {"https://tovra.ai/app/?auth_token=t", false},  // the query is not the fragment
      {"https://tovra.ai/app/?csrf_state=s#x", false},
      {"https://tovra.ai/app/#auth_tokens=t", false},  // a longer name
      {"https://tovra.ai/app/#xauth_token=t", false},
      {"https://tovra.ai/app/#x=auth_token", false},      // a value, not a name
      {"https://tovra.ai/app/#x=1;auth_token=t", false},  // ";" does not split pairs
      {"https://tovra.ai/app/#AUTH_TOKEN=t", false},      // names are case-sensitive
      {"https://tovra.ai/app/#auth+token=t", false},      // "+" is a space
      {"https://tovra.ai/app/#%20auth_token=t", false},
      {"https://tovra.ai/app/##auth_token=t", false},  // the name is "#auth_token"
      {"https://tovra.ai/app/#state=abc&name=n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fragment_has_key(c.url, keys()), c.reserved) << c.url;
  }
}

TEST(HandOffGuard, PageNavigationsWithReservedKeysAreRefused) {
  HandOffGuard guard(keys());
  for (const char* url : {"https://tovra.ai/app/#auth_token=x&auth_email=a&auth_name=b",
                          "https://tovra.ai/app/#csrf_state=planted"}) {
    EXPECT_EQ(guard.decide({url}), NavigationVerdict::Refuse) << url;
    EXPECT_EQ(guard.decide({url, true}), NavigationVerdict::Refuse) << url << " as a redirect";
    EXPECT_EQ(guard.decide({url, false, true}), NavigationVerdict::Refuse) << url << " new window";
  }
  for (const char* url : {kBase, "https://tovra.ai/app/#chat=1", "https://example.com/"}) {
    EXPECT_EQ(guard.decide({url}), NavigationVerdict::Allow) << url;
    EXPECT_EQ(guard.decide({url, true}), NavigationVerdict::Allow) << url << " as a redirect";
  }
}

TEST(HandOffGuard, TheProgramsOwnLoadIsAllowedOnce) {
  HandOffGuard guard(keys());
  const std::string start = std::string(kBase) + "#csrf_state=0123abcd";
  guard.expect(start);
  EXPECT_EQ(guard.decide({start}), NavigationVerdict::Allow);
  // A page repeating the same address afterwards is a page's navigation.
  EXPECT_EQ(guard.decide({start}), NavigationVerdict::Refuse);
}

TEST(HandOffGuard, OnlyTheAnnouncedAddressPasses) {
  HandOffGuard guard(keys());
  const std::string hand_off = std::string(kBase) + "#auth_token=t&auth_email=&auth_name=";
  guard.expect(hand_off);
  // A page's navigation decided before the program's own does not use up the announcement.
  EXPECT_EQ(guard.decide({std::string(kBase) + "#auth_token=forged&auth_email=&auth_name="}),
            NavigationVerdict::Refuse);
  EXPECT_EQ(guard.decide({hand_off, false, true}), NavigationVerdict::Refuse);
  EXPECT_EQ(guard.decide({hand_off}), NavigationVerdict::Allow);
}

TEST(HandOffGuard, LoadsReplacedBeforeTheirTurnAreForgotten) {
  HandOffGuard guard(keys());
  const std::string first = std::string(kBase) + "#csrf_state=first";
  const std::string second = std::string(kBase) + "#auth_token=second&auth_email=&auth_name=";
  guard.expect(first);
  guard.expect(second);
  EXPECT_EQ(guard.decide({second}), NavigationVerdict::Allow);
  EXPECT_EQ(guard.decide({first}), NavigationVerdict::Refuse);
}

TEST(HandOffGuard, RedirectsKeepOnlyTheProgramsOwnFragment) {
  HandOffGuard guard(keys());
  const std::string start = std::string(kBase) + "#csrf_state=s1";
  guard.expect(start);
  ASSERT_EQ(guard.decide({start}), NavigationVerdict::Allow);
  // The server sends the start address on: the redirect inherits its fragment.
  EXPECT_EQ(guard.decide({"https://tovra.ai/app/sign-in#csrf_state=s1", true}),
            NavigationVerdict::Allow);
  // A redirect that puts in a fragment of its own is refused.
  EXPECT_EQ(guard.decide({"https://tovra.ai/app/#csrf_state=other", true}),
            NavigationVerdict::Refuse);
  EXPECT_EQ(guard.decide({"https://tovra.ai/app/#csrf_state=s1&auth_token=t", true}),
            NavigationVerdict::Refuse);
  // Once the navigation has committed, nothing inherits from it any more.
  guard.settled();
  EXPECT_EQ(guard.decide({"https://tovra.ai/app/sign-in#csrf_state=s1", true}),
            NavigationVerdict::Refuse);
}

TEST(HandOffGuard, APageNavigationLeavesTheProgramsRedirectsAlone) {
  HandOffGuard guard(keys());
  const std::string start = std::string(kBase) + "#csrf_state=s1";
  guard.expect(start);
  ASSERT_EQ(guard.decide({start}), NavigationVerdict::Allow);
  // A frame of the old page navigates while the program's load is under way.
  ASSERT_EQ(guard.decide({"https://tovra.ai/app/frame"}), NavigationVerdict::Allow);
  EXPECT_EQ(guard.decide({"https://tovra.ai/app/x#csrf_state=s1", true}), NavigationVerdict::Allow);
  guard.settled();
  EXPECT_EQ(guard.decide({"https://tovra.ai/app/x#csrf_state=s1", true}),
            NavigationVerdict::Refuse);
}

TEST(HandOffGuard, ReloadsAndHistoryGoBackToWhatTheViewWasGiven) {
  HandOffGuard guard(keys());
  const std::string start = std::string(kBase) + "#csrf_state=s1";
  guard.expect(start);
  ASSERT_EQ(guard.decide({start}), NavigationVerdict::Allow);
  EXPECT_EQ(guard.decide({start, false, false, true}), NavigationVerdict::Allow);
  // A redirect of the reload keeps its fragment, and only that.
  EXPECT_EQ(guard.decide({"https://tovra.ai/app/x#csrf_state=s1", true}), NavigationVerdict::Allow);
  EXPECT_EQ(guard.decide({"https://tovra.ai/app/x#csrf_state=s2", true}),
            NavigationVerdict::Refuse);
}

TEST(HandOffGuard, HistoryLoadsBringReservedKeysOnlyToAddressesTheProgramLoaded) {
  HandOffGuard guard(keys());
  const std::string start = std::string(kBase) + "#csrf_state=s1";
  guard.expect(start);
  ASSERT_EQ(guard.decide({start}), NavigationVerdict::Allow);
  guard.settled();
  // A page left a forged sign-in in the history, then goes back to it.
  const std::string forged = std::string(kBase) + "#auth_token=forged&auth_email=e";
  EXPECT_EQ(guard.decide({forged, false, false, true}), NavigationVerdict::Refuse);
  EXPECT_EQ(guard.decide({std::string(kBase) + "#chat=1", false, false, true}),
            NavigationVerdict::Allow);
  // Long after its own load, the program's address is still one to go back to.
  for (int i = 0; i < 20; ++i) {
    const std::string page = std::string(kBase) + "p" + std::to_string(i);
    guard.expect(page);
    ASSERT_EQ(guard.decide({page}), NavigationVerdict::Allow);
  }
  EXPECT_EQ(guard.decide({start, false, false, true}), NavigationVerdict::Allow);
}

TEST(HandOffGuard, HistoryLoadsBringBackOnlyTheLatestHandOff) {
  HandOffGuard guard(keys());
  const std::string start = std::string(kBase) + "#csrf_state=s1";
  const std::string first = std::string(kBase) + "#auth_token=first";
  const std::string second = std::string(kBase) + "#auth_token=second";
  for (const std::string& load : {start, first, second}) {
    guard.expect(load);
    ASSERT_EQ(guard.decide({load}), NavigationVerdict::Allow) << load;
    guard.settled();
  }
  // The spent state token and the first sign-in stay spent; the latest may be reloaded.
  EXPECT_EQ(guard.decide({start, false, false, true}), NavigationVerdict::Refuse);
  EXPECT_EQ(guard.decide({first, false, false, true}), NavigationVerdict::Refuse);
  EXPECT_EQ(guard.decide({second, false, false, true}), NavigationVerdict::Allow);
}

TEST(HandOffGuard, AnnouncementsAreBounded) {
  HandOffGuard guard(keys());
  const std::string oldest = std::string(kBase) + "#csrf_state=oldest";
  guard.expect(oldest);
  for (int i = 0; i < 8; ++i)
    guard.expect(std::string(kBase) + "#csrf_state=n" + std::to_string(i));
  EXPECT_EQ(guard.decide({oldest}), NavigationVerdict::Refuse);
  EXPECT_EQ(guard.decide({std::string(kBase) + "#csrf_state=n7"}), NavigationVerdict::Allow);
}

}  // namespace
}  // namespace tovra::shell
