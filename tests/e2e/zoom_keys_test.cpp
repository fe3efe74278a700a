// The page-zoom keys of the desktop port.
#include <gtest/gtest.h>

#include "port/linux/zoom_keys.h"

namespace port::linux_port {
namespace {

// Matching needs both the key and the modifiers to fit; anything else gives nullopt rather than a
// default step.
TEST(ZoomKeysTest, OnlyCtrlWithPlusMinusOrZeroZooms) {
  const auto ctrl = GDK_CONTROL_MASK;
  // Many layouts need Shift to type a plus, so Shift beside Ctrl must not block the zoom.
  EXPECT_EQ(zoom_step_for_key(GDK_KEY_plus, static_cast<GdkModifierType>(ctrl | GDK_SHIFT_MASK)), ZoomStep::in);
  // On such layouts this is the plus key pressed without Shift.
  EXPECT_EQ(zoom_step_for_key(GDK_KEY_equal, ctrl), ZoomStep::in);
  EXPECT_EQ(zoom_step_for_key(GDK_KEY_KP_Add, ctrl), ZoomStep::in);
  EXPECT_EQ(zoom_step_for_key(GDK_KEY_minus, ctrl), ZoomStep::out);
  EXPECT_EQ(zoom_step_for_key(GDK_KEY_KP_Subtract, ctrl), ZoomStep::out);
  EXPECT_EQ(zoom_step_for_key(GDK_KEY_0, ctrl), ZoomStep::reset);
  EXPECT_EQ(zoom_step_for_key(GDK_KEY_KP_0, ctrl), ZoomStep::reset);
  EXPECT_EQ(zoom_step_for_key(GDK_KEY_plus, static_cast<GdkModifierType>(0)), std::nullopt);
  // Adding Alt makes it a different shortcut, even though Ctrl is held.
  EXPECT_EQ(zoom_step_for_key(GDK_KEY_plus, static_cast<GdkModifierType>(ctrl | GDK_MOD1_MASK)), std::nullopt);
  EXPECT_EQ(zoom_step_for_key(GDK_KEY_a, ctrl), std::nullopt);
}

// Rungs are unevenly spaced: 1.0 goes up to 1.1, but 1.1 goes up to 1.25.
TEST(ZoomKeysTest, StepsAlongTheLadderAndStopsAtItsEnds) {
  EXPECT_DOUBLE_EQ(next_zoom_level(1.0, ZoomStep::in), 1.1);
  EXPECT_DOUBLE_EQ(next_zoom_level(1.0, ZoomStep::out), 0.9);
  EXPECT_DOUBLE_EQ(next_zoom_level(1.3, ZoomStep::in), 1.5);    // between rungs: the next one up
  EXPECT_DOUBLE_EQ(next_zoom_level(1.3, ZoomStep::out), 1.25);  // and the next one down
  EXPECT_DOUBLE_EQ(next_zoom_level(1.1001, ZoomStep::in), 1.25);  // the engine's rounding doesn't skip
  // At either end the step returns the same level, without wrapping or failing.
  EXPECT_DOUBLE_EQ(next_zoom_level(5.0, ZoomStep::in), 5.0);
  EXPECT_DOUBLE_EQ(next_zoom_level(0.25, ZoomStep::out), 0.25);
  // Reset ignores the ladder position and goes straight to 1.0.
  EXPECT_DOUBLE_EQ(next_zoom_level(3.0, ZoomStep::reset), 1.0);
}

}  // namespace
}  // namespace port::linux_port
