// The program's page commands as the bridge calls them: exact names, exact error texts, the
// prefix rule of open_in_browser, and a real launch of a recording xdg-open found on PATH.

#include "page_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tovra::page_commands {
namespace {

namespace fs = std::filesystem;
using shell::Json;

// Sends calls through dispatch_page_command and looks at the answer each one gives. make_call ties
// a call's responder to an Answered, which guards the answer with a lock because another thread
// may give it; tests either wait for it or look at once. RecordingLauncher puts a script named
// xdg-open first on PATH, so a launch leaves a log and a done file to compare with the answer.
// PATH belongs to the whole process, so launchers must be destroyed in reverse order of creation,
// each putting back the value it found.
struct Answer {
  bool ok = false;
  Json value;
};

// Where a call's answer lands, from whichever thread gives it.
class Answered {
 public:
  void set(Answer given) {
    std::lock_guard lock(mutex_);
    // A second answer fails the test but is still stored, so a later read returns the newer one.
    EXPECT_FALSE(answer_.has_value()) << "answered twice";
    answer_ = std::move(given);
    changed_.notify_all();
  }
  // The answer as it is now.
  std::optional<Answer> now() {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  // The answer once given; nothing when none came within a minute.
  std::optional<Answer> wait() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so an answer given before wait() was called is
    // returned at once, and a wake-up without an answer goes back to waiting.
    changed_.wait_for(lock, std::chrono::minutes(1), [this] { return answer_.has_value(); });
    return answer_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Answer> answer_;
};

// Builds a call whose answer lands in *answered.
shell::Invoke make_call(std::string cmd, shell::InvokeBody body, const shell::StateRegistry* state,
                        Answered* answered) {
  shell::Invoke call;
  call.cmd = std::move(cmd);
  call.body = std::move(body);
  call.caller = {"https://tovra.ai/app/", "main", "main"};
  call.state = state;
  // The lambda keeps a bare pointer, so the Answered must live until the answer is given, which
  // may be after dispatch_page_command has returned.
  call.responder = shell::Responder([answered](bool ok, Json value) {
    answered->set(Answer{ok, std::move(value)});
  });
  return call;
}

// A scratch folder with an xdg-open that records its arguments, put first on PATH.
class RecordingLauncher {
 public:
  // With Hold::UntilGo the launcher stays until go() (or ten seconds), as a launcher does
  // that runs the browser in the foreground.
  enum class Hold { No, UntilGo };
  explicit RecordingLauncher(int exit_status = 0, Hold hold = Hold::No) {
    // The process id separates test programs running at the same time, and the counter separates
    // launchers within one of them.
    dir_ = fs::temp_directory_path() /
           ("tovra-launcher-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_);
    const fs::path script = dir_ / "xdg-open";
    // Each argument gets its own log line, followed by the count, so a URL split at a space would
    // show up as argc=2. The sleep before done is touched leaves time for an answer sent too early
    // to be caught without that file. The hold loop ends after 1000 rounds of 0.01 seconds, so a
    // test that never calls go() does not leave the script running for good. The temporary stream
    // closes the file at the end of this statement, before the script can be run.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log().string()
                          << "'; done\n"
                          << "printf 'argc=%s\\n' \"$#\" >> '" << log().string() << "'\n"
                          << "sleep 0.2\n"
                          << (hold == Hold::UntilGo
                                  ? "i=0; while [ ! -e '" + (dir_ / "go").string() +
                                        "' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
                                  : std::string())
                          << "touch '" << done().string() << "'\n"
                          << "exit " << exit_status << "\n";
    fs::permissions(script, fs::perms::owner_all);
    // The value is copied because a later setenv may invalidate the pointer from getenv; an unset
    // PATH is kept as empty text.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The old PATH stays behind the new folder because the script itself needs sleep and touch
    // from it.
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  // A copy would restore PATH and remove the folder a second time, perhaps while the first object
  // is still in use.
  RecordingLauncher(const RecordingLauncher&) = delete;
  RecordingLauncher& operator=(const RecordingLauncher&) = delete;
  ~RecordingLauncher() {
    setenv("PATH", old_path_.c_str(), 1);
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing from the destructor,
    // which would end the program.
    fs::remove_all(dir_, ignored);
  }

  fs::path log() const { return dir_ / "calls.log"; }
  fs::path done() const { return dir_ / "done"; }
  // The script tests only whether this file exists; its content does not matter.
  void go() const { std::ofstream(dir_ / "go") << "go\n"; }

  // Every line the launcher wrote, or nothing when it never ran.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(log());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
  std::string old_path_;
};

TEST(GetCsrfState, ReturnsTheCurrentTokenWhateverTheArgumentsAndFollowsRenewal) {
  auto csrf = std::make_shared<sign_in::CsrfState>(std::string(64, 'a'));
  shell::StateRegistry registry;
  ASSERT_TRUE(registry.manage(csrf));

  // The bodies cover an object with a state of its own, an array, null and raw bytes; none of them
  // may change the answer or cause an argument error.
  const std::vector<shell::InvokeBody> bodies = {
      Json::object(), Json{{"state", "forged"}, {"x", 1}}, Json::array({1, 2}), Json(nullptr),
      std::vector<std::uint8_t>{1, 2, 3}};
  for (const auto& body : bodies) {
    Answered answered;
    auto call = make_call("get_csrf_state", body, &registry, &answered);
    EXPECT_TRUE(dispatch_page_command(call));
    const std::optional<Answer> answer = answered.wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, Json(std::string(64, 'a')));
  }

  // The registry stays the same, so the second call shows that the token is read at each call and
  // not kept from an earlier one.
  csrf->renew();
  Answered answered;
  auto call = make_call("get_csrf_state", Json::object(), &registry, &answered);
  EXPECT_TRUE(dispatch_page_command(call));
  const std::optional<Answer> answer = answered.wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value, Json(csrf->snapshot()));
  // Equality with the snapshot would also hold if renew() had changed nothing, so the old token is
  // ruled out as well.
  EXPECT_NE(answer->value, Json(std::string(64, 'a')));
}

TEST(DispatchPageCommand, OtherNamesAreNotHandledAndNotAnswered) {
  // The last name has an explicit length of 16, the 14 characters of get_csrf_state plus a NUL and
  // x, so a comparison stopping at the NUL would wrongly match.
  for (const std::string& name :
       {std::string("GET_CSRF_STATE"), std::string("get_csrf_state "),
        std::string("Open_In_Browser"), std::string("open_in_browse"), std::string(),
        std::string("plugin:app|version"), std::string("get_csrf_state\0x", 16)}) {
    Answered answered;
    auto call = make_call(name, Json::object(), nullptr, &answered);
    EXPECT_FALSE(dispatch_page_command(call)) << name;
    // now() is used because wait() would spend its full minute on an answer that must not come.
    EXPECT_FALSE(answered.now().has_value()) << name;
    EXPECT_FALSE(call.responder.answered()) << name;
  }
}

TEST(OpenInBrowser, ArgumentErrorsCarryTheExactTexts) {
  const std::string prefix = "invalid args `url` for command `open_in_browser`: ";
  struct Case {
    shell::InvokeBody body;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {Json::object(), "command open_in_browser missing required key url"},
      {Json{{"URL", "https://a.test/"}}, "command open_in_browser missing required key url"},
      {std::vector<std::uint8_t>{'h', 't'},
       "command open_in_browser expected a value for key url but the IPC call used a bytes "
       "payload"},
      {Json{{"url", 42}}, "invalid type: number 42, expected a string"},
      {Json{{"url", nullptr}}, "invalid type: null, expected a string"},
      {Json{{"url", true}}, "invalid type: boolean true, expected a string"},
      {Json{{"url", Json::object()}}, "invalid type: object, expected a string"},
      {Json{{"url", Json::array()}}, "invalid type: array, expected a string"},
  };
  // With the recorder in place, a launch made by mistake lands in its log and not in a real
  // browser. One launcher serves all the cases, so the check after the loop covers them together.
  RecordingLauncher launcher;
  for (const auto& c : cases) {
    Answered answered;
    auto call = make_call("open_in_browser", c.body, nullptr, &answered);
    // True means the name was handled, even when the arguments are bad; the failure itself travels
    // in the answer.
    EXPECT_TRUE(dispatch_page_command(call));
    const std::optional<Answer> answer = answered.wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, Json(prefix + c.detail));
  }
  EXPECT_TRUE(launcher.lines().empty());
}

TEST(OpenInBrowser, OpensExactlyHttpAndHttpsPrefixesAndAnswersNullEveryTime) {
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://example.test/a b?q=%41&x=\"y\"#frag", true},
      {"http://example.test/", true},
      {"http://", true},
      {"https://", true},
      {"HTTPS://example.test/", false},
      {"Http://example.test/", false},
      {" https://example.test/", false},
      {"\thttp://example.test/", false},
      {"mailto:someone@example.test", false},
      {"file:///etc/passwd", false},
      {"tovra-custom:open", false},
      {"https:/", false},
      {"http:/", false},
      {"https", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // A fresh launcher for each case keeps its log free of lines from earlier URLs.
    RecordingLauncher launcher;
    Answered answered;
    auto call =
        make_call("open_in_browser", Json{{"url", c.url}, {"other", 1}}, nullptr, &answered);
    EXPECT_TRUE(dispatch_page_command(call));
    const std::optional<Answer> answer = answered.wait();
    ASSERT_TRUE(answer.has_value()) << c.url;
    EXPECT_TRUE(answer->ok) << c.url;
    EXPECT_EQ(answer->value, Json(nullptr)) << c.url;
    if (c.opened) {
      EXPECT_EQ(launcher.lines(), (std::vector<std::string>{c.url, "argc=1"})) << c.url;
      // The answer came after the launcher had exited.
      EXPECT_TRUE(fs::exists(launcher.done())) << c.url;
    } else {
      // A refused URL also gets a successful null answer, so only the empty log tells it from an
      // opened one.
      EXPECT_TRUE(launcher.lines().empty()) << c.url;
    }
  }
}

TEST(OpenInBrowser, AnswersWhenTheLauncherExitsWithoutHoldingUpTheCaller) {
  // The script cannot finish before go() or its ten-second limit, so the checks made ahead of go()
  // do not depend on how fast a launcher exits.
  RecordingLauncher launcher(0, RecordingLauncher::Hold::UntilGo);
  Answered answered;
  auto call = make_call("open_in_browser", Json{{"url", "https://a.test/"}}, nullptr, &answered);
  EXPECT_TRUE(dispatch_page_command(call));
  // The command has returned while the launcher still runs: no answer yet.
  EXPECT_FALSE(answered.now().has_value());
  EXPECT_FALSE(fs::exists(launcher.done()));
  launcher.go();
  const std::optional<Answer> answer = answered.wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value, Json(nullptr));
  EXPECT_TRUE(fs::exists(launcher.done())) << "answered before the launcher had exited";
}

