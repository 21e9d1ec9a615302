// Which navigations leave the window for the system, and which go nowhere.

#include "shell/navigation/outbound.h"

#include <gtest/gtest.h>

namespace tovra::shell {
namespace {

// Runs tables of navigation requests through the three routing functions and compares each
// verdict. A request carries an address, the page it comes from, the way it opens, and whether a
// person or a script caused it; the web app's base address is passed beside it. Most tables cover
// route_outbound, one per way of opening or cause. The last two follow a blank window:
// keeps_blank_window says whether it may exist at all, and route_blank_window where its first
// address goes. The tests share nothing but the constants, so they can run in any order.
constexpr const char* kBase = "https://tovra.ai/app/";
constexpr const char* kOwn = "https://tovra.ai/app/chat/1";
constexpr const char* kForeign = "https://evil.example/";

// An ordinary address stays with the window whatever its host, and so does text that is no URL at
// all. A file: address is refused from every page tried, in either letter case. For mailto: and
// tel: the page decides: the web app's own page gets System, while a foreign page, an empty one,
// or the same host on port 8443 gets Refuse.
TEST(RouteOutbound, TopLevelNavigations) {
  struct Case {
    const char* url;
    const char* page;
    Outbound where;
  };
  const Case cases[] = {
      {"https://tovra.ai/app/other", kOwn, Outbound::Window},
      {"https://elsewhere.example/", kOwn, Outbound::Window},  // a plain link: the window's
      {"about:blank", kOwn, Outbound::Window},
      {"data:text/html,x", kOwn, Outbound::Window},
      {"file:///home/user/photo.png", kOwn, Outbound::Refuse},  // a dropped file
      {"FILE:///etc/passwd", "", Outbound::Refuse},
      {"file:///tmp/a", kForeign, Outbound::Refuse},
      {"mailto:someone@example.com", kOwn, Outbound::System},
      {"MailTo:someone@example.com", kOwn, Outbound::System},
      {"tel:+4930123456", kOwn, Outbound::System},
      {"mailto:someone@example.com", kForeign, Outbound::Refuse},
      {"tel:110", "", Outbound::Refuse},
      {"mailto:x@y", "https://tovra.ai:8443/app/", Outbound::Refuse},
      {"not a url", kOwn, Outbound::Window},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(route_outbound({c.url, c.page, Opening::SameWindow, Activation::ByPerson}, kBase),
              c.where)
        << c.url << " from " << c.page;
  }
}

TEST(RouteOutbound, NewWindowsNeverOpenAndOnlyTheWebAppsPagesReachTheSystem) {
  struct Case {
    const char* url;
    const char* page;
    Outbound where;
  };
  const Case cases[] = {
      {"https://docs.example/guide", kOwn, Outbound::System},
      {"http://docs.example/", kOwn, Outbound::System},
      {"https://tovra.ai/app/share/1", kOwn, Outbound::System},
      {"mailto:a@b", kOwn, Outbound::System},
      {"tel:1", kOwn, Outbound::System},
      {"https://docs.example/", kForeign, Outbound::Refuse},
      {"https://docs.example/", "", Outbound::Refuse},
      {"https://docs.example/", "http://tovra.ai/app/", Outbound::Refuse},
      {"file:///etc/passwd", kOwn, Outbound::Refuse},
      {"ftp://files.example/", kOwn, Outbound::Refuse},
      {"javascript:alert(1)", kOwn, Outbound::Refuse},
      {"about:blank", kOwn, Outbound::Refuse},
      {"", kOwn, Outbound::Refuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        route_outbound({c.url, c.page, Opening::NewWindowFromScript, Activation::ByPerson}, kBase),
        c.where)
        << c.url << " from " << c.page;
  }
}

TEST(RouteOutbound, LinksWithATargetKeepTheirRulesAndOpenNothingHere) {
  // The link-click script hands those that leave to the opener; what it leaves alone (Alt,
  // the middle button, a stopped click, an ftp: link) opens no window anywhere.
  for (const char* url : {"https://tovra.ai/app/landing", "https://docs.example/", "mailto:a@b",
                          "ftp://files.example/"}) {
    // Page and activation are the most favourable ones, and docs.example and mailto:a@b get System
    // with NewWindowFromScript above. So for these it is the link opening alone that turns the
    // verdict into Refuse.
    EXPECT_EQ(route_outbound({url, kOwn, Opening::NewWindowFromLink, Activation::ByPerson}, kBase),
              Outbound::Refuse)
        << url;
  }
}

TEST(RouteOutbound, AScriptWithoutAPersonsActionHandsNothingToTheSystem) {
  // A page (or a frame in it) that sets its location to a mail address in a loop, or opens
  // windows from a timer: nothing starts outside, and nothing loads in the window either.
  struct Case {
    const char* url;
    Opening opening;
  };
  const Case cases[] = {
      {"mailto:someone@example.com", Opening::SameWindow},
      {"tel:110", Opening::SameWindow},
      {"https://docs.example/", Opening::NewWindowFromScript},
      {"mailto:a@b", Opening::NewWindowFromScript},
  };
  // Each address goes through twice with only the activation changed. The second check shows that
  // the first refusal comes from the missing action and not from the address or the page.
  for (const Case& c : cases) {
    EXPECT_EQ(route_outbound({c.url, kOwn, c.opening, Activation::ByScript}, kBase),
              Outbound::Refuse)
        << c.url;
    EXPECT_EQ(route_outbound({c.url, kOwn, c.opening, Activation::ByPerson}, kBase),
              Outbound::System)
        << c.url;
  }
  // The window's own navigations are the lifecycle's, a person's or not.
  EXPECT_EQ(route_outbound(
                {"https://tovra.ai/app/x", kOwn, Opening::SameWindow, Activation::ByScript}, kBase),
            Outbound::Window);
}

// An empty address counts as about:blank, and a fragment after it does no harm. A prefix match
// would be too loose: about:blankety has to fail. The right address is not enough either, since a
// script's window or one from a foreign or empty page is not kept.
TEST(BlankWindow, OnlyAPersonOnTheWebAppsPageKeepsOne) {
  struct Case {
    const char* url;
    const char* page;
    Activation activation;
    bool kept;
  };
  const Case cases[] = {
      {"about:blank", kOwn, Activation::ByPerson, true},
      {"", kOwn, Activation::ByPerson, true},
      {"about:blank#x", kOwn, Activation::ByPerson, true},
      {"about:blank", kOwn, Activation::ByScript, false},
      {"about:blank", kForeign, Activation::ByPerson, false},
      {"about:blank", "", Activation::ByPerson, false},
      {"about:blankety", kOwn, Activation::ByPerson, false},
      {"about:srcdoc", kOwn, Activation::ByPerson, false},
      {"https://tovra.ai/app/x", kOwn, Activation::ByPerson, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        keeps_blank_window({c.url, c.page, Opening::NewWindowFromScript, c.activation}, kBase),
        c.kept)
        << "'" << c.url << "' from " << c.page;
  }
}

// Fetch needs the base's origin but not its path, so /other/ qualifies, while http or port 8443
// makes the address foreign and sends it to System. Unlike a plain move in the main window, data:
// and text that is no URL are refused here.
TEST(BlankWindow, ItsFirstAddressIsFetchedOpenedOutsideOrRefused) {
  struct Case {
    const char* url;
    const char* page;
    Activation activation;
    BlankWindow where;
  };
  const Case cases[] = {
      {"https://tovra.ai/app/download?id=3", kOwn, Activation::ByPerson, BlankWindow::Fetch},
      {"https://tovra.ai/other/", kOwn, Activation::ByPerson, BlankWindow::Fetch},
      {"http://tovra.ai/app/", kOwn, Activation::ByPerson, BlankWindow::System},
      {"https://tovra.ai:8443/app/", kOwn, Activation::ByPerson, BlankWindow::System},
      {"https://elsewhere.example/doc", kOwn, Activation::ByPerson, BlankWindow::System},
      {"mailto:someone@example.com", kOwn, Activation::ByPerson, BlankWindow::System},
      {"https://tovra.ai/app/download", kOwn, Activation::ByScript, BlankWindow::Refuse},
      {"https://tovra.ai/app/download", kForeign, Activation::ByPerson, BlankWindow::Refuse},
      {"file:///etc/passwd", kOwn, Activation::ByPerson, BlankWindow::Refuse},
      {"data:text/html,x", kOwn, Activation::ByPerson, BlankWindow::Refuse},
      {"javascript:alert(1)", kOwn, Activation::ByPerson, BlankWindow::Refuse},
      {"not a url", kOwn, Activation::ByPerson, BlankWindow::Refuse},
  };
  for (const Case& c : cases) {
    // SameWindow, because the blank window is already open by now and is only being given an
    // address.
    EXPECT_EQ(route_blank_window({c.url, c.page, Opening::SameWindow, c.activation}, kBase),
              c.where)
        << c.url << " from " << c.page;
  }
}

}  // namespace
}  // namespace tovra::shell
