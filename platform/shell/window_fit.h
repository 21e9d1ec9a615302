#pragma once

// Where a new window goes and how big it may be, before it shows. The configured size and
// centring hold where the screen has room; where the monitor's work area is smaller (a
// 1080p screen at 200 %, a small laptop) the window shrinks to the work area and its
// minimum size gives way, so no part of the page starts off-screen. All values are in one
// unit of the caller's (logical pixels on GTK, physical on Win32).

#include <optional>

namespace tovra::shell {

struct FitRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const FitRect&) const = default;
};

// What the system's frame adds around the content on each side (0 where it draws none, or
// where it is not known before the window shows).
struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

struct FitRequest {
  int width = 0;  // the configured content size
  int height = 0;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  FitRect work_area;
  FrameExtents frame;
  bool center = false;
};

struct WindowFit {
  int width = 0;  // the content size
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  // The outer top-left corner: the centre of the work area when asked to centre; else only
  // when the window would not fit without moving (its frame's top-left on the work area).
  std::optional<FitRect> outer;

  bool operator==(const WindowFit&) const = default;
};

WindowFit fit_window(const FitRequest& request);

}  // namespace tovra::shell
