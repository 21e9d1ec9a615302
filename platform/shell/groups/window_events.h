#pragma once

// The events the shell itself emits to a window's pages (target: that window), the same on
// every backend. Pages cannot emit names of the "tovra://" kind; the page API listens for
// them under these names.

#include <string_view>

namespace tovra::shell::window_events {

inline constexpr std::string_view kPrefix = "tovra://";
// {"width", "height"}: the client area's new size in physical pixels.
inline constexpr std::string_view kResized = "tovra://resized";
// {"x", "y"}: the window's new outer position in physical pixels.
inline constexpr std::string_view kMoved = "tovra://moved";
inline constexpr std::string_view kFocus = "tovra://focus";
inline constexpr std::string_view kBlur = "tovra://blur";
// The user asked to close the window. With a page listening, the window stays until the
// page answers with kCloseAllowed; without one it closes at once.
inline constexpr std::string_view kCloseRequested = "tovra://close-requested";
// Emitted by the page API, and only honoured while a close request of its window waits.
inline constexpr std::string_view kCloseAllowed = "tovra://close-allowed";
// {"scaleFactor", "size": {"width", "height"}}
inline constexpr std::string_view kScaleChanged = "tovra://scale-change";
// "light" or "dark"
inline constexpr std::string_view kThemeChanged = "tovra://theme-changed";
// {"paths": [...], "position": {"x", "y"}}: files dropped on the window.
inline constexpr std::string_view kDragDrop = "tovra://drag-drop";

}  // namespace tovra::shell::window_events
