#pragma once
// The page-zoom keys of a webview that has them (Ctrl with +, - and 0), as pure rules so
// they can be tested without a display.
#include <gdk/gdk.h>

#include <optional>

namespace port::linux_port {

enum class ZoomStep { in, out, reset };

// The zoom step a key press asks for: Ctrl (and no Alt or Super) with plus or equals
// (the unshifted key of plus on most layouts), minus, or zero, main or keypad keys.
std::optional<ZoomStep> zoom_step_for_key(guint keyval, GdkModifierType state);

// The zoom level after `step`: the next level of a fixed ladder from 25 % to 500 %, or
// 100 % for reset. A level between two rungs moves to the nearer rung in that direction.
double next_zoom_level(double current, ZoomStep step);

}  // namespace port::linux_port
