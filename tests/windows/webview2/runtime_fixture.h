#pragma once

// The WebView2 runtime on the engine double with what the tests watch: the bridge's messages,
// the windows closed, the pages gone, the window events, close requests and the questions
// put to the user.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine_double.h"
#include "shell/runtime.h"
#include "shell/webview2/runtime_webview2.h"

namespace tovra::shell::webview2::testing {

inline std::wstring wide(std::string_view text) { return {text.begin(), text.end()}; }
inline std::string wide_to_utf8(std::wstring_view text) { return {text.begin(), text.end()}; }

struct Event {
  std::string label;
  std::string name;
  Json payload;
};

struct Message {
  std::string label;
  std::string caller_url;
  std::string text;
};

class WebView2Runtime : public ::testing::Test {
 protected:
  WebView2Runtime() {
    context_.config.product_name = "Tovra AI";
    context_.config.identifier = "ai.tovra.test.desktop";
    WindowConfig window;
    window.title = "Tovra AI test window";
    window.width = 1280;
    window.height = 800;
    window.min_width = 900;
    window.min_height = 600;
    window.center = true;
    window.devtools = false;
    context_.config.windows = {window};
    context_.config.security.reserved_fragment_keys = {"state", "token"};
    context_.config.pages_location = "https://tovra.ai/app/";
  }

  void start(std::vector<std::string> scripts = {}) {
    RuntimeEvents events;
    events.on_message = [this](const std::string& label, std::string url, std::string text,
                               std::function<void(IpcReply)> reply) {
      messages_.push_back({label, std::move(url), std::move(text)});
      replies_.push_back([reply = std::move(reply)](std::string answer) {
        reply(IpcReply{nullptr, std::move(answer), std::nullopt});
      });
    };
    events.on_window_closed = [this](const std::string& label) { closed_.push_back(label); };
    events.on_page_gone = [this](const std::string& label) { gone_.push_back(label); };
    events.on_window_event = [this](const std::string& label, std::string_view name, Json payload) {
      events_.push_back({label, std::string(name), std::move(payload)});
    };
    events.on_open_outside = [this](const std::string& label, const std::string& url) {
      opened_outside_.push_back(label + " " + url);
    };
    events.on_close_requested = [this](const std::string&) {
      ++close_requests_;
      return !keep_open_;
    };
    environment_->network = network_;
    auto prompt = [this](HWND owner, std::string_view product, OpenPrompt& open) {
      prompts_.push_back({owner, std::string(product), view().raising, false});
      const std::size_t asked = prompts_.size();
      open_prompt_ = &open;
      // The dialog's own message loop runs what comes meanwhile (a tray Quit, say).
      if (while_prompting_) while_prompting_();
      open_prompt_ = nullptr;
      // Taken back, it closes as if Wait was chosen.
      prompts_.at(asked - 1).taken_back = open.taken_back();
      if (open.taken_back()) return UnresponsiveAnswer::Wait;
      return answers_.empty() ? UnresponsiveAnswer::Wait : answers_.at(asked - 1);
    };
    auto save = [this](HWND owner, const std::wstring& name) -> std::optional<std::wstring> {
      save_dialogs_.push_back({owner, name, view().raising});
      // The dialog runs its own message loop, which runs what is posted meanwhile.
      if (while_saving_) while_saving_();
      ++saving_;
      deepest_save_ = std::max(deepest_save_, saving_);
      pump();
      --saving_;
      if (save_answers_.empty()) return std::nullopt;
      std::optional<std::wstring> answer = save_answers_.front();
      save_answers_.erase(save_answers_.begin());
      return answer;
    };
    auto notice = [this](HWND owner, const std::wstring& title, const std::wstring& words) {
      notices_.push_back({owner, title, words, view().raising});
    };
    auto ask = [this](HWND owner, std::string_view product, const PageDialogRequest& request) {
      page_dialogs_.push_back(
          {owner, std::string(product), request, view().raising, view().dialog_outcomes.size()});
      // The dialog's own message loop runs what comes meanwhile.
      if (while_asking_) while_asking_();
      const std::size_t asked = page_dialogs_.size() - 1;
      return asked < dialog_answers_.size() ? dialog_answers_[asked] : PageDialogAnswer{};
    };
    auto made = create_runtime(context_, std::move(events),
                               engine_on(environment_, &profile_, &environments_), prompt, save,
                               notice, ask);
    ASSERT_TRUE(made.ok()) << made.error().message;
    runtime_ = std::move(*made);
    WindowPlan plan{&context_.config.windows[0], std::move(scripts), nullptr};
    auto created = runtime_->create_window(plan);
    ASSERT_TRUE(created.ok()) << created.error().message;
    ASSERT_EQ(environment_->controllers.size(), 1U);
  }

