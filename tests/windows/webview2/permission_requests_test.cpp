// The WebView2 backend's permission requests on the engine double: which are granted,
// refused or put to the user, that the question is asked from the message loop (never inside
// the engine's event) behind the event's deferral, and that answers are kept.

#include "shell/webview2/permission_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "permission_double.h"
#include "runtime_fixture.h"

namespace tovra::shell::webview2::testing {
namespace {

namespace fs = std::filesystem;

constexpr COREWEBVIEW2_PERMISSION_STATE kAllow = COREWEBVIEW2_PERMISSION_STATE_ALLOW;
constexpr COREWEBVIEW2_PERMISSION_STATE kDeny = COREWEBVIEW2_PERMISSION_STATE_DENY;
constexpr COREWEBVIEW2_PERMISSION_KIND kMicrophone = COREWEBVIEW2_PERMISSION_KIND_MICROPHONE;
constexpr COREWEBVIEW2_PERMISSION_KIND kNotifications = COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS;
const std::wstring kPage = L"https://tovra.ai/app/chat";

class PermissionRequestsTest : public ::testing::Test {
 protected:
  PermissionRequestsTest() {
    folder_ =
        fs::temp_directory_path() / ("tovra-permissions-" + std::to_string(std::random_device{}()));
    view_->source = kPage;
    auto prompt = [this](HWND owner, std::wstring_view question) {
      asked_.push_back({owner, std::wstring(question), view_->raising});
      std::optional<PermissionAnswer> answer;
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.erase(answers_.begin());
      }
      // A request that comes while the question is open waits behind it.
      if (while_asking_) std::exchange(while_asking_, nullptr)();
      return answer;
    };
    requests_.emplace(
        PermissionSetup{"Tovra AI", "https://tovra.ai/app/", permission_store_file(folder_)},
        prompt, [](std::function<void()> task) { post_to_loop(std::move(task)); });
    requests_->watch(*view_.get(), owner_);
  }
  ~PermissionRequestsTest() override {
    requests_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  struct Asked {
    HWND owner;
    std::wstring question;
    int raising;  // the engine's events being raised as it was asked: 0 from the loop
  };

  fs::path folder_;
  HWND owner_ = reinterpret_cast<HWND>(0x1234);
  Com<ViewDouble> view_ = Com<ViewDouble>::adopt(new ViewDouble);
  std::vector<Asked> asked_;
  std::vector<std::optional<PermissionAnswer>> answers_;
  std::function<void()> while_asking_;
  std::optional<PermissionRequests> requests_;
};

TEST_F(PermissionRequestsTest, AskedOnceFromTheLoopAndKept) {
  struct Step {
    std::wstring page;  // what the view shows
    std::wstring uri;   // the document that asks
    COREWEBVIEW2_PERMISSION_KIND kind;
    std::optional<PermissionAnswer> answer;  // the user's, when asked
    std::wstring question;                   // empty: not asked
    COREWEBVIEW2_PERMISSION_STATE state;
    BOOL saved;
  };
  const std::wstring microphone = L"Tovra AI wants to use your microphone";
  const std::wstring notifications = L"Tovra AI wants to show notifications";
  const Step steps[] = {
      {kPage, kPage, kMicrophone, PermissionAnswer::Allow, microphone, kAllow, TRUE},
      {kPage, L"https://tovra.ai/app/other", kMicrophone, {}, L"", kAllow, TRUE},
      {kPage, kPage, kNotifications, PermissionAnswer::Deny, notifications, kDeny, TRUE},
      {kPage, kPage, kNotifications, {}, L"", kDeny, TRUE},
      // Closed unanswered: refused, not kept, asked again next time.
      {kPage, kPage, COREWEBVIEW2_PERMISSION_KIND_CAMERA, std::nullopt,
       L"Tovra AI wants to use your camera", kDeny, FALSE},
      {kPage, kPage, COREWEBVIEW2_PERMISSION_KIND_CAMERA, PermissionAnswer::Allow,
       L"Tovra AI wants to use your camera", kAllow, TRUE},
      // A frame of another origin in the web app's page, even for what the user allowed.
      {kPage, L"https://evil.example/frame", kMicrophone, {}, L"", kDeny, FALSE},
      // Another origin's page, and its frame of the web app.
      {L"https://evil.example/", L"https://evil.example/", kNotifications, {}, L"", kDeny, FALSE},
      {L"https://evil.example/", kPage, kMicrophone, {}, L"", kDeny, FALSE},
      // Kinds the shell never grants.
      {kPage, kPage, COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, {}, L"", kDeny, FALSE},
      {kPage, kPage, COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE, {}, L"", kDeny, FALSE},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(wide_to_utf8(step.page + L" " + step.uri + L" " + step.question));
    view_->source = step.page;
    asked_.clear();
    answers_ = {step.answer};
    auto outcome = request_permission(*view_.get(), step.uri, step.kind);
    EXPECT_FALSE(outcome->decided) << "decided before the loop ran the event";
    pump_one();
    // A question is put after the event has returned, behind its deferral.
    EXPECT_EQ(outcome->decided, step.question.empty());
    pump();
    ASSERT_TRUE(outcome->decided);
    EXPECT_EQ(outcome->state, step.state);
    EXPECT_EQ(outcome->saved, step.saved);
    EXPECT_EQ(outcome->deferred, !step.question.empty());
    if (step.question.empty()) {
      EXPECT_TRUE(asked_.empty());
    } else {
      ASSERT_EQ(asked_.size(), 1U);
      EXPECT_EQ(asked_[0].question, step.question);
      EXPECT_EQ(asked_[0].owner, owner_);
      EXPECT_EQ(asked_[0].raising, 0);
    }
  }

  // A new start of the program (a new handler on the same store) knows the answers.
  requests_.reset();
  requests_.emplace(
      PermissionSetup{"Tovra AI", "https://tovra.ai/app/", permission_store_file(folder_)},
      [this](HWND, std::wstring_view question) {
        asked_.push_back({nullptr, std::wstring(question), 0});
        return std::optional<PermissionAnswer>();
      },
      [](std::function<void()> task) { post_to_loop(std::move(task)); });
  requests_->watch(*view_.get(), owner_);
  view_->source = kPage;
  asked_.clear();
  auto microphone_again = request_permission(*view_.get(), kPage, kMicrophone);
  auto notifications_again = request_permission(*view_.get(), kPage, kNotifications);
  pump();
  EXPECT_EQ(microphone_again->state, kAllow);
  EXPECT_EQ(notifications_again->state, kDeny);
  EXPECT_TRUE(asked_.empty());
  // The engine's profile keeps answers of its own, which each start sets to the shell's: it never
  // answers for itself with one the user has since changed.
  const auto& kept = view_->profile->states;
  const std::wstring origin = L"https://tovra.ai";
  EXPECT_EQ(kept.at({kMicrophone, origin}), kAllow);
  EXPECT_EQ(kept.at({kNotifications, origin}), kDeny);
  EXPECT_EQ(kept.at({COREWEBVIEW2_PERMISSION_KIND_CAMERA, origin}), kAllow);
  EXPECT_EQ(kept.at({COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, origin}),
            COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
}

TEST_F(PermissionRequestsTest, RequestsWhileTheQuestionIsOpenWaitForItsAnswer) {
  answers_ = {PermissionAnswer::Allow};
  std::shared_ptr<PermissionOutcome> second;
  std::shared_ptr<PermissionOutcome> frame;
  // The question runs a loop of its own; the page asks again meanwhile, and so does a frame
  // of another origin.
  while_asking_ = [&] {
    second = request_permission(*view_.get(), kPage, kMicrophone);
    frame = request_permission(*view_.get(), L"https://evil.example/", kMicrophone);
    pump();
    EXPECT_TRUE(frame->decided);
    EXPECT_FALSE(second->decided);
  };
  auto first = request_permission(*view_.get(), kPage, kMicrophone);
  pump();
  ASSERT_TRUE(first->decided && second && second->decided && frame->decided);
  EXPECT_EQ(first->state, kAllow);
  EXPECT_EQ(second->state, kAllow);
  EXPECT_EQ(frame->state, kDeny);
  EXPECT_EQ(asked_.size(), 1U);
}

// The runtime hands every view's requests to the policy: a frame of another origin in the web
// app's page and a kind never granted are refused at once, without a question.
TEST_F(WebView2Runtime, ViewsRequestsGoThroughThePolicy) {
  start();
  pump();
  ASSERT_TRUE(view().permission_requested);
  view().source = L"https://tovra.ai/app/";
  auto frame = request_permission(view(), L"https://evil.example/frame", kMicrophone);
  auto geolocation = request_permission(view(), L"https://tovra.ai/app/",
                                        COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION);
  pump();
  ASSERT_TRUE(frame->decided && geolocation->decided);
  EXPECT_EQ(frame->state, kDeny);
  EXPECT_EQ(geolocation->state, kDeny);
  EXPECT_FALSE(frame->deferred || geolocation->deferred);
}

}  // namespace
}  // namespace tovra::shell::webview2::testing
