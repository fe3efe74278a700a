/*
 * Checks the reader that turns the smallest image of an icon file into top-down RGBA pixels. Small
 * helpers assemble icon files byte by byte, so each test controls the directory, the colour rows
 * and the mask. The last test reads the program's real icon and compares the decoded result with
 * the pixels compiled into the program.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/files.h"
#include "config/embedded_assets.h"
#include "config/icon_file.h"

namespace {

// Low byte first, as the icon format requires: 0x1234 is written as 34 12.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8 & 0xff));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// The bitmap form of an icon image: header, colour rows bottom-up, then the 1-bit mask.
std::string bitmap(std::uint32_t side, std::uint32_t bits, const std::string& rows_bottom_up, const std::string& mask) {
  std::string dib;
  put32(dib, 40);
  put32(dib, side);
  // The header gives twice the real height because it counts the colour rows and the mask rows
  // together. A decoder has to halve it.
  put32(dib, side * 2);
  put16(dib, 1);
  put16(dib, bits);
  // The fields so far take 16 bytes; six zero words bring the header to the 40 bytes it declares.
  for (int i = 0; i < 6; ++i) put32(dib, 0);
  return dib + rows_bottom_up + mask;
}

std::string icon_file(const std::vector<std::pair<std::uint32_t, std::string>>& images) {
  std::string out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<std::uint32_t>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image, so with two images
  // the first lies at 6 + 32 = 38. Each later offset adds the sizes before it.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  std::string body;
  for (const auto& [side, data] : images) {
    // Width and height have one byte each, so 256 does not fit and is written as 0.
    out.push_back(static_cast<char>(side >= 256 ? 0 : side));
    out.push_back(static_cast<char>(side >= 256 ? 0 : side));
    out.append(2, '\0');
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(data.size());
    body += data;
  }
  return out + body;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(IconFile, SmallestImageIsDecodedTopDownAsRgba) {
  // 2 by 2, 32-bit BGRA, bottom row first: blue, clear | red, half-transparent green.
  const std::string two = bitmap(2, 32, bytes({255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 255, 0, 128}),
                                 std::string(8, '\0'));
  const std::string four = bitmap(4, 32, std::string(64, '\x7f'), std::string(16, '\0'));
  // The smaller image is second in the file, so picking simply the first would return the 0x7f
  // filler of the larger one.
  auto image = config::decode_smallest_icon(icon_file({{4, four}, {2, two}}));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 2u);
  // The rows are flipped and blue and red swapped: red and half-transparent green come first, then
  // blue and the clear pixel.
  EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 0, 0, 0, 0}));
}

TEST(IconFile, TwentyFourBitImagesTakeTransparencyFromTheMask) {
  // Rows padded to 4 bytes; the mask marks the bottom-right pixel transparent.
  const std::string rows = bytes({255, 0, 0, 10, 20, 30, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0});
  // The mask is also stored bottom row first. 0x40 is binary 01000000, so the second pixel of the
  // bottom row gets alpha 0 while its colour, stored as 10, 20, 30, still comes out as 30, 20, 10.
  const std::string mask = bytes({0x40, 0, 0, 0, 0, 0, 0, 0});
  auto image = config::decode_smallest_icon(icon_file({{2, bitmap(2, 24, rows, mask)}}));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 30, 20, 10, 0}));
}

TEST(IconFile, UnreadableFilesAreErrors) {
  const std::string png_only = icon_file({{16, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(20, '\0')}});
  // Two by two pixels at 32 bits need 16 colour bytes; this one ends after 8 and has no mask.
  const std::string cut = icon_file({{2, bitmap(2, 32, std::string(8, '\0'), "")}});
  for (const std::string& bad : {std::string("GIF89a"), png_only, cut, icon_file({}), std::string()}) {
    EXPECT_FALSE(config::decode_smallest_icon(bad).ok());
  }
}

TEST(IconFile, ProgramIconHasSixSizesAndTheWindowIconIsItsFirst) {
  auto ico = base::read_file(std::string(OV_SOURCE_DIR) + "/icons/icon.ico");
  ASSERT_TRUE(ico);
  auto sizes = config::icon_sizes(*ico);
  ASSERT_TRUE(sizes);
  EXPECT_EQ(*sizes, (std::vector<config::IconSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {256, 256}}));

  auto decoded = config::decode_smallest_icon(*ico);
  ASSERT_TRUE(decoded) << decoded.error();
  const config::Image embedded = config::embedded_window_icon();
  EXPECT_EQ(embedded.width, 16u);
  EXPECT_EQ(embedded.height, 16u);
  // 16 by 16 pixels of 4 bytes each make 1024.
  ASSERT_EQ(embedded.rgba.size(), 1024u);
  EXPECT_TRUE(std::equal(embedded.rgba.begin(), embedded.rgba.end(), decoded->rgba.begin(), decoded->rgba.end()));

  for (const char* name : {"icon.icns", "128x128.png", "128x128@2x.png", "32x32.png"}) {
    EXPECT_TRUE(base::read_file(std::string(OV_SOURCE_DIR) + "/icons/" + name).ok()) << name;
  }
}

}  // namespace
