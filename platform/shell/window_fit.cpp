#include "shell/window_fit.h"

#include <algorithm>

namespace tovra::shell {

WindowFit fit_window(const FitRequest& r) {
  const int frame_width = r.frame.left + r.frame.right;
  const int frame_height = r.frame.top + r.frame.bottom;
  // A work area the system could not tell (empty) limits nothing.
  const bool known = r.work_area.width > 0 && r.work_area.height > 0;
  const int room_width = known ? std::max(1, r.work_area.width - frame_width) : r.width;
  const int room_height = known ? std::max(1, r.work_area.height - frame_height) : r.height;
  WindowFit fit;
  fit.width = std::clamp(r.width, 1, std::max(1, room_width));
  fit.height = std::clamp(r.height, 1, std::max(1, room_height));
  fit.min_width = std::min(r.min_width, room_width);
  fit.min_height = std::min(r.min_height, room_height);
  if (!known) return fit;
  const int outer_width = fit.width + frame_width;
  const int outer_height = fit.height + frame_height;
  const bool shrunk = fit.width < r.width || fit.height < r.height;
  if (r.center || shrunk) {
    fit.outer =
        FitRect{r.work_area.x + (r.work_area.width - outer_width) / 2,
                r.work_area.y + (r.work_area.height - outer_height) / 2, outer_width, outer_height};
  }
  return fit;
}

}  // namespace tovra::shell
