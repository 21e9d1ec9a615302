#pragma once

// Which powerful features a page may use. Only the web app's own pages, asking from its top
// document or a frame of its own origin, may use the microphone, the camera, notifications
// and reading the clipboard, and only once the user has said so; the user is asked the first
// time and the answer is kept per origin and kind (permission_store.h). Everything else
// (other origins, frames of another origin, geolocation and any other kind) is refused
// without asking.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovra::shell {

enum class PermissionKind { Microphone, Camera, Notifications, ClipboardRead };

// The user's answer for one origin and kind.
enum class PermissionAnswer { Allow, Deny };

// What the shell does with a request: grant it, refuse it, or ask the user first.
enum class PermissionDecision { Grant, Deny, Ask };

// The state a page's navigator.permissions.query sees.
enum class PermissionState { Granted, Denied, Prompt };

// The kinds a page can be granted, for tables and loops.
inline constexpr PermissionKind kPermissionKinds[] = {
    PermissionKind::Microphone, PermissionKind::Camera, PermissionKind::Notifications,
    PermissionKind::ClipboardRead};

// The stored and queried name of a kind ("microphone", "camera", "notifications",
// "clipboard-read"), and back; any other name is no kind the shell grants.
std::string_view permission_name(PermissionKind kind) noexcept;
std::optional<PermissionKind> permission_kind(std::string_view name) noexcept;

// The user's earlier answers, by origin and kind.
class PermissionAnswers {
 public:
  virtual ~PermissionAnswers() = default;
  virtual std::optional<PermissionAnswer> answer(std::string_view origin,
                                                 PermissionKind kind) const = 0;
};

// A request as the engine reports it.
struct PermissionRequest {
  std::string_view top_page;   // the address of the window's top document
  std::string_view requester;  // the address or origin of the document that asks
  // What is asked for: one kind, or two for a microphone and camera asked together. Empty:
  // a kind the shell never grants (geolocation and the like).
  std::span<const PermissionKind> kinds;
};

// The web app's origin ("https://host[:port]") from its base address; empty when it does
// not parse or has an opaque origin.
std::string web_app_origin(std::string_view pages_location);

// The origin the answer of request is kept under: the requester's, when it and the top page
// are both of the web app's origin; nothing when the request may never be granted.
std::optional<std::string> permission_origin(const PermissionRequest& request,
                                             std::string_view pages_location);

// Grant when the user allowed every kind asked for, refuse when any was refused or the
// request may never be granted, else ask.
PermissionDecision decide_permission(const PermissionRequest& request,
                                     std::string_view pages_location,
                                     const PermissionAnswers& answers);

// What navigator.permissions.query for name from origin says: the kept answer, "prompt" while
// there is none, "denied" for other origins and kinds.
PermissionState permission_state(std::string_view name, std::string_view origin,
                                 std::string_view pages_location, const PermissionAnswers& answers);

// The prompt's question: "<product> wants to use your microphone", "... to use your
// microphone and camera", "... to show notifications", "... to see what you copy".
std::string permission_question(std::string_view product_name,
                                std::span<const PermissionKind> kinds);

// The line under the question that says what the web app can do once allowed, in a person's
// words: "It can then hear you, for example when you speak a message.", and so on.
std::string permission_reason(std::span<const PermissionKind> kinds);

// The prompt's line on changing a remembered answer: the program's reset, said as a person
// runs it (command is what starts the program from a terminal).
std::string permission_change_hint(std::string_view product_name, std::string_view command);

}  // namespace tovra::shell
