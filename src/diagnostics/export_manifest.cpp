#include "diagnostics/export_manifest.h"

#include "diagnostics/guards.h"
#include "diagnostics/limits.h"

namespace diagnostics {
namespace {

constexpr std::string_view kCompletedKind = "shutdown.completed";
constexpr std::string_view kUnknown = "unknown";
constexpr int kManifestFormat = 1;
constexpr const char* kComponents[] = {"shell", "webview", "frontend", "runner", "updater", "diagnostics"};

base::Json safe_or_unknown(std::string_view text) {
  return is_safe_token(text) ? base::Json(text) : base::Json(kUnknown);
}

base::Json text_or_null(const std::optional<std::string>& text) {
  return text ? base::Json(*text) : base::Json(nullptr);
}

bool has_kind(const base::Json& record, std::string_view kind) {
  auto it = record.find("kind");
  return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == kind;
}

base::Json exporter_json(const BuildInfo& build, std::optional<std::string_view> launch_id) {
  return {
      {"build_git_sha", safe_or_unknown(build.build_git_sha)},
      {"desktop_version", safe_or_unknown(build.desktop_version)},
      {"launch_id", launch_id ? safe_or_unknown(*launch_id) : base::Json(nullptr)},
      {"profile", build.profile},
      {"target", safe_or_unknown(build.target)},
  };
}

base::Json manifest_limits() {
  base::OrderedJson declared = limits_json();
  base::Json limits = base::Json::object();
  for (const auto& [key, value] : declared.items()) limits[key] = value.get<std::uint64_t>();
  return limits;
}

}  // namespace

LaunchSelection select_launches(const std::vector<LaunchFileEntry>& oldest_first) {
  LaunchSelection selection;
  std::uint64_t budget = DiagnosticsLimits::export_max_raw_bytes;
  std::uint64_t slots = DiagnosticsLimits::export_max_launches;
  for (auto it = oldest_first.rbegin(); it != oldest_first.rend() && slots > 0; ++it) {
    --slots;
    if (it->bytes > budget) {
      ++selection.skipped;
      continue;
    }
    auto content = read_launch_file(it->path);
    if (!content) {
      ++selection.skipped;
      continue;
    }
    budget -= it->bytes;
    selection.dropped_lines += content->malformed_lines;
    selection.included.push_back({it->name, launch_copy_text(*content), launch_manifest_entry(it->name, *content)});
  }
  return selection;
}

base::Json launch_manifest_entry(std::string_view file_name, const LaunchFileContent& content) {
  const auto& records = content.records;
  bool completed = false;
  std::optional<std::string> desktop_version;
  for (const auto& record : records) {
    completed = completed || has_kind(record, kCompletedKind);
    if (!desktop_version) desktop_version = json_str_field(record, "desktop_version");
  }
  std::optional<std::string> started_at, last_ts, last_kind;
  if (!records.empty()) {
    started_at = json_str_field(records.front(), "ts");
    last_ts = json_str_field(records.back(), "ts");
    last_kind = json_str_field(records.back(), "kind");
  }
  return {
      {"completed", completed},
      {"desktop_version", text_or_null(desktop_version)},
      {"dropped_lines", content.malformed_lines},
      {"file", file_name},
      {"last_kind", text_or_null(last_kind)},
      {"last_ts", text_or_null(last_ts)},
      {"launch_id", launch_id_from_file_name(file_name)},
      {"records", records.size()},
      {"started_at", text_or_null(started_at)},
  };
}

std::string launch_copy_text(const LaunchFileContent& content) {
  std::string text;
  for (const auto& record : content.records) {
    text += base::to_compact(record);
    text += '\n';
  }
  return text;
}

base::Json build_manifest(const BuildInfo& build, std::optional<std::string_view> launch_id,
                          const std::map<std::string, std::string>& hooks, const LaunchSelection& selection,
                          base::Json crash_references, std::string_view exported_at) {
  base::Json launches = base::Json::array();
  for (const auto& launch : selection.included) launches.push_back(launch.entry);
  base::Json hook_object = base::Json::object();
  for (const auto& [name, status] : hooks) hook_object[name] = status;
  base::Json components = base::Json::array();
  for (const char* component : kComponents) components.push_back(component);
  return {
      {"components", std::move(components)},
      {"crash_references", std::move(crash_references)},
      {"dropped_lines", selection.dropped_lines},
      {"exported_at", exported_at},
      {"exporter", exporter_json(build, launch_id)},
      {"format", kManifestFormat},
      {"hooks", std::move(hook_object)},
      {"launches", std::move(launches)},
      {"launches_skipped_over_budget", selection.skipped},
      {"limits", manifest_limits()},
      {"uploaded", false},
  };
}

}  // namespace diagnostics
