#pragma once
// The matcher shared by glob patterns and URL patterns: a pattern is a list of steps, each
// taking one character of a class either exactly once or any number of times. Matching
// runs all alternatives side by side, so it takes time proportional to text × steps and
// never backtracks, whatever a page hands in.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace access_control {

// A set of characters (Unicode code points) that one step accepts.
struct CharClass {
  enum class Kind { exactly, any, in_ranges, outside_ranges };
  Kind kind = Kind::any;
  char32_t code = 0;                                    // for `exactly`
  std::vector<std::pair<char32_t, char32_t>> ranges;    // inclusive, for the range kinds
};

struct MatchStep {
  enum class Repeat { once, any_number };
  CharClass chars;
  Repeat repeat = Repeat::once;
};

// True when the character belongs to the class.
bool class_accepts(const CharClass& chars, char32_t code);

// True when the whole text matches the whole list of steps.
bool steps_match(const std::vector<MatchStep>& steps, std::u32string_view text);

// UTF-8 text as code points; a byte that starts no valid sequence becomes a code point of
// its own outside Unicode, so it matches only a wildcard, never a literal.
std::u32string decode_utf8(std::string_view text);

}  // namespace access_control
