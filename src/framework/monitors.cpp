#include "framework/monitors.h"

namespace framework {

std::optional<port::Monitor> monitor_at(const std::vector<port::Monitor>& monitors, port::PixelPoint point) {
  for (const auto& monitor : monitors) {
    std::int64_t left = monitor.position.x;
    std::int64_t top = monitor.position.y;
    if (point.x >= left && point.y >= top && point.x < left + static_cast<std::int64_t>(monitor.size.width) &&
        point.y < top + static_cast<std::int64_t>(monitor.size.height)) {
      return monitor;
    }
  }
  return std::nullopt;
}

std::optional<port::Monitor> monitor_of_box(const std::vector<port::Monitor>& monitors, port::PixelPoint position,
                                            port::PixelSize size) {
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

base::Json position_json(port::PixelPoint point) { return base::Json{{"x", point.x}, {"y", point.y}}; }

base::Json size_json(port::PixelSize size) { return base::Json{{"width", size.width}, {"height", size.height}}; }

base::Json monitor_json(const std::optional<port::Monitor>& monitor) {
  if (!monitor) return nullptr;
  return base::Json{{"name", monitor->name},
                    {"position", position_json(monitor->position)},
                    {"size", size_json(monitor->size)},
                    {"work_area", {{"position", position_json(monitor->work_position)},
                                   {"size", size_json(monitor->work_size)}}},
                    {"scale_factor", monitor->scale_factor}};
}

}  // namespace framework