TEST(OpenInBrowser, AFailedLaunchStillAnswersNull) {
  RecordingLauncher failing(3);
  Answered answered;
  auto call = make_call("open_in_browser", Json{{"url", "https://a.test/"}}, nullptr, &answered);
  EXPECT_TRUE(dispatch_page_command(call));
  const std::optional<Answer> answer = answered.wait();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value, Json(nullptr));
  // The log proves that the launcher ran, so this null is not the one given for a refused URL.
  EXPECT_EQ(failing.lines().front(), "https://a.test/");
}

TEST(OpenAndWait, ReportsTheLauncherExitStatusAndStartErrors) {
  {
    RecordingLauncher ok(0);
    EXPECT_TRUE(open_and_wait("https://a.test/").ok());
  }
  {
    // Unlike the page command, which answers null whatever the exit status, open_and_wait passes
    // the status on in its error.
    RecordingLauncher failing(4);
    auto status = open_and_wait("https://a.test/");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "xdg-open exited with status 4");
  }
  {
    // No xdg-open anywhere on PATH: the start error is the result.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const fs::path empty = fs::temp_directory_path() / ("tovra-empty-" + std::to_string(getpid()));
    fs::create_directories(empty);
    // The empty folder replaces PATH instead of going in front of it, so an xdg-open installed on
    // the machine cannot be found.
    setenv("PATH", empty.c_str(), 1);
    auto status = open_and_wait("https://a.test/");
    // PATH is restored before the assertions, because a failing ASSERT leaves the test at once and
    // later tests would run with the empty folder as their PATH.
    setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(empty);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message,
              "cannot start xdg-open: No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace tovra::page_commands
