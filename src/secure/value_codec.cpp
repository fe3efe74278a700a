/*
 * Converts secrets between UTF-8 text and UTF-16 bytes, building the bytes with shifts so the
 * result doesn't depend on the machine's byte order. Encoding is lenient about bad input and
 * strict about size; decoding is strict about form and sets no size limit. Characters from U+10000
 * up travel as a pair of surrogates.
 */
#include "secure/value_codec.h"

#include <cstdint>

#include "base/text.h"

namespace secure {
namespace {

void put_unit(std::string& out, std::uint16_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

void put_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::optional<std::string> encode_stored_value(std::string_view utf8) {
  std::string blob;
  std::size_t index = 0;
  while (index < utf8.size()) {
    // Values arrive as JSON texts, which are valid UTF-8; a stray byte is stored as U+FFFD.
    std::uint32_t c = 0xFFFD;
    if (auto code_point = base::next_code_point(utf8, index)) {
      c = *code_point;
    } else {
      ++index;
    }
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its top ten bits give 0xD83D and its low ten 0xDE00,
      // stored as the bytes 3D D8 00 DE.
      c -= 0x10000;
      put_unit(blob, static_cast<std::uint16_t>(0xD800 | (c >> 10)));
      put_unit(blob, static_cast<std::uint16_t>(0xDC00 | (c & 0x3FF)));
    } else {
      put_unit(blob, static_cast<std::uint16_t>(c));
    }
    // Checked after each character, so an oversized value stops early; exactly 2560 bytes still
    // passes.
    if (blob.size() > kStoredValueMaxBytes) return std::nullopt;
  }
  return blob;
}

std::optional<std::string> decode_stored_value(std::string_view blob) {
  if (blob.size() % 2 != 0) return std::nullopt;
  std::string text;
  text.reserve(blob.size());
  auto unit_at = [&](std::size_t i) {
    // The casts to unsigned char keep a byte from 0x80 up from sign-extending into the other half
    // of the unit.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(blob[i]) |
                                      (static_cast<unsigned char>(blob[i + 1]) << 8));
  };
  for (std::size_t i = 0; i < blob.size(); i += 2) {
    std::uint16_t unit = unit_at(i);
    // A low surrogate is consumed together with its high one below, so one met here has no
    // partner.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 2 >= blob.size()) return std::nullopt;
      std::uint16_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      put_utf8(text, 0x10000 + ((static_cast<std::uint32_t>(unit - 0xD800) << 10) | (low - 0xDC00)));
      i += 2;
      continue;
    }
    put_utf8(text, unit);
  }
  return text;
}

}  // namespace secure
