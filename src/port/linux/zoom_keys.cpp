/*
 * Maps a key press to a zoom step, and a step plus the current level to the next level. The two
 * functions keep no state; the ladder must stay sorted ascending, because each search stops at the
 * first rung past the current level.
 */
#include "port/linux/zoom_keys.h"

#include <array>

namespace port::linux_port {
namespace {

constexpr std::array<double, 15> kZoomLadder = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0,
                                                1.1,  1.25, 1.5, 1.75, 2.0,  3.0, 5.0};
// Levels this close count as the same rung, so rounding in the engine doesn't skip one.
constexpr double kSameLevel = 0.005;

}  // namespace

std::optional<ZoomStep> zoom_step_for_key(guint keyval, GdkModifierType state) {
  // Shift and the lock keys are not in this mask, so Ctrl+Shift+= still zooms in.
  const auto others = GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
  if (!(state & GDK_CONTROL_MASK) || (state & others)) return std::nullopt;
  switch (keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add: return ZoomStep::in;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract: return ZoomStep::out;
    case GDK_KEY_0:
    case GDK_KEY_KP_0: return ZoomStep::reset;
    default: return std::nullopt;
  }
}

double next_zoom_level(double current, ZoomStep step) {
  switch (step) {
    case ZoomStep::reset: return 1.0;
    case ZoomStep::in:
      for (double level : kZoomLadder) {
        // From 0.998 the 1.0 rung fails (1.0 is not above 1.003), so the result is 1.1.
        if (level > current + kSameLevel) return level;
      }
      return kZoomLadder.back();
    case ZoomStep::out:
      for (auto level = kZoomLadder.rbegin(); level != kZoomLadder.rend(); ++level) {
        if (*level < current - kSameLevel) return *level;
      }
      return kZoomLadder.front();
  }
  return current;
}

}  // namespace port::linux_port
