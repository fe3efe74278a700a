#pragma once
// What the journal is doing now: the writer's state and counts, the previous launch, the
// hook statuses, the launch files on disk and the fixed limits. Reads, changes nothing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/json.h"
#include "diagnostics/prior_launch.h"
#include "diagnostics/store.h"

namespace diagnostics {

struct DiagnosticsStatus {
  bool available = false;
  std::optional<std::string> unavailable_reason;  // "writer_busy" or the writer's code
  std::optional<std::string> dir;                 // full path, not redacted
  std::string launch_file;
  std::string launch_id;
  std::string started_at;  // record time form
  std::string desktop_version;
  std::string build_git_sha;
  std::uint64_t records = 0;
  std::uint64_t dropped = 0;
  bool capped = false;
  std::optional<PriorLaunch> prior;
  std::map<std::string, std::string> hooks;
  std::uint64_t launch_files = 0;
  std::uint64_t total_bytes = 0;
};

// The snapshot; waits at most 250 ms for the writer and answers "writer_busy" at once on
// a thread that is already inside the writer. Never fails.
DiagnosticsStatus diagnostics_status_snapshot(DiagnosticsStore& store);

// The status reply: its fields in declared order, then the limits.
base::OrderedJson status_json(const DiagnosticsStatus& status);

}  // namespace diagnostics
