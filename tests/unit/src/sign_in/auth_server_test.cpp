// The listener over real loopback sockets.
#include "sign_in/auth_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "loopback.h"
#include "recording_app.h"
#include "sign_in/callback.h"
#include "sign_in/on_setup.h"

namespace tovra::sign_in {
namespace {

using testing::connect_or_fail;
using testing::exchange;
using testing::Navigation;
using testing::read_to_end;
using testing::RecordingApp;
using testing::ServerThread;
using testing::TestWebAppBase;

std::string callback(std::string_view query) {
  return "GET /callback?" + std::string(query) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

class AuthServerTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
  std::shared_ptr<CsrfState> csrf_ = std::make_shared<CsrfState>(make_state_token());

  // A callback with the current state, answered 200 and renewing the token.
  void expect_accepted(ServerThread& server) {
    const std::string before = csrf_->snapshot();
    EXPECT_EQ(exchange(server.port(), callback("state=" + before)), SuccessResponse);
    EXPECT_NE(csrf_->snapshot(), before);
  }
};

TEST_F(AuthServerTest, AcceptsACallbackOnceAndHandsItOff) {
  ServerThread server(app_, csrf_);
  const std::string state = csrf_->snapshot();
  const std::string request =
      callback("token=tk-1&state=" + state + "&email=a%40b.c&name=Ann%20Lee");

  EXPECT_EQ(exchange(server.port(), request), SuccessResponse);
  EXPECT_NE(csrf_->snapshot(), state);
  const std::vector<Navigation> handed = {
      {"main",
       std::string(TestWebAppBase) + "#auth_token=tk-1&auth_email=a%40b.c&auth_name=Ann%20Lee"}};
  EXPECT_EQ(app_->navigations(), handed);

  EXPECT_EQ(exchange(server.port(), request), ForbiddenResponse);  // the same state again
  EXPECT_EQ(app_->navigations(), handed);
}

TEST_F(AuthServerTest, RoutesByTheFirstThirteenBytesOnly) {
  ServerThread server(app_, csrf_);
  // Further letters after "/callback" still make a callback.
  EXPECT_EQ(exchange(server.port(), "GET /callbackz?token=t&state=" + csrf_->snapshot()),
            SuccessResponse);
  EXPECT_EQ(app_->navigations().size(), 1U);
  // A right state without a token: the page, a new token, no hand-off.
  expect_accepted(server);
  EXPECT_EQ(app_->navigations().size(), 1U);
}

// Every kind of bad request gets its answer, changes nothing, and the next callback is
// still served.
TEST_F(AuthServerTest, KeepsServingAfterEveryKindOfBadRequest) {
  ServerThread server(app_, csrf_);
  const std::string state = csrf_->snapshot();
  struct Case {
    std::string name;
    std::string request;
    std::string_view response;
  };
  const Case cases[] = {
      {"lower-case get", "get /callback?token=t&state=" + state, NotFoundResponse},
      {"other method", "POST /callback?token=t&state=" + state + " HTTP/1.1\r\n\r\n",
       NotFoundResponse},
      {"other path", "GET / HTTP/1.1\r\n\r\n", NotFoundResponse},
      {"just short", "GET /callbac", NotFoundResponse},
      {"wrong state", callback("token=t&state=" + std::string(64, 'a')), ForbiddenResponse},
      {"no state", callback("token=t"), ForbiddenResponse},
      {"binary", std::string("\0\xFF\r\n\r\n", 6), NotFoundResponse},
  };
  for (const Case& c : cases) {
    const std::string current = csrf_->snapshot();
    EXPECT_EQ(exchange(server.port(), c.request), c.response) << c.name;
    EXPECT_EQ(csrf_->snapshot(), current) << c.name;
    expect_accepted(server);
  }
  // A peer that ends its side without sending anything.
  os::TcpStream empty = connect_or_fail(server.port());
  ASSERT_TRUE(empty.shutdown_send().ok());
  EXPECT_EQ(read_to_end(empty), NotFoundResponse);
  expect_accepted(server);
  EXPECT_TRUE(app_->navigations().empty());
}

TEST_F(AuthServerTest, JudgesAShortFirstPieceAlone) {
  ServerThread server(app_, csrf_);
  os::TcpStream stream = connect_or_fail(server.port());
  ASSERT_EQ(stream.send_all(std::string_view("GET /call")), 9U);
  // The answer arrives before the rest of "GET /callback" is even sent.
  EXPECT_EQ(read_to_end(stream), NotFoundResponse);
  expect_accepted(server);
}

TEST_F(AuthServerTest, ReadsOnlyTheFirst8192Bytes) {
  ServerThread server(app_, csrf_);
  const std::string state = csrf_->snapshot();
  // A state beyond the first 8192 bytes is never read.
  EXPECT_EQ(exchange(server.port(), "GET /callback?token=t&pad=" + std::string(9000, 'p') +
                                        "&state=" + state + " HTTP/1.1\r\n\r\n"),
            ForbiddenResponse);
  EXPECT_EQ(csrf_->snapshot(), state);
  // A callback line followed by more than 8192 bytes of headers is served from its start.
  EXPECT_EQ(
      exchange(server.port(), "GET /callback?token=t&state=" + state +
                                  " HTTP/1.1\r\nX-Pad: " + std::string(20000, 'p') + "\r\n\r\n"),
      SuccessResponse);
  EXPECT_EQ(app_->navigations().size(), 1U);
}

TEST_F(AuthServerTest, InvalidUtf8ReachesTheParserAsReplacementCharacters) {
  ServerThread server(app_, csrf_);
  EXPECT_EQ(exchange(server.port(), callback("token=t&state=" + csrf_->snapshot() +
                                             "&name=a\xFF"
                                             "b")),
            SuccessResponse);
  EXPECT_EQ(
      app_->navigations(),
      (std::vector<Navigation>{{"main", std::string(TestWebAppBase) +
                                            "#auth_token=t&auth_email=&auth_name=a%EF%BF%BDb"}}));
}

TEST_F(AuthServerTest, ASilentConnectionIsReleasedByTheTimeOut) {
  ServerThread server(app_, csrf_, std::chrono::milliseconds(200));
  os::TcpStream silent = connect_or_fail(server.port());
  // Served while the silent one waits; that one is answered as an empty request in the end.
  expect_accepted(server);
  EXPECT_EQ(read_to_end(silent), NotFoundResponse);
}

// The callback's answer, read with a limit: a listener held up by other clients fails the
// test here instead of hanging it. The limit is far beyond any answer's normal time.
std::string exchange_promptly(std::uint16_t port, std::string_view request) {
  os::TcpStream stream = connect_or_fail(port);
  EXPECT_EQ(stream.send_all(request), request.size());
  stream.set_receive_timeout(std::chrono::seconds(20));
  return read_to_end(stream);
}

// Clients that connect and send nothing, or only part of a request and then nothing, while
// the listener would wait an hour for each: a callback is answered all the same.
TEST_F(AuthServerTest, StalledClientsDoNotDelayACallback) {
  ServerThread server(app_, csrf_, std::chrono::hours(1));
  std::vector<os::TcpStream> stalled;
  for (int i = 0; i < 5; ++i) stalled.push_back(connect_or_fail(server.port()));
  const std::string partial = "GET /callback?token=t&state=" + csrf_->snapshot().substr(0, 10);
  for (int i = 0; i < 5; ++i) {
    stalled.push_back(connect_or_fail(server.port()));
    EXPECT_EQ(stalled.back().send_all(partial), partial.size());
  }
  const std::string state = csrf_->snapshot();
  EXPECT_EQ(exchange_promptly(server.port(), callback("token=tk&state=" + state)), SuccessResponse);
  EXPECT_NE(csrf_->snapshot(), state);
  // The partial requests were judged by what had arrived: a wrong state.
  for (std::size_t i = 5; i < stalled.size(); ++i) {
    EXPECT_EQ(read_to_end(stalled[i]), ForbiddenResponse) << i;
  }
}

// A thousand connections that stay open and silent: the oldest waiting ones are let go to
// make room, and a callback after them is answered.
TEST_F(AuthServerTest, SurvivesAFloodOfIdleConnections) {
  ServerThread server(app_, csrf_, std::chrono::hours(1));
  std::vector<os::TcpStream> flood;
  flood.reserve(1000);
  for (int i = 0; i < 1000; ++i) {
    Result<os::TcpStream> stream = os::connect_loopback(server.port());
    ASSERT_TRUE(stream.ok()) << "connection " << i << ": " << stream.error().message;
    flood.push_back(std::move(stream).value());
  }
  EXPECT_EQ(exchange_promptly(server.port(), callback("token=tk&state=" + csrf_->snapshot())),
            SuccessResponse);
  EXPECT_EQ(app_->navigations().size(), 1U);
  // The first of them was pushed out long ago, answered as an empty request.
  flood.front().set_receive_timeout(std::chrono::seconds(20));
  EXPECT_EQ(read_to_end(flood.front()), NotFoundResponse);
  expect_accepted(server);
}

// Both requests are on their way before the listener reads either: one sign-in, one refusal.
TEST_F(AuthServerTest, TwoCallbacksWithTheSameStateAreAcceptedOnce) {
  ServerThread server(app_, csrf_);
  const std::string request = callback("token=tk&state=" + csrf_->snapshot());
  os::TcpStream first = connect_or_fail(server.port());
  os::TcpStream second = connect_or_fail(server.port());
  ASSERT_EQ(first.send_all(request), request.size());
  ASSERT_EQ(second.send_all(request), request.size());
  std::vector<std::string> answers = {read_to_end(first), read_to_end(second)};
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{std::string(SuccessResponse),
                                               std::string(ForbiddenResponse)}));
  EXPECT_EQ(app_->navigations().size(), 1U);
}

