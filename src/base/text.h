#pragma once
// Small text rules used across the shell.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// ASCII white space (space, tab, LF, VT, FF, CR) at both ends removed.
std::string_view trim_ascii(std::string_view text);
// Unicode white space at both ends removed (the UTF-8 forms of White_Space).
std::string_view trim_unicode(std::string_view text);

std::string ascii_lower(std::string_view text);
bool equals_ascii_ci(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);

// Long texts are checked eight bytes at a time: a word is tested as a whole and only one
// that holds a byte of interest is looked at byte by byte.
namespace word_scan {
inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
// Non-zero when some byte of the word is below `limit` (at most 0x80).
constexpr std::uint64_t any_below(std::uint64_t word, std::uint8_t limit) {
  return (word - kOnes * limit) & ~word & kHighBits;
}
// Non-zero when some byte of the word equals `byte`.
constexpr std::uint64_t any_equal(std::uint64_t word, std::uint8_t byte) { return any_below(word ^ (kOnes * byte), 1); }
}  // namespace word_scan

// True when every byte is ASCII and none is NUL: such a text is valid UTF-8 as it is.
bool is_ascii_without_nul(std::string_view text);

// The text with invalid UTF-8 sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// True for the code points Unicode calls White_Space.
bool is_white_space(std::uint32_t code_point);

// True for the C0 and C1 control characters and DEL.
bool is_control_character(std::uint32_t code_point);

// Outside text made safe to quote in a message for a terminal or a page: at most
// `max_characters` characters (then "…"), invalid UTF-8 as U+FFFD and every control
// character written as \u followed by four hexadecimal digits, so no escape sequence
// or line break of the sender's reaches the reader.
std::string printable_excerpt(std::string_view bytes, std::size_t max_characters);

// The code point of the valid UTF-8 sequence at `index`, and `index` moved past it; none
// (and `index` unchanged) when no valid sequence starts there.
std::optional<std::uint32_t> next_code_point(std::string_view text, std::size_t& index);

}  // namespace base
