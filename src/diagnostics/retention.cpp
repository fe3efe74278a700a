#include "diagnostics/retention.h"

#include "diagnostics/launch_files.h"
#include "diagnostics/limits.h"
#include "diagnostics/verdict.h"
#include "diagnostics/writer.h"
#include "base/thread.h"

namespace diagnostics {
namespace {

constexpr base::FileTime kTicksPerDay = 864'000'000'000ULL;
constexpr base::FileTime kMaxAge = DiagnosticsLimits::max_age_days * kTicksPerDay;
constexpr std::size_t kRetentionStack = 2 * 1024 * 1024;

// A launch that handed over writes only its first records and instance.checking, each
// line shorter than 4096 bytes; a bigger file is not read to find out.
constexpr std::uint64_t kMaxHandOverFileBytes = 64 * 1024;

struct SweepCounts {
  std::uint64_t deleted_files = 0;
  std::uint64_t deleted_bytes = 0;
  std::uint64_t failed_deletes = 0;
};

// False when the file stays because a running launch holds it.
bool delete_counted(const LaunchFileEntry& entry, const DeleteFile& delete_file, SweepCounts& counts) {
  switch (delete_file(entry.path)) {
    case base::RemoveOutcome::removed:
      ++counts.deleted_files;
      counts.deleted_bytes += entry.bytes;
      return true;
    case base::RemoveOutcome::failed:
      ++counts.failed_deletes;
      return true;
    case base::RemoveOutcome::in_use:
      return false;
  }
  return true;
}

bool handed_over(const LaunchFileEntry& entry) {
  if (entry.bytes > kMaxHandOverFileBytes) return false;
  auto ended = ended_at_instance_check(entry.path);
  return ended && *ended;
}

// The order of the count and size pass: the launches that handed over, oldest first, then
// the others, oldest first.
std::vector<std::size_t> deletion_order(const std::vector<LaunchFileEntry>& kept) {
  std::vector<std::size_t> order;
  std::vector<std::size_t> others;
  for (std::size_t i = 0; i < kept.size(); ++i) (handed_over(kept[i]) ? order : others).push_back(i);
  order.insert(order.end(), others.begin(), others.end());
  return order;
}

}  // namespace

base::RemoveOutcome delete_launch_file(const std::filesystem::path& path) { return base::remove_unless_locked(path); }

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
    if (young || is_current(entry) || !delete_counted(entry, delete_file, counts)) {
      total += entry.bytes;
      kept.push_back(std::move(entry));
    }
  }

  // The current file and those of running launches stay wherever they sort, and they
  // count toward the 40 that are left.
  auto over_limits = [&](std::size_t left) {
    return left > DiagnosticsLimits::max_launch_files || total > DiagnosticsLimits::max_total_bytes;
  };
  std::size_t left = kept.size();
  std::vector<bool> gone(kept.size(), false);
  if (over_limits(left)) {
    for (std::size_t index : deletion_order(kept)) {
      if (!over_limits(left)) break;
      const auto& entry = kept[index];
      if (is_current(entry)) continue;
      std::uint64_t bytes = entry.bytes;
      if (!delete_counted(entry, delete_file, counts)) continue;
      // A failed delete still counts as gone, so the sweep does not delete more to make up.
      total -= std::min(total, bytes);
      gone[index] = true;
      --left;
    }
  }
  if (counts.deleted_files == 0 && counts.failed_deletes == 0) return;

  std::uint64_t kept_bytes = 0;
  for (std::size_t k = 0; k < kept.size(); ++k) kept_bytes += gone[k] ? 0 : kept[k].bytes;
  record_event(store, "diagnostics.retention",
               {{"deleted_files", counts.deleted_files},
                {"deleted_bytes", counts.deleted_bytes},
                {"failed_deletes", counts.failed_deletes},
                {"kept_files", left},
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
