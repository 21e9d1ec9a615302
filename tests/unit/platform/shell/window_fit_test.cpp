// A new window's size and place against the monitor's work area.

#include "shell/window_fit.h"

#include <gtest/gtest.h>

namespace tovra::shell {
namespace {

TEST(FitWindow, KeepsTheConfiguredSizeWhereItFitsAndGivesWayWhereNot) {
  struct Case {
    const char* what;
    FitRequest request;
    WindowFit fit;
  };
  const FitRect full_hd{0, 0, 1920, 1040};  // a 1080p screen less a 40 px panel
  const Case cases[] = {
      {"room enough: size and centre as configured",
       {1280, 800, 900, 600, full_hd, {}, true},
       {1280, 800, 900, 600, FitRect{320, 120, 1280, 800}}},
      {"the frame counts in the centring",
       {1280, 800, 900, 600, full_hd, {1, 1, 30, 1}, true},
       {1280, 800, 900, 600, FitRect{319, 104, 1282, 831}}},
      {"1080p at 200 %: 960x540 logical, the minimum gives way",
       {1280, 800, 900, 600, {0, 0, 960, 540}, {}, true},
       {960, 540, 900, 540, FitRect{0, 0, 960, 540}}},
      {"a small laptop below the minimum in both directions, a panel on top",
       {1280, 800, 900, 600, {0, 27, 800, 573}, {0, 0, 37, 0}, true},
       {800, 536, 800, 536, FitRect{0, 27, 800, 573}}},
      {"not centred and fits: the window manager places it",
       {1280, 800, 900, 600, full_hd, {}, false},
       {1280, 800, 900, 600, std::nullopt}},
      {"not centred but too big: moved onto the work area",
       {1280, 800, 0, 0, {100, 0, 1000, 700}, {}, false},
       {1000, 700, 0, 0, FitRect{100, 0, 1000, 700}}},
      {"a second monitor to the right",
       {1280, 800, 900, 600, {1920, 0, 2560, 1440}, {}, true},
       {1280, 800, 900, 600, FitRect{2560, 320, 1280, 800}}},
      {"no work area known: nothing changes",
       {1280, 800, 900, 600, {}, {}, true},
       {1280, 800, 900, 600, std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_window(c.request), c.fit) << c.what;
  }
}

}  // namespace
}  // namespace tovra::shell
