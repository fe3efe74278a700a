/*
 * Picks the launch files for a bundle and builds the manifest that describes them. select_launches
 * plans against a byte budget, reads and deflates the planned files on threads, and plans again
 * when a read fails; each included launch carries its copy and its manifest entry together.
 * build_manifest then joins those entries with build data, hook states, limits and crash
 * references. The threads share one vector of results, but each writes just the slot of its own
 * file, and the next plan waits until they are joined.
 */
#include "diagnostics/export_manifest.h"

#include "base/thread.h"
#include "diagnostics/guards.h"
#include "diagnostics/limits.h"

namespace diagnostics {
namespace {

constexpr std::string_view kCompletedKind = "shutdown.completed";
constexpr std::string_view kUnknown = "unknown";
constexpr int kManifestFormat = 1;
constexpr std::string_view kReaderThreadName = "diagnostics-export-read";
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

// A missing launch id becomes null, while one that fails the token check becomes "unknown", so the
// two cases stay apart. The profile is copied as it is.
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

// One considered launch file once its read was tried.
struct PreparedLaunch {
  bool tried = false;
  std::optional<IncludedLaunch> launch;  // none when it could not be read
  std::uint64_t malformed_lines = 0;
};

// Runs as a thread body, and an exception that left it would end the process. tried is set before
// anything can fail; without it, a file whose read fails would be planned and read again without
// end.
void prepare(const LaunchFileEntry& file, PreparedLaunch& out) noexcept {
  out.tried = true;
  try {
    auto copy = read_launch_copy(file.path);
    if (!copy) return;
    out.malformed_lines = copy->summary.malformed_lines;
    out.launch = IncludedLaunch{file.name, deflate_entry(copy->text), launch_manifest_entry(file.name, copy->summary)};
  } catch (...) {
    out.launch.reset();  // out of memory: left out like an unreadable file
  }
}

enum class Decision { over_budget, unreadable, included };

// Walks the considered files, newest first, with the byte budget: a file is included
// while its listed size fits what is left, and an included file that could not be read is
// left out without using budget. `to_read` gets the included files not read yet, which
// the plan takes to be readable.
std::vector<Decision> plan_selection(const std::vector<const LaunchFileEntry*>& considered,
                                     const std::vector<PreparedLaunch>& prepared, std::vector<std::size_t>* to_read) {
  std::vector<Decision> plan;
  std::uint64_t budget = DiagnosticsLimits::export_max_raw_bytes;
  for (std::size_t i = 0; i < considered.size(); ++i) {
    // The size is compared before it is subtracted, so the unsigned budget can't wrap. A file that
    // is too big doesn't end the walk: with 3 MiB left, a 4 MiB file is passed over and an older 2
    // MiB file is still taken, leaving 1 MiB.
    if (considered[i]->bytes > budget) {
      plan.push_back(Decision::over_budget);
    } else if (prepared[i].tried && !prepared[i].launch) {
      plan.push_back(Decision::unreadable);
    } else {
      plan.push_back(Decision::included);
      budget -= considered[i]->bytes;
      if (!prepared[i].tried && to_read) to_read->push_back(i);
    }
  }
  return plan;
}

// The threads hold references into both vectors, so neither may be resized before the joins. The
// indexes are distinct, which gives each reader a slot of its own without a lock.
void prepare_in_parallel(const std::vector<const LaunchFileEntry*>& considered, const std::vector<std::size_t>& indexes,
                         std::vector<PreparedLaunch>& prepared) {
  std::vector<base::Thread> readers;
  for (std::size_t index : indexes) {
    bool started = false;
    const LaunchFileEntry& file = *considered[index];
    PreparedLaunch& out = prepared[index];
    readers.push_back(base::spawn_thread(std::string(kReaderThreadName), [&file, &out] { prepare(file, out); }, 0, &started));
    // When no thread could be started, the file is read on the calling thread; otherwise its slot
    // would stay untried and select_launches would plan it again.
    if (!started) prepare(file, out);
  }
  for (auto& reader : readers) {
    if (reader.joinable()) reader.join();
  }
}

}  // namespace

LaunchSelection select_launches(const std::vector<LaunchFileEntry>& oldest_first) {
  std::vector<const LaunchFileEntry*> considered;
  for (auto it = oldest_first.rbegin(); it != oldest_first.rend(); ++it) {
    if (considered.size() == DiagnosticsLimits::export_max_launches) break;
    considered.push_back(&*it);
  }
  // Reads run in parallel, so the plan assumes every file can be read. A file that turns
  // out unreadable gives its budget back, and a later file may then fit: plan again and
  // read what the new plan adds, until nothing is added.
  std::vector<PreparedLaunch> prepared(considered.size());
  // Each reading round marks at least one more file as tried, so the loop ends. With an 8 MiB
  // budget and files of 5, 6 and 3 MiB, newest first, the first plan takes 5 and 3. If the 5 can't
  // be read, the next plan takes the 6, and the 3, though already read, no longer fits the 2 left.
  for (;;) {
    std::vector<std::size_t> to_read;
    plan_selection(considered, prepared, &to_read);
    if (to_read.empty()) break;
    prepare_in_parallel(considered, to_read, prepared);
  }
  LaunchSelection selection;
  std::vector<Decision> plan = plan_selection(considered, prepared, nullptr);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (plan[i] != Decision::included) {
      ++selection.skipped;
      continue;
    }
    // The loop above ended with nothing left to read, so an included file has its launch set and
    // can be dereferenced without a check.
    selection.dropped_lines += prepared[i].malformed_lines;
    selection.included.push_back(std::move(*prepared[i].launch));
  }
  return selection;
}

// A completion record counts wherever it stands, and the version comes from the first record that
// has one. The times and the last kind are taken strictly from the first and last records, with no
// search in their neighbours; with no records they are null.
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

base::Json launch_manifest_entry(std::string_view file_name, const LaunchSummary& summary) {
  return {
      {"completed", summary.completed},
      {"desktop_version", text_or_null(summary.desktop_version)},
      {"dropped_lines", summary.malformed_lines},
      {"file", file_name},
      {"last_kind", text_or_null(summary.last_kind)},
      {"last_ts", text_or_null(summary.last_ts)},
      {"launch_id", launch_id_from_file_name(file_name)},
      {"records", summary.records},
      {"started_at", text_or_null(summary.started_at)},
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

// Launch entries are copied, not moved, so the selection still holds them and the deflated copies
// afterwards. The skipped count put in the manifest includes unreadable files as well as those
// over the budget.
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