TEST(AuthServerBind, ASecondListenerGetsTheBindErrorLine) {
  Result<os::TcpListener> first = os::TcpListener::bind_loopback(0);
  ASSERT_TRUE(first.ok());
  std::ostringstream errors;
  run_auth_server(std::make_shared<RecordingApp>(), std::make_shared<CsrfState>(make_state_token()),
                  {std::string(TestWebAppBase), first->port()}, errors);
  const std::string line = errors.str();
  const std::string prefix = "Auth server bind error: ";
  ASSERT_GT(line.size(), prefix.size() + 1) << line;
  EXPECT_EQ(line.substr(0, prefix.size()), prefix);
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, ended by LF: " << line;
}

TEST(OnSetup, NavigatesMainToTheStartAddressAndStartsTheListener) {
  struct Case {
    std::vector<std::string> windows;
    bool navigated;
  };
  for (const Case& c : {Case{{"main"}, true}, Case{{}, false}}) {
    auto app = std::make_shared<RecordingApp>(c.windows);
    auto csrf = std::make_shared<CsrfState>(make_state_token());
    const std::string token = csrf->snapshot();
    const std::uint16_t port = testing::free_port();
    ASSERT_TRUE(on_setup(app, csrf, {std::string(TestWebAppBase), port}).ok());

    std::vector<Navigation> expected;
    if (c.navigated)
      expected.push_back({"main", std::string(TestWebAppBase) + "#csrf_state=" + token});
    EXPECT_EQ(app->navigations(), expected);

    // The listener thread outlives the test, like it outlives the program's set-up.
    std::optional<os::TcpStream> stream = testing::connect_when_up(port);
    ASSERT_TRUE(stream.has_value());
    const std::string request = callback("token=t&state=" + token);
    ASSERT_EQ(stream->send_all(request), request.size());
    EXPECT_EQ(read_to_end(*stream), SuccessResponse);
    EXPECT_EQ(app->navigations().size(), expected.size() + (c.navigated ? 1U : 0U));
  }
}

// The listener renews the token while another thread keeps reading it, as the page command
// does; every read sees a whole token.
TEST_F(AuthServerTest, RenewsWhileAnotherThreadReads) {
  ServerThread server(app_, csrf_);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      const std::string token = csrf_->snapshot();
      EXPECT_EQ(token.size(), 64U);
      EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
      (void)csrf_->matches(token);
    }
  });
  for (int i = 0; i < 20; ++i) expect_accepted(server);
  done = true;
  reader.join();
}

}  // namespace
}  // namespace tovra::sign_in
