#include "diagnostics/verdict.h"

#include "base/text.h"
#include "diagnostics/limits.h"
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

bool has_kind(const base::Json& record, std::string_view kind) {
  auto it = record.find("kind");
  return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == kind;
}

std::optional<std::uint32_t> read_pid(const base::Json& record) {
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

template <class T>
base::Json or_null(const std::optional<T>& value) {
  return value ? base::Json(*value) : base::Json(nullptr);
}

template <class T>
base::OrderedJson or_null_ordered(const std::optional<T>& value) {
  return value ? base::OrderedJson(*value) : base::OrderedJson(nullptr);
}

PriorLaunch judge_file(const LaunchFileEntry& entry, std::string_view own_executable_name) {
  PriorLaunch prior;
  prior.file = entry.name;
  prior.launch_id = launch_id_from_file_name(entry.name);
  auto content = read_launch_file(entry.path);
  if (!content) return prior;  // unreadable, nothing counted
  bool completed = false;
  bool intent_seen = false;
  for (const auto& record : content->records) {
    if (has_kind(record, "launch.start")) {
      prior.started_at = json_str_field(record, "ts");
      prior.desktop_version = json_str_field(record, "desktop_version");
      prior.pid = read_pid(record);
    } else if (has_kind(record, "shutdown.intent")) {
      intent_seen = true;
      prior.intent_reason = json_str_field(record, "reason").value_or(std::string(kUnknownReason));
    } else if (has_kind(record, "shutdown.completed")) {
      completed = true;
    }
    if (auto ts = json_str_field(record, "ts")) prior.last_ts = std::move(ts);
    if (auto kind = json_str_field(record, "kind")) prior.last_kind = std::move(kind);
  }
  prior.records = content->records.size();
  prior.malformed_lines = content->malformed_lines;
  if (content->records.empty()) {
    prior.verdict = LaunchVerdict::unreadable;
  } else if (completed) {
    prior.verdict = LaunchVerdict::clean;
  } else if (!intent_seen) {
    prior.verdict = prior_process_running(prior.pid, own_executable_name) ? LaunchVerdict::possibly_still_running
                                                                          : LaunchVerdict::no_completion_marker;
  } else {
    prior.verdict = LaunchVerdict::intent_without_completion;
  }
  return prior;
}

}  // namespace

bool ended_at_instance_check(const LaunchFileContent& content) {
  for (auto record = content.records.rbegin(); record != content.records.rend(); ++record) {
    if (has_kind(*record, kRetentionKind)) continue;
    return has_kind(*record, kInstanceChecking);
  }
  return false;
}

std::optional<PriorLaunch> judge_previous_launch(const std::vector<LaunchFileEntry>& launch_files,
                                                 std::string_view own_executable_name) {
  if (launch_files.empty()) return std::nullopt;
  std::size_t candidate = launch_files.size() - 1;
  for (std::size_t skipped = 0; skipped < kMaxSkippedFiles; ++skipped) {
    auto content = read_launch_file(launch_files[candidate].path);
    if (!content || !ended_at_instance_check(*content)) break;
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
