/*
 * Turns an RGBA image into a new GdkPixbuf that the caller must unref, after checking that its
 * dimensions and byte count agree.
 */
#include "port/linux/image_pixbuf.h"

#include <limits>

namespace port::linux_port {

GdkPixbuf* pixbuf_from_image(const Image& image) {
  if (image.width == 0 || image.height == 0) return nullptr;
  // The row stride passed below is width * 4 as an int: 536870911 is the widest that fits, giving
  // 2147483644.
  if (image.width > static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4)) return nullptr;
  if (image.height > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return nullptr;
  const std::uint64_t size = std::uint64_t{image.width} * image.height * 4;
  if (image.rgba.size() != size) return nullptr;
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                static_cast<int>(image.width),
                                                static_cast<int>(image.height),
                                                static_cast<int>(image.width * 4));
  // The pixbuf keeps its own reference to the bytes.
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace port::linux_port
