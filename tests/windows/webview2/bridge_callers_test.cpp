// The whole shell on the engine double: the program's start-up pieces (its configuration,
// access policy, page commands and shared state) answer the bridge calls of each kind of
// caller with the same texts as on Linux.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/app_context_builder.h"
#include "engine_double.h"
#include "page_commands.h"
#include "shell/app.h"
#include "shell/webview2/runtime_webview2.h"
#include "sign_in/csrf_state.h"

namespace tovra::shell::webview2::testing {
namespace {

using Json = nlohmann::json;

// The expected reply without its id, in the shape the answers map below stores, so the two compare
// whole.
Json refused(const std::string& key) {
  return {{"ok", false}, {"value", "Command " + key + " not allowed by ACL"}};
}
Json not_found(const std::string& key) {
  return {{"ok", false}, {"value", "Command " + key + " not found"}};
}

TEST(WebView2Bridge, EachCallerGetsTheAnswersOfItsKind) {
  auto built = config::build_app_context();
  ASSERT_TRUE(built.ok()) << built.error().message;
  // Copied now because built's contents are moved into run_with below.
  const std::string title = built->config.windows.at(0).title;
  // The order matters: web_app below lists the expected answers by the same index.
  const std::vector<std::pair<std::string, Json>> commands = {
      {"plugin:window|title", Json::object()},
      {"plugin:window|set_title", {{"value", "x"}}},
      {"plugin:deep-link|get_current", Json::object()},
      {"get_csrf_state", Json::object()},
      {"no_such_command", Json::object()},
      {"Get_Csrf_State", Json::object()},
      {"plugin:window|TITLE", Json::object()},
  };
  // Only the first entry is expected to get real answers; the others differ from it in the host
  // alone or the scheme alone.
  const std::vector<std::string> callers = {"https://tovra.ai/app/", "https://evil.test/app/",
                                            "http://tovra.ai/app/"};

  auto csrf = std::make_shared<sign_in::CsrfState>(sign_in::make_state_token());
  // The same CsrfState is managed by the app below, so the get_csrf_state answer must equal this
  // text.
  const std::string token = csrf->snapshot();
  auto environment = Com<EnvironmentDouble>::adopt(new EnvironmentDouble);
  std::vector<std::wstring> replies;
  bool navigated = false;
  // Set before the run, since the environment copies this callback into each view as it makes it.
  environment->on_navigate = [&](ViewDouble& view) {
    // The double calls this after every Navigate of the backend; a second pass would send the
    // calls again under new ids.
    if (navigated) return;
    navigated = true;
    int id = 0;
    for (const std::string& caller : callers) {
      for (const auto& [cmd, args] : commands) {
        // Ids run from 1 to 21 over 3 callers and 7 commands: the second caller's fourth command
        // gets 1 * 7 + 3 + 1 = 11.
        const std::string text = Json{{"cmd", cmd}, {"id", ++id}, {"args", args}}.dump();
        view.send_message(std::wstring(caller.begin(), caller.end()),
                          std::wstring(text.begin(), text.end()));
      }
    }
    // The calls run from the loop, after this event; then the window closes.
    post_to_loop([&replies, &view, hwnd = environment->parents.at(0)] {
      // Taken before WM_CLOSE is posted, so the checks after the run need no view.
      for (const auto& reply : view.replies) replies.push_back(reply.second);
      ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
  };

  Builder app;
  ASSERT_TRUE(app.manage(csrf).ok());
  app.invoke_handler(&page_commands::dispatch_page_command);
  Status ran = std::move(app).run_with(
      std::move(*built), [&](const AppContext& context, RuntimeEvents events) {
        return create_runtime(context, std::move(events), engine_on(environment, nullptr));
      });
  ASSERT_TRUE(ran.ok()) << ran.error().message;

  // Keyed by id, so the replies may arrive in any order.
  std::map<int, Json> answers;
  for (const std::wstring& reply : replies) {
    Json parsed = Json::parse(std::string(reply.begin(), reply.end()));
    answers[parsed["id"].get<int>()] = {{"ok", parsed["ok"]}, {"value", parsed["value"]}};
  }
  const std::vector<Json> web_app = {
      {{"ok", true}, {"value", title}},
      refused("plugin:window|set_title"),
      refused("plugin:deep-link|get_current"),
      {{"ok", true}, {"value", token}},
      not_found("no_such_command"),
      not_found("Get_Csrf_State"),
      refused("plugin:window|TITLE"),
  };
  // Checked before the loop, because answers[++id] would insert a null entry for a missing reply.
  ASSERT_EQ(answers.size(), callers.size() * commands.size());
  int id = 0;
  for (const std::string& caller : callers) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      // For the other callers even no_such_command expects the refusal, not "not found", so the
      // answer does not tell them which commands exist.
      const Json expected = caller == callers[0] ? web_app[i] : refused(commands[i].first);
      EXPECT_EQ(answers[++id], expected) << caller << " " << commands[i].first;
    }
  }
}

}  // namespace
}  // namespace tovra::shell::webview2::testing
