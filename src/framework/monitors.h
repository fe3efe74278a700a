#pragma once
// Choosing among the desktop's monitors, fitting a new window into one, and the JSON forms of the window plugin's
// positions, sizes and monitors (physical pixels).
#include <optional>
#include <vector>

#include "base/json.h"
#include "port/window.h"

namespace framework {

// The first monitor whose area holds the point, or none.
std::optional<port::Monitor> monitor_at(const std::vector<port::Monitor>& monitors, port::PixelPoint point);
// The monitor that holds the middle of the box, or none.
std::optional<port::Monitor> monitor_of_box(const std::vector<port::Monitor>& monitors, port::PixelPoint position,
                                            port::PixelSize size);
std::optional<port::Monitor> primary_monitor(const std::vector<port::Monitor>& monitors);

// Where a window being made sits and how large it is, in logical pixels (no position: the
// system places it).
struct WindowBox {
  std::optional<double> x, y;
  double width = 0;
  double height = 0;
};

// The box kept inside the work area of its monitor (the one holding its position, else
// the primary one), leaving the margin free, half on each side: a size too large shrinks,
// a position that would overflow moves in. Without monitors the box stays as it is.
WindowBox fit_into_work_area(WindowBox box, const std::vector<port::Monitor>& monitors, double margin_width,
                             double margin_height);

base::Json position_json(port::PixelPoint point);  // {"x", "y"}
base::Json size_json(port::PixelSize size);        // {"width", "height"}
// {"name", "position", "size", "work_area": {"position", "size"}, "scale_factor"}; null for none.
base::Json monitor_json(const std::optional<port::Monitor>& monitor);

}  // namespace framework
