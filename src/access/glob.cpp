#include "access/glob.h"

namespace access_control {

namespace {

// Reads the bracket expression that starts after the `[` at `*at`; leaves `*at` after its
// closing `]`. A `]` right after `[` or `[!` is a member, as is a `-` at either end.
base::Result<CharClass> read_bracket(const std::u32string& text, size_t* at) {
  CharClass chars;
  chars.kind = CharClass::Kind::in_ranges;
  size_t i = *at;
  if (i < text.size() && text[i] == U'!') {
    chars.kind = CharClass::Kind::outside_ranges;
    ++i;
  }
  const size_t first = i;
  while (true) {
    if (i >= text.size()) return base::fail("unclosed character class");
    const char32_t low = text[i];
    if (low == U']' && i > first) break;
    if (i + 2 < text.size() && text[i + 1] == U'-' && text[i + 2] != U']') {
      const char32_t high = text[i + 2];
      if (high < low) return base::fail("invalid range in character class");
      chars.ranges.emplace_back(low, high);
      i += 3;
    } else {
      chars.ranges.emplace_back(low, low);
      i += 1;
    }
  }
  *at = i + 1;
  return chars;
}

}  // namespace

base::Result<GlobPattern> compile_glob(std::string_view source) {
  GlobPattern pattern;
  pattern.source = std::string(source);
  const std::u32string text = decode_utf8(source);
  size_t i = 0;
  while (i < text.size()) {
    MatchStep step;
    const char32_t code = text[i];
    if (code == U'*') {
      step.repeat = MatchStep::Repeat::any_number;
      ++i;
      // A run of stars means what one star means.
      if (!pattern.steps.empty() && pattern.steps.back().repeat == MatchStep::Repeat::any_number &&
          pattern.steps.back().chars.kind == CharClass::Kind::any) {
        continue;
      }
    } else if (code == U'?') {
      ++i;
    } else if (code == U'[') {
      ++i;
      auto chars = read_bracket(text, &i);
      if (!chars) return base::fail(chars.error());
      step.chars = std::move(*chars);
    } else {
      step.chars.kind = CharClass::Kind::exactly;
      step.chars.code = code;
      ++i;
    }
    pattern.steps.push_back(std::move(step));
  }
  return pattern;
}

bool glob_matches(const GlobPattern& pattern, std::string_view text) {
  return steps_match(pattern.steps, decode_utf8(text));
}

}  // namespace access_control
