/*
 * Decides whether a page may use a feature and words the prompt that asks the user. Addresses are
 * reduced to origins first, and a request goes on to the kept answers only when the top page and
 * the requester both share the web app's origin. The functions keep no state: the answers come in
 * through PermissionAnswers and are only read here.
 */
#include "shell/navigation/permission_policy.h"

#include <algorithm>

#include "url/url.h"

namespace tovra::shell {
namespace {

// Indexed by the enum's value in permission_name, so the order must be that of PermissionKind.
constexpr std::string_view kNames[] = {"microphone", "camera", "notifications", "clipboard-read"};

std::string origin_of(std::string_view address) {
  auto parsed = url::Url::parse(address);
  if (!parsed) return {};
  std::string origin = parsed->origin();
  // An opaque origin is written "null", and two unrelated ones would compare equal; as an empty
  // string it is treated like an address that does not parse.
  return origin == "null" ? std::string() : origin;
}

bool has(std::span<const PermissionKind> kinds, PermissionKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

std::string_view permission_name(PermissionKind kind) noexcept {
  return kNames[static_cast<int>(kind)];
}

std::optional<PermissionKind> permission_kind(std::string_view name) noexcept {
  for (PermissionKind kind : kPermissionKinds) {
    if (permission_name(kind) == name) return kind;
  }
  return std::nullopt;
}

std::string web_app_origin(std::string_view pages_location) { return origin_of(pages_location); }

std::optional<std::string> permission_origin(const PermissionRequest& request,
                                             std::string_view pages_location) {
  const std::string web_app = origin_of(pages_location);
  // An empty origin must stop here, or a top page that does not parse would match it below. Empty
  // kinds must too: the loop in decide_permission would find nothing unanswered and grant.
  if (web_app.empty() || request.kinds.empty()) return std::nullopt;
  if (origin_of(request.top_page) != web_app) return std::nullopt;
  if (origin_of(request.requester) != web_app) return std::nullopt;
  return web_app;
}

PermissionDecision decide_permission(const PermissionRequest& request,
                                     std::string_view pages_location,
                                     const PermissionAnswers& answers) {
  const auto origin = permission_origin(request, pages_location);
  if (!origin) return PermissionDecision::Deny;
  bool all_allowed = true;
  for (PermissionKind kind : request.kinds) {
    const auto answer = answers.answer(*origin, kind);
    // One refusal settles the whole request, even after an unanswered kind: microphone unanswered
    // and camera refused gives Deny, while microphone allowed and camera unanswered gives Ask.
    if (answer == PermissionAnswer::Deny) return PermissionDecision::Deny;
    if (!answer) all_allowed = false;
  }
  return all_allowed ? PermissionDecision::Grant : PermissionDecision::Ask;
}

PermissionState permission_state(std::string_view name, std::string_view origin,
                                 std::string_view pages_location,
                                 const PermissionAnswers& answers) {
  const auto kind = permission_kind(name);
  const std::string web_app = origin_of(pages_location);
  // The page's own origin is checked before the answers are read, so another origin sees "denied"
  // whatever the user told the web app.
  if (!kind || web_app.empty() || origin_of(origin) != web_app) return PermissionState::Denied;
  const auto answer = answers.answer(web_app, *kind);
  if (!answer) return PermissionState::Prompt;
  return *answer == PermissionAnswer::Allow ? PermissionState::Granted : PermissionState::Denied;
}

std::string permission_question(std::string_view product_name,
                                std::span<const PermissionKind> kinds) {
  std::string question(product_name);
  const bool microphone = has(kinds, PermissionKind::Microphone);
  const bool camera = has(kinds, PermissionKind::Camera);
  // The pair is tested before the single kinds, or a joint request would name the microphone
  // alone. The last line is the fallback for whatever is not matched above; permission_reason
  // keeps the same order so that both texts speak of the same kinds.
  if (microphone && camera) return question + " wants to use your microphone and camera";
  if (microphone) return question + " wants to use your microphone";
  if (camera) return question + " wants to use your camera";
  if (has(kinds, PermissionKind::Notifications)) return question + " wants to show notifications";
  return question + " wants to see what you copy";
}

std::string permission_reason(std::span<const PermissionKind> kinds) {
  const bool microphone = has(kinds, PermissionKind::Microphone);
  const bool camera = has(kinds, PermissionKind::Camera);
  if (microphone && camera) {
    return "It can then hear and see you, for example for a call or a video message.";
  }
  if (microphone) return "It can then hear you, for example when you speak a message.";
  if (camera) return "It can then see you, for example to take a photo or for a video message.";
  if (has(kinds, PermissionKind::Notifications)) {
    return "It can then tell you about new replies while its window is in the background.";
  }
  return "It can then paste what you copied in other programs.";
}

std::string permission_change_hint(std::string_view product_name, std::string_view command) {
  std::string hint = "To change a remembered decision later, quit ";
  hint += product_name;
  hint += " and run \"";
  hint += command;
  hint += " --reset-permissions\" in a terminal; it will ask again.";
  return hint;
}

}  // namespace tovra::shell
