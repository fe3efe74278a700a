#include "diagnostics/verdict.h"

#include "base/text.h"
#include "diagnostics/guards.h"
#include "diagnostics/limits.h"
#include "diagnostics/record_walk.h"
#include "diagnostics/time_forms.h"
#include "port/process_probe.h"

namespace diagnostics {
namespace {

// Launches that ended at the single-instance check leave this as their last record, but
// for what their own retention thread may write after it.
constexpr std::string_view kInstanceChecking = "instance.checking";
constexpr std::string_view kRetentionKind = "diagnostics.retention";
// As many launch files as retention keeps: a primary stays the one judged however many
// launches handed over to it, since the hand-overs' files are the first retention deletes.
constexpr std::size_t kMaxSkippedFiles = DiagnosticsLimits::max_launch_files;
constexpr std::string_view kUnknownReason = "unknown";

template <class T>
base::Json or_null(const std::optional<T>& value) {
  return value ? base::Json(*value) : base::Json(nullptr);
}

template <class T>
base::OrderedJson or_null_ordered(const std::optional<T>& value) {
  return value ? base::OrderedJson(*value) : base::OrderedJson(nullptr);
}

// What one reading of a launch file gives the verdict, record by record in file order,
// without a JSON value per record for the lines the writer wrote.
struct LaunchFacts {
  bool completed = false;
  bool intent_seen = false;
  std::optional<std::string> intent_reason, started_at, desktop_version, last_ts, last_kind;
  std::optional<std::uint32_t> pid;
  std::uint64_t records = 0;
  std::uint64_t malformed_lines = 0;
};

std::optional<std::string> safe_text(std::optional<std::string_view> text) {
  if (!text || !is_safe_token(*text)) return std::nullopt;
  return std::string(*text);
}

// Keeps a safe text in `kept`, reusing its room: the last values change on every record.
void keep_safe_text(std::optional<std::string>& kept, std::optional<std::string_view> text) {
  if (!text || !is_safe_token(*text)) return;
  if (kept) {
    kept->assign(*text);
  } else {
    kept.emplace(*text);
  }
}

void add_record(LaunchFacts& facts, const RecordTexts& record) {
  ++facts.records;
  if (record.kind == "launch.start") {
    facts.started_at = safe_text(record.ts);
    facts.desktop_version = safe_text(record.desktop_version);
    facts.pid = record.pid;
  } else if (record.kind == "shutdown.intent") {
    facts.intent_seen = true;
    facts.intent_reason = safe_text(record.reason).value_or(std::string(kUnknownReason));
  } else if (record.kind == "shutdown.completed") {
    facts.completed = true;
  }
  keep_safe_text(facts.last_ts, record.ts);
  keep_safe_text(facts.last_kind, record.kind);
}

enum class LineHolds { record, nothing, malformed };

// What the line holds; a record's texts go to `use`, whichever reading took it.
template <class Use>
LineHolds read_line(CompactWalk& walk, std::string_view line, const Use& use) {
  if (walk_compact_record(walk, line)) {
    use(walk.record);
    return LineHolds::record;
  }
  if (is_blank_launch_line(line)) return LineHolds::nothing;
  if (auto record = parse_launch_record(line)) {
    use(texts_of(*record));
    return LineHolds::record;
  }
  return LineHolds::malformed;
}

// The same records and malformed lines as read_launch_file; none when unreadable.
std::optional<LaunchFacts> read_launch_facts(const std::filesystem::path& path) {
  LaunchFacts facts;
  CompactWalk walk;
  bool read = for_each_launch_line(path, [&](std::string_view line) {
    auto holds = read_line(walk, line, [&](const RecordTexts& texts) { add_record(facts, texts); });
    if (holds == LineHolds::malformed) ++facts.malformed_lines;
  });
  if (!read) return std::nullopt;
  return facts;
}

PriorLaunch judge_file(const LaunchFileEntry& entry, std::string_view own_executable_name) {
  PriorLaunch prior;
  prior.file = entry.name;
  prior.launch_id = launch_id_from_file_name(entry.name);
  auto facts = read_launch_facts(entry.path);
  if (!facts) return prior;  // unreadable, nothing counted
  prior.intent_reason = std::move(facts->intent_reason);
  prior.started_at = std::move(facts->started_at);
  prior.last_ts = std::move(facts->last_ts);
  prior.last_kind = std::move(facts->last_kind);
  prior.desktop_version = std::move(facts->desktop_version);
  prior.pid = facts->pid;
  prior.records = facts->records;
  prior.malformed_lines = facts->malformed_lines;
  if (facts->records == 0) {
    prior.verdict = LaunchVerdict::unreadable;
  } else if (facts->completed) {
    prior.verdict = LaunchVerdict::clean;
  } else if (!facts->intent_seen) {
    prior.verdict = prior_process_running(prior.pid, own_executable_name) ? LaunchVerdict::possibly_still_running
                                                                          : LaunchVerdict::no_completion_marker;
  } else {
    prior.verdict = LaunchVerdict::intent_without_completion;
  }
  return prior;
}

}  // namespace

std::optional<bool> ended_at_instance_check(const std::filesystem::path& launch_file) {
  bool ended = false;
  CompactWalk walk;
  // From the end: the last lines nearly always answer, so a long file is not read whole.
  bool read = for_each_launch_line_from_end(launch_file, [&](std::string_view line) {
    bool decided = false;
    read_line(walk, line, [&](const RecordTexts& texts) {
      if (texts.kind == kRetentionKind) return;
      ended = texts.kind == kInstanceChecking;
      decided = true;
    });
    return !decided;
  });
  if (!read) return std::nullopt;
  return ended;
}

std::optional<PriorLaunch> judge_previous_launch(const std::vector<LaunchFileEntry>& launch_files,
                                                 std::string_view own_executable_name) {
  if (launch_files.empty()) return std::nullopt;
  std::size_t candidate = launch_files.size() - 1;
  for (std::size_t skipped = 0; skipped < kMaxSkippedFiles; ++skipped) {
    auto ended = ended_at_instance_check(launch_files[candidate].path);
    if (!ended || !*ended) break;
    if (candidate == 0) return std::nullopt;
    --candidate;
  }
  // Read again: the file chosen is judged on what it holds now.
  return judge_file(launch_files[candidate], own_executable_name);
}

bool prior_process_running(std::optional<std::uint32_t> pid, std::string_view own_executable_name) {
  if (!pid || *pid == 0 || *pid == port::current_process_id()) return false;
  auto image = port::running_process_image(*pid);
  if (!image) return false;
  std::string text = base::utf8_lossy(image->string());
  std::size_t slash = text.find_last_of("/\\");
  std::string_view name = slash == std::string::npos ? std::string_view(text) : std::string_view(text).substr(slash + 1);
  return base::equals_ascii_ci(name, own_executable_name);
}

std::optional<std::uint64_t> crash_reports_since(const std::vector<CrashReference>& refs,
                                                 const std::optional<std::string>& started_at) {
  if (!started_at) return std::nullopt;
  auto start = parse_timestamp(*started_at);
  if (!start) return std::nullopt;
  std::uint64_t count = 0;
  for (const auto& ref : refs) count += ref.modified >= *start ? 1 : 0;
  return count;
}

base::Json prior_launch_fields(const PriorLaunch& prior, std::optional<std::uint64_t> crash_reports_since_start) {
  return {{"file", prior.file},
          {"prior_launch_id", prior.launch_id},
          {"verdict", verdict_text(prior.verdict)},
          {"intent_reason", or_null(prior.intent_reason)},
          {"prior_started_at", or_null(prior.started_at)},
          {"last_ts", or_null(prior.last_ts)},
          {"last_kind", or_null(prior.last_kind)},
          {"prior_desktop_version", or_null(prior.desktop_version)},
          {"prior_pid", or_null(prior.pid)},
          {"prior_records", prior.records},
          {"malformed_lines", prior.malformed_lines},
          {"crash_reports_since_prior_start", or_null(crash_reports_since_start)}};
}

base::OrderedJson prior_status_json(const std::optional<PriorLaunch>& prior) {
  if (!prior) return nullptr;
  base::OrderedJson out = base::OrderedJson::object();
  out["file"] = prior->file;
  out["launch_id"] = prior->launch_id;
  out["verdict"] = verdict_text(prior->verdict);
  out["intent_reason"] = or_null_ordered(prior->intent_reason);
  out["started_at"] = or_null_ordered(prior->started_at);
  out["last_ts"] = or_null_ordered(prior->last_ts);
  out["last_kind"] = or_null_ordered(prior->last_kind);
  out["desktop_version"] = or_null_ordered(prior->desktop_version);
  out["pid"] = or_null_ordered(prior->pid);
  out["records"] = prior->records;
  out["malformed_lines"] = prior->malformed_lines;
  return out;
}

}  // namespace diagnostics
