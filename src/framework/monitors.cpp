/*
 * Finds the monitor a point or box belongs to, fits a new window into a monitor's work area and
 * writes monitors as JSON. Two coordinate systems meet here: monitor_at and monitor_of_box compare
 * physical pixels, while fit_into_work_area works in logical pixels, which are physical ones
 * divided by the monitor's scale. The lookups go through the list in order and answer with the
 * first match, so the order of the list matters where areas overlap.
 */
#include "framework/monitors.h"

#include <algorithm>

namespace framework {

std::optional<port::Monitor> monitor_at(const std::vector<port::Monitor>& monitors, port::PixelPoint point) {
  for (const auto& monitor : monitors) {
    std::int64_t left = monitor.position.x;
    std::int64_t top = monitor.position.y;
    // The sums are made in 64 bits so that a far position plus a size cannot overflow. The right
    // and bottom edges are exclusive: a monitor at 0 with width 1920 holds x 1919, and x 1920
    // belongs to a neighbour starting there.
    if (point.x >= left && point.y >= top && point.x < left + static_cast<std::int64_t>(monitor.size.width) &&
        point.y < top + static_cast<std::int64_t>(monitor.size.height)) {
      return monitor;
    }
  }
  return std::nullopt;
}

std::optional<port::Monitor> monitor_of_box(const std::vector<port::Monitor>& monitors, port::PixelPoint position,
                                            port::PixelSize size) {
  // The halving rounds down: x -100 with width 801 gives -100 + 400 = 300.
  port::PixelPoint middle{static_cast<std::int32_t>(position.x + static_cast<std::int64_t>(size.width) / 2),
                          static_cast<std::int32_t>(position.y + static_cast<std::int64_t>(size.height) / 2)};
  return monitor_at(monitors, middle);
}

std::optional<port::Monitor> primary_monitor(const std::vector<port::Monitor>& monitors) {
  for (const auto& monitor : monitors) {
    if (monitor.primary) return monitor;
  }
  return std::nullopt;
}

namespace {

// A scale of zero or less counts as 1, so the divisions by it below stay defined.
double scale_of(const port::Monitor& monitor) { return monitor.scale_factor > 0 ? monitor.scale_factor : 1; }

// The monitor whose area, in its own logical pixels, holds the point.
std::optional<port::Monitor> monitor_at_logical(const std::vector<port::Monitor>& monitors, double x, double y) {
  for (const auto& monitor : monitors) {
    double scale = scale_of(monitor);
    // Each monitor is divided by its own scale, so logical areas need not touch. With a 3840 wide
    // monitor at scale 2 and a neighbour at 3840 with scale 1, the first ends at 1920 and x 2500
    // lies in neither.
    double left = monitor.position.x / scale;
    double top = monitor.position.y / scale;
    if (x >= left && y >= top && x < left + monitor.size.width / scale && y < top + monitor.size.height / scale) {
      return monitor;
    }
  }
  return std::nullopt;
}

// The start of the window along one axis: inside [low, low + room - length].
double fitted_start(double start, double low, double room, double length) {
  // The outer max lets the low edge win if the length exceeds the room. Start 1800, low 0, room
  // 1920 and length 800 give 1120.
  return std::max(low, std::min(start, low + room - length));
}

}  // namespace

WindowBox fit_into_work_area(WindowBox box, const std::vector<port::Monitor>& monitors, double margin_width,
                             double margin_height) {
  std::optional<port::Monitor> screen;
  // One given coordinate is enough to look for a monitor; the absent one counts as 0 here but
  // stays absent in the box.
  if (box.x || box.y) screen = monitor_at_logical(monitors, box.x.value_or(0), box.y.value_or(0));
  if (!screen) screen = primary_monitor(monitors);
  if (!screen && !monitors.empty()) screen = monitors.front();
  if (!screen) return box;
  double scale = scale_of(*screen);
  margin_width = std::max(0.0, margin_width);
  margin_height = std::max(0.0, margin_height);
  double left = screen->work_position.x / scale + margin_width / 2;
  double top = screen->work_position.y / scale + margin_height / 2;
  // At least one pixel of room remains, even when the margin is larger than the work area.
  double room_width = std::max(1.0, screen->work_size.width / scale - margin_width);
  double room_height = std::max(1.0, screen->work_size.height / scale - margin_height);
  // The size shrinks before the position is fitted, because fitted_start needs the final length.
  // In a work area 1920 wide at scale 1 with margin 16, a box of width 2000 becomes 1904 wide and
  // its x becomes 8.
  box.width = std::min(box.width, room_width);
  box.height = std::min(box.height, room_height);
  if (box.x) box.x = fitted_start(*box.x, left, room_width, box.width);
  if (box.y) box.y = fitted_start(*box.y, top, room_height, box.height);
  return box;
}

base::Json position_json(port::PixelPoint point) { return base::Json{{"x", point.x}, {"y", point.y}}; }

base::Json size_json(port::PixelSize size) { return base::Json{{"width", size.width}, {"height", size.height}}; }

base::Json monitor_json(const std::optional<port::Monitor>& monitor) {
  if (!monitor) return nullptr;
  // The braces make an object because each entry is a pair starting with a string; an entry of
  // another shape would turn the whole list into an array.
  return base::Json{{"name", monitor->name},
                    {"position", position_json(monitor->position)},
                    {"size", size_json(monitor->size)},
                    {"work_area", {{"position", position_json(monitor->work_position)},
                                   {"size", size_json(monitor->work_size)}}},
                    {"scale_factor", monitor->scale_factor}};
}

}  // namespace framework
