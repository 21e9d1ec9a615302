// Which requests for powerful features are granted, refused or put to the user, what a page's
// permissions.query hears, and the prompt's question.

#include "shell/navigation/permission_policy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tovra::shell {
namespace {

// Checks how requests for powerful features are decided, what a page's query is told, and how the
// prompt is worded. The decision tests fill an in-memory set of kept answers and pass it, with the
// base address, to decide_permission or permission_state. The origin taken from that base is what
// pages and frames are measured against, and also the key under which answers are kept. The naming
// and wording tests need no answers, only kinds and names.
constexpr std::string_view kBase = "https://app.example:8443/app/";
// The base without its path. Answers are looked up by exact text, so the keys below must be
// spelled just like this, port included and with no slash at the end.
constexpr std::string_view kOrigin = "https://app.example:8443";

// Keeps answers in a map that tests fill directly, so that decisions can be checked without a
// file.
class Answers final : public PermissionAnswers {
 public:
  std::map<std::pair<std::string, PermissionKind>, PermissionAnswer> kept;
  std::optional<PermissionAnswer> answer(std::string_view origin,
                                         PermissionKind kind) const override {
    const auto found = kept.find({std::string(origin), kind});
    // No entry means the user was never asked, which must stay distinct from a kept Deny: the
    // tests expect Ask or Prompt for the first and a refusal for the second.
    if (found == kept.end()) return std::nullopt;
    return found->second;
  }
};

using K = PermissionKind;
using D = PermissionDecision;

// Both the top page and the requester must have the base's origin. With several kinds in one
// request, a kept Deny outweighs an Allow, so microphone with camera is denied, and an unanswered
// kind turns an Allow into Ask, as microphone with clipboard shows. An empty list of kinds is
// denied.
TEST(DecidePermission, OnlyTheWebAppsOwnDocumentsAreAskedAndAnswersCount) {
  Answers answers;
  answers.kept[{std::string(kOrigin), K::Microphone}] = PermissionAnswer::Allow;
  answers.kept[{std::string(kOrigin), K::Camera}] = PermissionAnswer::Deny;
  // Gives the foreign rows their weight: other.example is denied notifications although an Allow
  // is on record for it.
  answers.kept[{"https://other.example", K::Notifications}] = PermissionAnswer::Allow;
  struct Case {
    std::string top;
    std::string requester;
    std::vector<K> kinds;
    D decision;
  };
  // Path, query and fragment are there to show that only the origin is compared; the row with the
  // bare origin as requester gets the same Grant.
  const std::string page = "https://app.example:8443/app/chat?x=1#y";
  const Case cases[] = {
      {page, page, {K::Microphone}, D::Grant},
      {page, std::string(kOrigin), {K::Microphone}, D::Grant},
      {page, page, {K::Camera}, D::Deny},
      {page, page, {K::Microphone, K::Camera}, D::Deny},
      {page, page, {K::Notifications}, D::Ask},
      {page, page, {K::ClipboardRead}, D::Ask},
      {page, page, {K::Microphone, K::ClipboardRead}, D::Ask},
      // Geolocation and every other kind: nothing to ask for.
      {page, page, {}, D::Deny},
      // A frame of another origin in the web app's page, even one the user allowed before.
      {page, "https://other.example/frame", {K::Notifications}, D::Deny},
      {page, "https://other.example/frame", {K::Microphone}, D::Deny},
      // Another origin's page, or the same host on another port or scheme.
      {"https://other.example/", "https://other.example/", {K::Notifications}, D::Deny},
      {"https://app.example/app/", "https://app.example/app/", {K::Notifications}, D::Deny},
      {"http://app.example:8443/app/", "http://app.example:8443/app/", {K::Microphone}, D::Deny},
      // A web app's frame in another origin's page.
      {"https://other.example/", page, {K::Microphone}, D::Deny},
      // Opaque and unparsable addresses.
      {page, "data:text/html,hi", {K::Microphone}, D::Deny},
      {page, "null", {K::Microphone}, D::Deny},
      {page, "", {K::Microphone}, D::Deny},
      {"about:blank", page, {K::Microphone}, D::Deny},
  };
  for (const Case& c : cases) {
    const PermissionRequest request{c.top, c.requester, c.kinds};
    EXPECT_EQ(decide_permission(request, kBase, answers), c.decision)
        << c.top << " / " << c.requester << " / " << c.kinds.size();
  }
}

// With a base that doesn't parse there is no origin to compare with, so even a page that matches
// itself is denied and permission_origin comes back empty. With a valid base the result is cut to
// the origin: the top page's /app/x and the trailing slash are gone.
TEST(DecidePermission, NoWebAppNoGrant) {
  Answers answers;
  const K kinds[] = {K::Microphone};
  const std::string page = "https://app.example/";
  EXPECT_EQ(decide_permission({page, page, kinds}, "not a url", answers), D::Deny);
  EXPECT_FALSE(permission_origin({page, page, kinds}, "not a url"));
  EXPECT_EQ(permission_origin({page + "app/x", page, kinds}, "https://app.example/app/"),
            "https://app.example");
}

// A kept Allow reads as Granted, a kept Deny as Denied, and no answer as Prompt. Unsupported names
// and foreign origins hear Denied rather than Prompt, since asking would lead nowhere. A slash
// after the origin makes no difference.
TEST(PermissionState, QueryTellsTheKeptAnswer) {
  Answers answers;
  answers.kept[{std::string(kOrigin), K::Microphone}] = PermissionAnswer::Allow;
  answers.kept[{std::string(kOrigin), K::Notifications}] = PermissionAnswer::Deny;
  struct Case {
    std::string name;
    std::string origin;
    PermissionState state;
  };
  const Case cases[] = {
      {"microphone", std::string(kOrigin), PermissionState::Granted},
      {"notifications", std::string(kOrigin), PermissionState::Denied},
      {"camera", std::string(kOrigin), PermissionState::Prompt},
      {"clipboard-read", std::string(kOrigin) + "/", PermissionState::Prompt},
      {"geolocation", std::string(kOrigin), PermissionState::Denied},
      {"push", std::string(kOrigin), PermissionState::Denied},
      {"microphone", "https://other.example", PermissionState::Denied},
      {"camera", "https://other.example", PermissionState::Denied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(permission_state(c.name, c.origin, kBase, answers), c.state)
        << c.name << " " << c.origin;
  }
}

TEST(PermissionNames, RoundTripAndNothingElse) {
  // Walks kPermissionKinds, so a new kind is covered here only once it stands in that list.
  for (K kind : kPermissionKinds) EXPECT_EQ(permission_kind(permission_name(kind)), kind);
  EXPECT_FALSE(permission_kind("geolocation"));
  // Names are matched with their case; a capital letter makes it an unknown name.
  EXPECT_FALSE(permission_kind("Microphone"));
  EXPECT_FALSE(permission_kind(""));
}

// The wording has its own order: camera before microphone in the request still reads "microphone
// and camera".
TEST(PermissionQuestion, SaysWhatIsAsked) {
  struct Case {
    std::vector<K> kinds;
    std::string question;
  };
  const Case cases[] = {
      {{K::Microphone}, "Tovra AI wants to use your microphone"},
      {{K::Camera}, "Tovra AI wants to use your camera"},
      {{K::Camera, K::Microphone}, "Tovra AI wants to use your microphone and camera"},
      {{K::Notifications}, "Tovra AI wants to show notifications"},
      {{K::ClipboardRead}, "Tovra AI wants to see what you copy"},
  };
  for (const Case& c : cases) EXPECT_EQ(permission_question("Tovra AI", c.kinds), c.question);
}

// Camera and microphone together get a sentence of their own, not the two single ones joined.
TEST(PermissionQuestion, SaysWhyPerKind) {
  struct Case {
    std::vector<K> kinds;
    std::string reason;
  };
  const Case cases[] = {
      {{K::Microphone}, "It can then hear you, for example when you speak a message."},
      {{K::Camera, K::Microphone},
       "It can then hear and see you, for example for a call or a video message."},
      {{K::Camera}, "It can then see you, for example to take a photo or for a video message."},
      {{K::Notifications},
       "It can then tell you about new replies while its window is in the background."},
      {{K::ClipboardRead}, "It can then paste what you copied in other programs."},
  };
  for (const Case& c : cases) EXPECT_EQ(permission_reason(c.kinds), c.reason);
  EXPECT_EQ(permission_change_hint("Tovra AI", "tovra-desktop"),
            "To change a remembered decision later, quit Tovra AI and run "
            "\"tovra-desktop --reset-permissions\" in a terminal; it will ask again.");
}

}  // namespace
}  // namespace tovra::shell
