/*
 * Decodes PNG bytes to RGBA with libpng's simplified interface, reading the header first and the
 * pixels only once the size is accepted.
 */
#include "framework/image_decode.h"

#include <png.h>

#include <cstring>

namespace framework {

base::Result<port::Image> decode_png(std::string_view bytes) {
  png_image image;
  // libpng expects the structure zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return base::fail("the image is not a PNG file");
  }
  // Checked before the pixel buffer is allocated, which caps it at 4096 x 4096 x 4 bytes, or 64
  // MiB. Leaving between the two read calls requires freeing libpng's state by hand.
  if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide) {
    png_image_free(&image);
    return base::fail("the image is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                      " pixels; at most " + std::to_string(kMaxImageSide) + " a side are taken");
  }
  image.format = PNG_FORMAT_RGBA;
  port::Image decoded;
  decoded.width = image.width;
  decoded.height = image.height;
  decoded.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, matching the buffer's size.
  if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return base::fail("the PNG file is damaged");
  }
  return decoded;
}

}  // namespace framework
