#pragma once
// Images pages hand over: PNG files decoded to RGBA, and the size limits every image of
// the image plugin keeps.
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "port/image.h"

namespace framework {

// The largest width and height of an image; larger ones are refused.
inline constexpr std::uint32_t kMaxImageSide = 4096;

// The PNG file's pixels; fails for anything else and for images beyond the limit.
base::Result<port::Image> decode_png(std::string_view bytes);

}  // namespace framework
