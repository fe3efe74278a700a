/*
 * Reads one line by recursive descent over a shared cursor, walk.at. walk_compact_record trims the
 * line and resets the walk, then walk_value picks the object, array, text, word or number step by
 * the first byte, and objects and arrays call it again for what they hold. A step that succeeds
 * leaves the cursor just past what it took; the first false ends the whole walk. Scalars come back
 * through last_text and last_number, from which walk_object fills the record at depth 0.
 */
#include "diagnostics/record_walk.h"

#include "diagnostics/guards.h"
#include "diagnostics/limits.h"

namespace diagnostics {
namespace {

std::optional<std::string_view> text_member(const base::Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

// A fraction such as 7.0 matches neither branch and gives none, as do -1 and 4294967296.
std::optional<std::uint32_t> pid_of(const base::Json& record) {
  auto it = record.find("pid");
  if (it == record.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto pid = it->get<std::uint64_t>();
    if (pid <= UINT32_MAX) return static_cast<std::uint32_t>(pid);
  } else if (it->is_number_integer()) {
    auto pid = it->get<std::int64_t>();
    if (pid >= 0 && pid <= static_cast<std::int64_t>(UINT32_MAX)) return static_cast<std::uint32_t>(pid);
  }
  return std::nullopt;
}

// A compact whole number (at most 18 digits, no sign but "-") as a process id.
std::optional<std::uint32_t> pid_from_digits(std::string_view digits) {
  if (digits.empty() || digits[0] == '-') return std::nullopt;
  std::uint64_t pid = 0;
  // The digits come from walk_number, so there are at most 18 of them and the sum can't overflow
  // before the range check.
  for (char c : digits) pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
  if (pid > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

constexpr std::size_t kMaxCompactDigits = 18;  // always fits both integer types

bool take(CompactWalk& walk, char c) {
  if (walk.at < walk.text.size() && walk.text[walk.at] == c) {
    ++walk.at;
    return true;
  }
  return false;
}

bool take_word(CompactWalk& walk, std::string_view word) {
  // A word cut off by the end of the text compares unequal. What follows is left to the caller: in
  // [truex] the array refuses the x.
  if (walk.text.substr(walk.at, word.size()) != word) return false;
  walk.at += word.size();
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// After the opening quote.
bool walk_text(CompactWalk& walk) {
  std::size_t start = walk.at;
  bool escaped = false;
  for (;;) {
    if (walk.at >= walk.text.size()) return false;
    auto c = static_cast<unsigned char>(walk.text[walk.at]);
    if (c == '"') break;
    if (c < 0x20 || c > 0x7E) return false;
    if (c == '\\') {
      if (walk.at + 1 >= walk.text.size() || walk.text[walk.at + 1] != '\\') return false;
      escaped = true;
      walk.at += 2;
    } else {
      ++walk.at;
    }
  }
  walk.last_text = walk.text.substr(start, walk.at - start);
  ++walk.at;
  std::string_view value = walk.last_text;
  if (escaped) {
    walk.unescaped.clear();
    // Keeps the first backslash of each pair and skips the second, so the raw a\\b of four
    // characters is checked as three.
    for (std::size_t i = 0; i < value.size(); ++i) {
      walk.unescaped += value[i];
      if (value[i] == '\\') ++i;
    }
    value = walk.unescaped;
  }
  return is_safe_token(value) || is_safe_path(value);
}

bool walk_number(CompactWalk& walk) {
  std::size_t first = walk.at;
  bool negative = take(walk, '-');
  std::size_t start = walk.at;
  while (walk.at < walk.text.size() && is_digit(walk.text[walk.at])) ++walk.at;
  std::size_t digits = walk.at - start;
  if (digits == 0 || digits > kMaxCompactDigits) return false;
  walk.last_number = walk.text.substr(first, walk.at - first);
  // 0 passes, 007 and -0 don't. For 1.5 the walk stops after the 1 and the caller refuses the
  // point.
  if (walk.text[start] == '0') return digits == 1 && !negative;  // "-0" is written "0"
  return true;
}

bool walk_value(CompactWalk& walk, std::size_t depth);

// After the opening brace.
bool walk_object(CompactWalk& walk, std::size_t depth) {
  if (take(walk, '}')) return true;
  std::string_view previous;
  std::size_t keys = 0;
  do {
    if (!take(walk, '"')) return false;
    std::size_t close = walk.text.find('"', walk.at);
    if (close == std::string_view::npos) return false;
    std::string_view key = walk.text.substr(walk.at, close - walk.at);
    walk.at = close + 1;
    // A safe key holds no escape, so its raw form is its value.
    if (!is_safe_key(key) || (keys > 0 && key <= previous) || ++keys > kMaxObjectKeys) return false;
    if (!take(walk, ':')) return false;
    // Kept from before the walk, since last_text may come from deeper down: after "reason":["x"]
    // it holds x, but the first byte was a bracket, so reason stays unset.
    char first = walk.at < walk.text.size() ? walk.text[walk.at] : '\0';
    if (!walk_value(walk, depth + 1)) return false;
    if (depth == 0 && first == '"') {
      if (key == "desktop_version") walk.record.desktop_version = walk.last_text;
      if (key == "kind") walk.record.kind = walk.last_text;
      if (key == "reason") walk.record.reason = walk.last_text;
      if (key == "ts") walk.record.ts = walk.last_text;
    } else if (depth == 0 && key == "pid" && (first == '-' || is_digit(first))) {
      walk.record.pid = pid_from_digits(walk.last_number);
    }
    previous = key;
  } while (take(walk, ','));
  return take(walk, '}');
}

// After the opening bracket.
bool walk_array(CompactWalk& walk, std::size_t depth) {
  if (take(walk, ']')) return true;
  std::size_t items = 0;
  do {
    if (++items > kMaxArrayItems || !walk_value(walk, depth + 1)) return false;
  } while (take(walk, ','));
  return take(walk, ']');
}

bool walk_value(CompactWalk& walk, std::size_t depth) {
  // Bounds the recursion, and so the stack used, whatever the line holds. In {"a":[1]} the record
  // is at depth 0, the array at 1 and the number at 2.
  if (depth >= kMaxValueDepth || walk.at >= walk.text.size()) return false;
  switch (walk.text[walk.at]) {
    case '{': ++walk.at; return walk_object(walk, depth);
    case '[': ++walk.at; return walk_array(walk, depth);
    case '"': ++walk.at; return walk_text(walk);
    case 't': return take_word(walk, "true");
    case 'f': return take_word(walk, "false");
    case 'n': return take_word(walk, "null");
    default: return walk_number(walk);
  }
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::string_view> walk_compact_record(CompactWalk& walk, std::string_view line) {
  if (line.size() > DiagnosticsLimits::max_record_bytes) return std::nullopt;
  std::size_t end = line.size();
  while (end > 0 && is_json_space(line[end - 1])) --end;
  walk.text = line.substr(0, end);
  walk.at = 0;
  walk.record = {};
  if (walk.text.empty() || walk.text[0] != '{') return std::nullopt;
  // Text after the closing brace, as in {}{}, leaves the cursor short of the end and is refused. A
  // refused line can leave walk.record partly filled, so its fields count only when a text is
  // returned.
  if (!walk_value(walk, 0) || walk.at != walk.text.size()) return std::nullopt;
  return walk.text;
}

RecordTexts texts_of(const base::Json& record) {
  return {text_member(record, "desktop_version"), text_member(record, "kind"), text_member(record, "reason"),
          text_member(record, "ts"), pid_of(record)};
}

}  // namespace diagnostics
