/*
 * Matches text by tracking the set of positions in the step list that the characters read so far
 * can have reached. steps_match advances that set one character at a time, asking class_accepts
 * about each live position, and close_over_skips then adds the positions reachable without reading
 * anything. Callers decode their UTF-8 with decode_utf8 first, so a step consumes one code point,
 * not one byte.
 */
#include "access/wildcard_match.h"

#include <algorithm>
#include <cstdint>

namespace access_control {

bool class_accepts(const CharClass& chars, char32_t code) {
  switch (chars.kind) {
    case CharClass::Kind::exactly:
      return code == chars.code;
    case CharClass::Kind::any:
      return true;
    case CharClass::Kind::in_ranges:
    case CharClass::Kind::outside_ranges: {
      bool inside = false;
      for (const auto& [low, high] : chars.ranges) {
        if (code >= low && code <= high) {
          inside = true;
          break;
        }
      }
      return chars.kind == CharClass::Kind::in_ranges ? inside : !inside;
    }
  }
  return false;
}

namespace {

// Adds to `states` every state reachable by skipping steps that may repeat zero times.
void close_over_skips(const std::vector<MatchStep>& steps, std::vector<bool>& states) {
  // Ascending order lets one pass cross several wildcards in a row, since a state set here is
  // examined next. The vector has one more entry than there are steps, so i + 1 stays in range.
  for (size_t i = 0; i < steps.size(); ++i) {
    if (states[i] && steps[i].repeat == MatchStep::Repeat::any_number) states[i + 1] = true;
  }
}

}  // namespace

bool steps_match(const std::vector<MatchStep>& steps, std::u32string_view text) {
  // State i means "the first i steps are done"; state steps.size() is the accepting one.
  std::vector<bool> current(steps.size() + 1, false);
  std::vector<bool> next(steps.size() + 1, false);
  // With steps a, *, c and text "abc", the states go from {0} to {1, 2} after "a", again {1, 2}
  // after "b", and {1, 2, 3} after "c"; 3 is accepting.
  current[0] = true;
  close_over_skips(steps, current);
  for (char32_t code : text) {
    std::fill(next.begin(), next.end(), false);
    bool any = false;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (!current[i] || !class_accepts(steps[i].chars, code)) continue;
      if (steps[i].repeat == MatchStep::Repeat::once) {
        next[i + 1] = true;
      } else {
        // A repeating step keeps its state; moving past it is left to close_over_skips.
        next[i] = true;
      }
      any = true;
    }
    // No live state can come back, so the rest of the text need not be read.
    if (!any) return false;
    close_over_skips(steps, next);
    current.swap(next);
  }
  return current[steps.size()];
}

std::u32string decode_utf8(std::string_view text) {
  constexpr char32_t kStrayByteBase = 0x110000;
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    }
    // A length of 0 marks a byte that cannot lead a sequence, and a sequence cut off by the end of
    // the text is rejected before its bytes are read.
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto follow = static_cast<uint8_t>(text[i + k]);
      if ((follow & 0xC0) != 0x80) {
        valid = false;
      } else {
        code = (code << 6) | (follow & 0x3F);
      }
    }
    if (valid) {
      // Overlong forms, surrogates and values above U+10FFFF are not characters.
      const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
      const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
      valid = !overlong && !surrogate && code <= 0x10FFFF;
    }
    if (valid) {
      out.push_back(code);
      i += length;
    } else {
      out.push_back(kStrayByteBase + lead);
      // Only the lead byte is consumed, so the bytes after it are decoded afresh: E2 41 gives
      // 0x1100E2 and then "A".
      i += 1;
    }
  }
  return out;
}

}  // namespace access_control
