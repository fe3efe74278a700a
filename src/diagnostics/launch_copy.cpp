/*
 * Turns one launch file into its copy and summary in a single pass over the text. Each line is
 * tried first as already compact and copied unparsed; failing that, it is skipped as blank, parsed
 * and rewritten, or counted as malformed. Both record paths end in add_record, so the summary
 * follows file order whichever path a line took.
 */
#include "diagnostics/launch_copy.h"

#include "diagnostics/guards.h"
#include "diagnostics/limits.h"
#include "diagnostics/record_walk.h"

namespace diagnostics {
namespace {

constexpr std::string_view kCompletedKind = "shutdown.completed";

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
  // The count was raised above, so 1 means the first record; if its time is not a safe token,
  // started_at stays empty and no later record fills it.
  if (summary.records == 1) set_text(summary.started_at, ts);
  // Overwritten by each record, and emptied when that record has no safe value.
  set_text(summary.last_ts, ts);
  set_text(summary.last_kind, safe(texts.kind));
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
