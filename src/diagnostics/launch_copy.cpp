#include "diagnostics/launch_copy.h"

#include "diagnostics/guards.h"
#include "diagnostics/limits.h"

namespace diagnostics {
namespace {

constexpr std::string_view kCompletedKind = "shutdown.completed";

// The record's own texts the summary looks at; none when missing or not a text.
struct RecordTexts {
  std::optional<std::string_view> desktop_version;
  std::optional<std::string_view> kind;
  std::optional<std::string_view> ts;
};

std::optional<std::string_view> safe(std::optional<std::string_view> text) {
  if (text && is_safe_token(*text)) return text;
  return std::nullopt;
}

// Assigns in place, so that the summary's texts keep their storage from record to record.
void set_text(std::optional<std::string>& field, std::optional<std::string_view> text) {
  if (!text) {
    field.reset();
  } else if (field) {
    field->assign(*text);
  } else {
    field.emplace(*text);
  }
}

void add_record(LaunchSummary& summary, const RecordTexts& texts) {
  ++summary.records;
  summary.completed = summary.completed || texts.kind == kCompletedKind;
  if (!summary.desktop_version) set_text(summary.desktop_version, safe(texts.desktop_version));
  auto ts = safe(texts.ts);
  if (summary.records == 1) set_text(summary.started_at, ts);
  set_text(summary.last_ts, ts);
  set_text(summary.last_kind, safe(texts.kind));
}

std::optional<std::string_view> text_member(const base::Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

RecordTexts texts_of(const base::Json& record) {
  return {text_member(record, "desktop_version"), text_member(record, "kind"), text_member(record, "ts")};
}

// A walk over a line that accepts only the compact form the copy takes: no white space,
// keys in strictly ascending order (so no key twice), texts of printable ASCII with no
// escape but "\\", whole numbers of at most 18 digits in their shortest form. Such a line
// parses to exactly the values walked, so the shape rules are checked on the way and the
// line is its own copy. Anything else, valid or not, is refused and left to the general
// reading, which decides it as for any line.
struct CompactWalk {
  std::string_view text;
  std::size_t at = 0;
  std::string unescaped;  // room for a text with escaped backslashes
  std::string_view last_text;  // the raw form of the last text walked
  RecordTexts record;
};

constexpr std::size_t kMaxCompactDigits = 18;  // always fits both integer types

bool take(CompactWalk& walk, char c) {
  if (walk.at < walk.text.size() && walk.text[walk.at] == c) {
    ++walk.at;
    return true;
  }
  return false;
}

bool take_word(CompactWalk& walk, std::string_view word) {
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
    for (std::size_t i = 0; i < value.size(); ++i) {
      walk.unescaped += value[i];
      if (value[i] == '\\') ++i;
    }
    value = walk.unescaped;
  }
  return is_safe_token(value) || is_safe_path(value);
}

bool walk_number(CompactWalk& walk) {
  bool negative = take(walk, '-');
  std::size_t start = walk.at;
  while (walk.at < walk.text.size() && is_digit(walk.text[walk.at])) ++walk.at;
  std::size_t digits = walk.at - start;
  if (digits == 0 || digits > kMaxCompactDigits) return false;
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
    bool is_text = walk.at < walk.text.size() && walk.text[walk.at] == '"';
    if (!walk_value(walk, depth + 1)) return false;
    if (depth == 0 && is_text) {
      // A raw text with an escape differs from its value, but then neither is a safe
      // token nor the completion kind, which is all the summary asks of them.
      if (key == "desktop_version") walk.record.desktop_version = walk.last_text;
      if (key == "kind") walk.record.kind = walk.last_text;
      if (key == "ts") walk.record.ts = walk.last_text;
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

// The record's text when the line is in the compact form and keeps the shape rules.
std::optional<std::string_view> walk_compact_record(CompactWalk& walk, std::string_view line) {
  if (line.size() > DiagnosticsLimits::max_record_bytes) return std::nullopt;
  std::size_t end = line.size();
  while (end > 0 && is_json_space(line[end - 1])) --end;
  walk.text = line.substr(0, end);
  walk.at = 0;
  walk.record = {};
  if (walk.text.empty() || walk.text[0] != '{') return std::nullopt;
  if (!walk_value(walk, 0) || walk.at != walk.text.size()) return std::nullopt;
  return walk.text;
}

}  // namespace

std::optional<LaunchCopy> read_launch_copy(const std::filesystem::path& path) {
  auto text = read_launch_text(path);
  if (!text) return std::nullopt;
  LaunchCopy copy;
  copy.text.reserve(text->size());
  CompactWalk walk;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::string_view line = take_launch_line(rest);
    if (auto compact = walk_compact_record(walk, line)) {
      copy.text += *compact;
      copy.text += '\n';
      add_record(copy.summary, walk.record);
      continue;
    }
    if (is_blank_launch_line(line)) continue;
    if (auto record = parse_launch_record(line)) {
      copy.text += base::to_compact(*record);
      copy.text += '\n';
      add_record(copy.summary, texts_of(*record));
    } else {
      ++copy.summary.malformed_lines;
    }
  }
  return copy;
}

}  // namespace diagnostics
