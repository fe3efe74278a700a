// Fitting a new window into the work area of its monitor.
#include <gtest/gtest.h>

#include "framework/monitors.h"

namespace framework {
namespace {

// A 1920x1080 primary monitor with a 40-pixel panel at the bottom, and to its right a
// 2560x1440 monitor at scale 2 (1280x720 logical) with a 60-pixel panel at the top.
std::vector<port::Monitor> desk() {
  return {port::Monitor{"left", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1, true},
          port::Monitor{"right", {1920, 0}, {2560, 1440}, {1920, 60}, {2560, 1380}, 2, false}};
}

TEST(FitIntoWorkAreaTest, KeepsTheWindowInsideItsMonitor) {
  struct Case {
    const char* name;
    WindowBox asked;
    double margin_width, margin_height;
    WindowBox fitted;
  };
  const Case cases[] = {
      {"fits: unchanged", {100.0, 100.0, 800, 600}, 0, 0, {100.0, 100.0, 800, 600}},
      {"placed by the system: only the size", {std::nullopt, std::nullopt, 2500, 1200}, 0, 0,
       {std::nullopt, std::nullopt, 1920, 1040}},
      {"off the right edge moves in", {1500, 900, 800, 600}, 0, 0, {1120.0, 440.0, 800, 600}},
      {"off the top-left moves in", {-300, -200, 800, 600}, 0, 0, {0.0, 0.0, 800, 600}},
      {"margin split between the sides", {-300, 900, 3000, 3000}, 100, 40, {50.0, 20.0, 1820, 1000}},
      {"a position on the scaled monitor uses its logical work area", {2000, 100, 2000, 2000}, 0, 0,
       {960.0, 30.0, 1280, 690}},
      {"a margin larger than the area leaves a pixel", {std::nullopt, std::nullopt, 800, 600}, 5000, 5000,
       {std::nullopt, std::nullopt, 1, 1}},
      {"a negative margin counts as none", {std::nullopt, std::nullopt, 2500, 600}, -100, -100,
       {std::nullopt, std::nullopt, 1920, 600}},
      {"a position on no monitor: the primary one", {5000, 5000, 800, 600}, 0, 0, {1120.0, 440.0, 800, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowBox got = fit_into_work_area(c.asked, desk(), c.margin_width, c.margin_height);
    EXPECT_EQ(got.x, c.fitted.x);
    EXPECT_EQ(got.y, c.fitted.y);
    EXPECT_EQ(got.width, c.fitted.width);
    EXPECT_EQ(got.height, c.fitted.height);
  }
  WindowBox asked{10.0, 10.0, 9000, 9000};
  WindowBox unchanged = fit_into_work_area(asked, {}, 0, 0);
  EXPECT_EQ(unchanged.width, 9000);
}

}  // namespace
}  // namespace framework
