/*
 * Trims, folds, compares and repairs text that may be ASCII, UTF-8 or arbitrary bytes, keeping no
 * state between calls. The Unicode functions rest on decode_one, which accepts strictly valid
 * sequences and answers 0 otherwise. Its callers decide what a broken sequence means: trimming
 * stops at it, next_code_point reports none, and the two functions that build repaired output put
 * U+FFFD in its place. ASCII folding leaves bytes from 0x80 up alone, so it can run over UTF-8
 * without damaging it.
 */
#include "base/text.h"

#include <cstdint>
#include <cstring>

namespace base {
namespace {

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Length of the valid UTF-8 sequence at `i`, 0 when it is not valid; `cp` gets its value.
std::size_t decode_one(std::string_view s, std::size_t i, std::uint32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  std::uint32_t min;
  // The lead byte gives the length and the top bits, and `min` is the smallest value that needs
  // that length. For E3 80 80, cp goes from 0x3 to 0xC0 to 0x3000.
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  // Must come before the loop, which reads up to i + len - 1 with no check of its own.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms (C0 80 gives 0, below 0x80), values past U+10FFFF and surrogates (ED A0
  // 80 gives 0xD800).
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// How many bytes of a broken sequence at `i` one replacement character stands for: the
// longest prefix that could still have begun a valid sequence (at least one byte).
std::size_t broken_prefix(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  // C0, C1, F5 to FF and stray continuation bytes cannot begin a valid sequence, so they stand
  // alone with length 1.
  std::size_t len = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 1;
  std::size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    unsigned char n = b(i + k);
    unsigned char lo = 0x80, hi = 0xBF;
    // After these leads the second byte has a narrower range, which shuts out overlong forms,
    // surrogates and values past U+10FFFF. E2 82 41 returns 2, so the 41 is still read as 'A'; E0
    // 80 returns 1.
    if (k == 1) {
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (n < lo || n > hi) break;
  }
  return k;
}

}  // namespace

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t start = 0;
  std::uint32_t cp = 0;
  while (start < text.size()) {
    std::size_t n = decode_one(text, start, cp);
    if (n == 0 || !is_unicode_space(cp)) break;
    start += n;
  }
  // From the end, step back over whole sequences only; a broken one is content.
  std::size_t end = text.size();
  while (end > start) {
    std::size_t first = end - 1;
    while (first > start && end - first < 4 &&
           (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80)
      --first;
    std::size_t n = decode_one(text, first, cp);
    // The sequence has to reach exactly to `end`. A shorter one is followed by stray continuation
    // bytes, which count as content and stop the trimming.
    if (n != end - first || !is_unicode_space(cp)) break;
    end = first;
  }
  return text.substr(start, end - start);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ascii_ci(text.substr(0, prefix.size()), prefix);
}

bool is_ascii_without_nul(std::string_view text) {
  std::size_t at = 0;
  // Whole words first, then up to seven leftover bytes below. memcpy lets the word be read from an
  // unaligned address.
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if ((word & word_scan::kHighBits) != 0 || word_scan::any_equal(word, 0) != 0) return false;
  }
  for (; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte == 0 || byte >= 0x80) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  // Most texts are valid: find the first broken sequence before building anything.
  std::size_t i = 0;
  std::uint32_t cp = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = decode_one(bytes, i, cp);
    if (n == 0) break;
    i += n;
  }
  // Everything before `i` is valid and copied in one piece; the loop below resumes at the first
  // broken sequence.
  std::string out(bytes.substr(0, i));
  if (i == bytes.size()) return out;
  out.reserve(bytes.size() + 16);
  while (i < bytes.size()) {
    std::size_t n = decode_one(bytes, i, cp);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += broken_prefix(bytes, i);
    }
  }
  return out;
}

bool is_white_space(std::uint32_t code_point) { return is_unicode_space(code_point); }

std::optional<std::uint32_t> next_code_point(std::string_view text, std::size_t& index) {
  if (index >= text.size()) return std::nullopt;
  std::uint32_t cp = 0;
  std::size_t n = decode_one(text, index, cp);
  if (n == 0) return std::nullopt;
  index += n;
  return cp;
}

bool is_control_character(std::uint32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

std::string printable_excerpt(std::string_view bytes, std::size_t max_characters) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  std::size_t index = 0;
  // The limit is tested before each read, so the ellipsis appears only when bytes remain: "abc"
  // stays whole at 3 and becomes "ab…" at 2. An escape counts as one character.
  for (std::size_t characters = 0; index < bytes.size(); ++characters) {
    if (characters == max_characters) {
      out += "\u2026";
      break;
    }
    std::size_t start = index;
    auto code_point = next_code_point(bytes, index);
    if (!code_point) {
      out += "\uFFFD";
      // A failed read leaves `index` where it was, so it must move here. It moves one byte, so E2
      // 82 41 gives two U+FFFD, where utf8_lossy gives one.
      ++index;
    } else if (is_control_character(*code_point)) {
      out += "\\u00";
      out.push_back(kHex[(*code_point >> 4) & 0xF]);
      out.push_back(kHex[*code_point & 0xF]);
    } else {
      out.append(bytes.substr(start, index - start));
    }
  }
  return out;
}

}  // namespace base
