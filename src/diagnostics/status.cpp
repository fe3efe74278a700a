/*
 * Gathers the journal's state into one value and turns that into JSON. The writer's fields are
 * copied under its lock, the folder is listed and the hooks are read after the lock is released,
 * and the rest comes from the store's own fields. The parts are read one after another, so the
 * file totals may include records written after the record count was copied.
 */
#include "diagnostics/status.h"

#include "diagnostics/launch_files.h"
#include "diagnostics/limits.h"
#include "diagnostics/time_forms.h"
#include "diagnostics/verdict.h"
#include "diagnostics/writer.h"
#include "diagnostics/writer_access.h"

namespace diagnostics {
namespace {
constexpr std::string_view kWriterBusy = "writer_busy";
}  // namespace

DiagnosticsStatus diagnostics_status_snapshot(DiagnosticsStore& store) {
  DiagnosticsStatus status;
  bool busy = true;
  std::uint64_t writer_dropped = 0;
  {
    WriterAccess access(store);
    if (access.acquired()) {
      const LaunchWriter& writer = access.writer();
      busy = false;
      status.available = writer.available;
      status.unavailable_reason = writer.unavailable_reason;
      status.records = writer.records;
      writer_dropped = writer.dropped;
      status.capped = writer.capped;
    }
  }
  // The writer's fields keep their starting values here, and this reason tells a reader not to
  // take them for the journal's state.
  if (busy) status.unavailable_reason = std::string(kWriterBusy);
  // Two counters make up the total: with 2 in the store and 3 in the writer it is 5, but 2 while
  // the writer is busy.
  status.dropped = store.dropped.load() + writer_dropped;

  if (store.dir) {
    status.dir = store.dir->string();
    for (const auto& entry : list_launch_files(*store.dir / kLaunchesFolder)) {
      ++status.launch_files;
      status.total_bytes += entry.bytes;
    }
  }
  status.launch_file = store.launch_file;
  status.launch_id = store.launch_id;
  status.started_at = format_timestamp(store.started_at);
  status.desktop_version = store.build.desktop_version;
  status.build_git_sha = store.build.build_git_sha;
  status.prior = store.prior;
  status.hooks = snapshot_hooks(store);  // after the writer lock is let go
  return status;
}

// Keys come out in the order they are set here, and a missing text becomes null instead of
// dropping its key.
base::OrderedJson status_json(const DiagnosticsStatus& status) {
  auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? base::OrderedJson(*text) : base::OrderedJson(nullptr);
  };
  base::OrderedJson hooks = base::OrderedJson::object();
  for (const auto& [name, value] : status.hooks) hooks[name] = value;
  base::OrderedJson out = base::OrderedJson::object();
  out["available"] = status.available;
  out["unavailable_reason"] = text_or_null(status.unavailable_reason);
  out["dir"] = text_or_null(status.dir);
  out["launch_file"] = status.launch_file;
  out["launch_id"] = status.launch_id;
  out["started_at"] = status.started_at;
  out["desktop_version"] = status.desktop_version;
  out["build_git_sha"] = status.build_git_sha;
  out["records"] = status.records;
  out["dropped"] = status.dropped;
  out["capped"] = status.capped;
  out["prior"] = prior_status_json(status.prior);
  out["hooks"] = std::move(hooks);
  out["launch_files"] = status.launch_files;
  out["total_bytes"] = status.total_bytes;
  out["limits"] = limits_json();
  return out;
}

}  // namespace diagnostics
