/*
 * Reads Windows icon files: lists the sizes they hold and decodes the smallest image to top-down
 * RGBA. Both public functions first run read_directory, which checks the header and that each
 * image lies inside the file, so later code can cut images out without further tests.
 * decode_bitmap then handles the chosen image, whose own header must agree with the directory
 * entry. Failures travel back as error results.
 */
#include "config/icon_file.h"

#include <string>

namespace config {
namespace {

struct Entry {
  IconSize size;
  std::uint32_t length = 0;
  std::uint32_t offset = 0;
};

// Numbers are little-endian: the bytes 2C 01 give 0x012C, or 300. There is no range check here, so
// callers must have tested the length first.
std::uint32_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}
std::uint32_t u32(std::string_view b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

base::Result<std::vector<Entry>> read_directory(std::string_view ico) {
  if (ico.size() < 6 || u16(ico, 0) != 0 || u16(ico, 2) != 1) return base::fail("not an icon file");
  const std::uint32_t count = u16(ico, 4);
  // Refusing a count of zero is what lets decode_smallest_icon take the first entry unasked. Two
  // images need at least 6 + 2 * 16 = 38 bytes.
  if (count == 0 || ico.size() < 6 + 16 * std::size_t{count}) return base::fail("icon directory is cut short");
  std::vector<Entry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * std::size_t{i};
    Entry e;
    // A size byte of 0 stands for 256 pixels.
    e.size.width = static_cast<std::uint8_t>(ico[at]) ? static_cast<std::uint8_t>(ico[at]) : 256;
    e.size.height = static_cast<std::uint8_t>(ico[at + 1]) ? static_cast<std::uint8_t>(ico[at + 1]) : 256;
    e.length = u32(ico, at + 8);
    e.offset = u32(ico, at + 12);
    // Widened before adding, so that with a 64-bit size_t two large 32-bit values cannot wrap
    // around and pass the test.
    if (std::size_t{e.offset} + e.length > ico.size()) return base::fail("icon image lies outside the file");
    entries.push_back(e);
  }
  return entries;
}

base::Result<DecodedImage> decode_bitmap(std::string_view dib, IconSize size) {
  static constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
  if (dib.substr(0, kPngSignature.size()) == kPngSignature) {
    return base::fail("the smallest icon image is stored as PNG; store small sizes as bitmaps");
  }
  if (dib.size() < 40 || u32(dib, 0) < 40) return base::fail("icon bitmap header is cut short");
  const std::uint32_t header_size = u32(dib, 0);
  const std::uint32_t width = u32(dib, 4);
  const std::uint32_t double_height = u32(dib, 8);
  const std::uint32_t bits = u16(dib, 14);
  const std::uint32_t compression = u32(dib, 16);
  // The height in the bitmap header covers the colour rows and the mask rows together, so a 16 by
  // 16 image states 32.
  if (width != size.width || double_height != 2 * size.height) return base::fail("icon bitmap size differs from its entry");
  if (compression != 0 || (bits != 32 && bits != 24)) return base::fail("icon bitmap is not 24- or 32-bit uncompressed");
  const std::size_t height = size.height;
  const std::size_t bytes_per_pixel = bits / 8;
  // Rows are padded to a multiple of four bytes: 17 pixels of 3 bytes take 51, rounded up to 52.
  const std::size_t colour_stride = (width * bytes_per_pixel + 3) & ~std::size_t{3};
  // The mask has one bit per pixel in rows of whole 32-bit units: 16 pixels take 4 bytes, 33 take
  // 8.
  const std::size_t mask_stride = ((width + 31) / 32) * 4;
  // Headers longer than 40 bytes are accepted; the pixels follow the stated header size.
  const std::size_t colour_at = header_size;
  const std::size_t mask_at = colour_at + colour_stride * height;
  // A 32-bit image may lack its mask since it can carry alpha itself; a 24-bit image has no other
  // source of transparency.
  const bool has_mask = dib.size() >= mask_at + mask_stride * height;
  if (dib.size() < mask_at || (bits == 24 && !has_mask)) return base::fail("icon bitmap pixels are cut short");

  DecodedImage image{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, size.height};
  bool any_alpha = false;
  for (std::size_t row = 0; row < height; ++row) {
    const std::size_t source_row = height - 1 - row;  // bitmaps are stored bottom-up
    for (std::size_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(dib.data() + colour_at + source_row * colour_stride +
                                                           x * bytes_per_pixel);
      std::uint8_t* out = &image.rgba[(row * width + x) * 4];
      // Pixels are stored as blue, green, red, so the first and third bytes change places.
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      out[3] = bits == 32 ? p[3] : 255;
      any_alpha = any_alpha || (bits == 32 && p[3] != 0);
    }
  }
  // 24-bit images, and 32-bit images that leave alpha empty, take transparency from the mask.
  if (has_mask && (bits == 24 || !any_alpha)) {
    for (std::size_t row = 0; row < height; ++row) {
      const std::size_t source_row = height - 1 - row;
      for (std::size_t x = 0; x < width; ++x) {
        const auto byte = static_cast<std::uint8_t>(dib[mask_at + source_row * mask_stride + x / 8]);
        // The leftmost pixel is the highest bit: for x = 10 this reads byte 1 and shifts by 5. A
        // set bit means transparent.
        const bool transparent = (byte >> (7 - x % 8)) & 1;
        image.rgba[(row * width + x) * 4 + 3] = transparent ? 0 : 255;
      }
    }
  }
  return image;
}

}  // namespace

base::Result<std::vector<IconSize>> icon_sizes(std::string_view ico_bytes) {
  auto entries = read_directory(ico_bytes);
  if (!entries) return base::fail(entries.error());
  std::vector<IconSize> sizes;
  for (const auto& e : *entries) sizes.push_back(e.size);
  return sizes;
}

base::Result<DecodedImage> decode_smallest_icon(std::string_view ico_bytes) {
  auto entries = read_directory(ico_bytes);
  if (!entries) return base::fail(entries.error());
  const Entry* smallest = &entries->front();
  for (const auto& e : *entries) {
    // The strict comparison keeps the earliest entry among images of equal area.
    if (std::uint64_t{e.size.width} * e.size.height < std::uint64_t{smallest->size.width} * smallest->size.height) {
      smallest = &e;
    }
  }
  return decode_bitmap(ico_bytes.substr(smallest->offset, smallest->length), smallest->size);
}

}  // namespace config