  ViewDouble& view() { return *environment_->controllers.at(0)->view.get(); }
  HWND window() { return environment_->parents.at(0); }

  AppContext context_;
  Com<EnvironmentDouble> environment_ = Com<EnvironmentDouble>::adopt(new EnvironmentDouble);
  std::wstring profile_;
  std::unique_ptr<Runtime> runtime_;
  std::vector<Message> messages_;
  std::vector<std::function<void(std::string)>> replies_;
  std::vector<std::string> closed_;
  std::vector<std::string> gone_;
  std::vector<Event> events_;
  int close_requests_ = 0;
  // What the window handed to the system's handler: "label url".
  std::vector<std::string> opened_outside_;
  bool keep_open_ = false;
  // What the double's network answers; a page for every address when empty.
  std::function<Answer(const std::wstring&)> network_;
  int environments_ = 0;
  // The "not responding" questions asked: the window, the product named, and how many of
  // the engine's events were being raised at the time (0: asked from the loop).
  struct Prompt {
    HWND owner;
    std::string product;
    int raising;
    // The program took the question back while it showed.
    bool taken_back;
  };
  std::vector<Prompt> prompts_;
  // The user's answers, in order; Wait when none is given.
  std::vector<UnresponsiveAnswer> answers_;
  // Runs inside the "not responding" question, as its message loop would; the question is
  // open_prompt_ meanwhile.
  std::function<void()> while_prompting_;
  OpenPrompt* open_prompt_ = nullptr;
  // The save dialogs shown (owner, offered name, the engine's events being raised then) and
  // the user's answers, in order; dismissed when none is left.
  struct SaveAsked {
    HWND owner;
    std::wstring name;
    int raising;
  };
  std::vector<SaveAsked> save_dialogs_;
  std::vector<std::optional<std::wstring>> save_answers_;
  // Runs inside each save dialog, before its message loop does.
  std::function<void()> while_saving_;
  // The notices of downloads that ended: the window, the title, the words, and the engine's
  // events being raised then.
  struct Notice {
    HWND owner;
    std::wstring title;
    std::wstring words;
    int raising;
  };
  std::vector<Notice> notices_;
  // The page's dialogs put to the user: the window, the product named, what was asked, the
  // engine's events being raised then, and how many of the page's dialogs had returned to it.
  struct DialogAsked {
    HWND owner;
    std::string product;
    PageDialogRequest request;
    int raising;
    std::size_t page_answered;
  };
  std::vector<DialogAsked> page_dialogs_;
  // The user's answers, in order; Cancel (Stay) when none is given.
  std::vector<PageDialogAnswer> dialog_answers_;
  // Runs inside each page dialog, as its message loop would.
  std::function<void()> while_asking_;
  // Save dialogs open now, and the most ever open at once.
  int saving_ = 0;
  int deepest_save_ = 0;
};

// The events of one name, in order.
inline std::vector<Json> payloads(const std::vector<Event>& events, std::string_view name) {
  std::vector<Json> found;
  for (const Event& event : events) {
    if (event.name == name) found.push_back(event.payload);
  }
  return found;
}

}  // namespace tovra::shell::webview2::testing
