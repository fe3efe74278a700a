#pragma once
// An image handed to the desktop: window icons and the tray icon.
#include <cstdint>
#include <vector>

namespace port {

// 8-bit RGBA, four bytes a pixel, rows top to bottom, pixels left to right.
struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace port
