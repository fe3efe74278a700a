#include "diagnostics/retention.h"

#include <unistd.h>

#include "diagnostics/launch_files.h"
#include "diagnostics/limits.h"
#include "diagnostics/writer.h"
#include "base/thread.h"

namespace diagnostics {
namespace {

constexpr base::FileTime kTicksPerDay = 864'000'000'000ULL;
constexpr base::FileTime kMaxAge = DiagnosticsLimits::max_age_days * kTicksPerDay;
constexpr std::size_t kRetentionStack = 2 * 1024 * 1024;

struct SweepCounts {
  std::uint64_t deleted_files = 0;
  std::uint64_t deleted_bytes = 0;
  std::uint64_t failed_deletes = 0;
};

void delete_counted(const LaunchFileEntry& entry, const DeleteFile& delete_file, SweepCounts& counts) {
  if (delete_file(entry.path)) {
    ++counts.deleted_files;
    counts.deleted_bytes += entry.bytes;
  } else {
    ++counts.failed_deletes;
  }
}

}  // namespace

bool delete_launch_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

void retention_sweep(DiagnosticsStore& store, const DeleteFile& delete_file) {
  if (!store.dir) return;
  auto entries = list_launch_files(*store.dir / kLaunchesFolder);
  base::FileTime now = store.clock.wall();
  auto is_current = [&](const LaunchFileEntry& entry) { return entry.name == store.launch_file; };

  SweepCounts counts;
  std::vector<LaunchFileEntry> kept;
  std::uint64_t total = 0;
  for (auto& entry : entries) {
    bool young = entry.modified > now || now - entry.modified <= kMaxAge;
    if (young || is_current(entry)) {
      total += entry.bytes;
      kept.push_back(std::move(entry));
    } else {
      delete_counted(entry, delete_file, counts);
    }
  }

  // The current file stays wherever it sorts, and it counts toward the 40 it leaves.
  std::size_t n = kept.size();
  std::size_t i = 0;
  std::uint64_t current_kept = 0;
  std::uint64_t current_bytes = 0;
  while (i < n && !(current_kept + (n - i) <= DiagnosticsLimits::max_launch_files &&
                    total <= DiagnosticsLimits::max_total_bytes)) {
    const auto& entry = kept[i++];
    if (is_current(entry)) {
      ++current_kept;
      current_bytes += entry.bytes;
      continue;
    }
    total -= std::min(total, entry.bytes);
    delete_counted(entry, delete_file, counts);
  }
  if (counts.deleted_files == 0 && counts.failed_deletes == 0) return;

  std::uint64_t kept_bytes = current_bytes;
  for (std::size_t k = i; k < n; ++k) kept_bytes += kept[k].bytes;
  record_event(store, "diagnostics.retention",
               {{"deleted_files", counts.deleted_files},
                {"deleted_bytes", counts.deleted_bytes},
                {"failed_deletes", counts.failed_deletes},
                {"kept_files", current_kept + (n - i)},
                {"kept_bytes", kept_bytes}},
               false);
}

bool start_retention_thread(std::shared_ptr<DiagnosticsStore> store) {
  bool started = false;
  base::spawn_thread(
      "diagnostics-retention", [store = std::move(store)] { retention_sweep(*store); }, kRetentionStack, &started)
      .detach();
  return started;
}

}  // namespace diagnostics
