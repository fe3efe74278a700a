#pragma once
// A single-pass reading of launch-file lines in the form the journal's writer gives them:
// such a line is checked against the shape rules and its top-level texts are found on the
// way, without a JSON value for the record. Any other line, valid or not, is refused and
// left to the general reading (parse_launch_record), which decides it as for any line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace diagnostics {

// What the readers of launch files look at in a record's top level: raw texts (a text
// with an escape differs from its value, but then it is neither a safe token nor one of
// the kinds a reader compares with), none when missing or not a text.
struct RecordTexts {
  std::optional<std::string_view> desktop_version;
  std::optional<std::string_view> kind;
  std::optional<std::string_view> reason;
  std::optional<std::string_view> ts;
  // "pid" when it is a whole number from 0 to 4294967295.
  std::optional<std::uint32_t> pid;
};

// The walk's state, kept from line to line so its room is reused.
struct CompactWalk {
  std::string_view text;
  std::size_t at = 0;
  std::string unescaped;       // room for a text with escaped backslashes
  std::string_view last_text;  // the raw form of the last text walked
  std::string_view last_number;
  RecordTexts record;
};

// The record's text when the line is in the compact form and keeps the shape rules: no
// white space but after the record, keys in strictly ascending order (so no key twice),
// texts of printable ASCII with no escape but "\\", whole numbers of at most 18 digits in
// their shortest form. Such a line parses to exactly the values walked. walk.record then
// holds its texts, which point into the line.
std::optional<std::string_view> walk_compact_record(CompactWalk& walk, std::string_view line);

// The same texts of a record read by the general reading; they point into `record`.
RecordTexts texts_of(const base::Json& record);

}  // namespace diagnostics
