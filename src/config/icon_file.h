#pragma once
// Reading the program's icon file (Windows .ico): its image sizes, and the pixels of its
// smallest image, which becomes the default window icon. Small images are read from their
// bitmap form (32-bit with alpha, or 24-bit with the transparency mask).
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace config {

// An image as the window layer takes it: 8-bit RGBA, rows from top to bottom. The pixels are
// constant data of the program, referred to, never copied.
struct Image {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct IconSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const IconSize&) const = default;
};

struct DecodedImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The sizes of the icon file's images, in file order.
base::Result<std::vector<IconSize>> icon_sizes(std::string_view ico_bytes);

// The pixels of the icon file's smallest image (the first of the smallest, when several).
base::Result<DecodedImage> decode_smallest_icon(std::string_view ico_bytes);

}  // namespace config
