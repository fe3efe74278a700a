/*
 * Records travel from the public entry points through record_event, which takes the writer under
 * its bounded lock, then through the rate limit and the launch caps to a single write of one line.
 * File handle, byte and record totals, rate counts and the capped mark all live in the store's
 * writer and change only while that lock is held. The process-wide journal is set once by
 * publish_store; callers then reach it through an atomic pointer without locking.
 */
#include "diagnostics/writer.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "base/files.h"
#include "diagnostics/guards.h"
#include "diagnostics/limits.h"
#include "diagnostics/record_line.h"
#include "diagnostics/writer_access.h"

namespace diagnostics {
namespace {

// Critical records may go this far beyond the ordinary caps.
constexpr std::uint64_t kCriticalReserveBytes = 65'536;
constexpr std::uint64_t kCriticalReserveRecords = 100;

constexpr std::string_view kUnsafeHookText = "other";
constexpr std::string_view kNoFile = "no_file";

std::atomic<DiagnosticsStore*> g_published{nullptr};

// Never destroyed, so records raised while the process exits still find the store.
std::shared_ptr<DiagnosticsStore>& published_holder() {
  static auto* holder = new std::shared_ptr<DiagnosticsStore>();
  return *holder;
}

// The totals grow only after the whole line is written. A write error closes the file and clears
// `available`, so apply_rate_limit turns later records away before they get here.
bool write_line(LaunchWriter& writer, std::string_view line, bool critical) {
  if (writer.file < 0) {
    writer.available = false;
    writer.unavailable_reason = std::string(kNoFile);
    return false;
  }
  int error = base::write_all(writer.file, line);
  if (error != 0) {
    writer.unavailable_reason = classify_io_error(error);
    writer.available = false;
    ::close(writer.file);
    // Read without the lock by the fault filter.
    std::atomic_ref<int>(writer.file).store(-1, std::memory_order_relaxed);
    ++writer.dropped;
    return false;
  }
  writer.bytes += line.size();
  ++writer.records;
  // A failed flush leaves the line written as far as the journal can tell.
  if (critical) ::fdatasync(writer.file);
  return true;
}

bool append_record(DiagnosticsStore& store, LaunchWriter& writer, base::FileTime ts, std::string_view kind,
                   RecordFields&& fields, bool critical) {
  // Critical records draw on the reserve by count and by bytes. If the record count hits its
  // ordinary cap first, the capped marker takes one of the 100 reserve places, leaving 99 for
  // critical records.
  std::uint64_t byte_cap = DiagnosticsLimits::max_launch_bytes + (critical ? kCriticalReserveBytes : 0);
  std::uint64_t record_cap = DiagnosticsLimits::max_launch_records + (critical ? kCriticalReserveRecords : 0);
  RecordText room;
  if (writer.bytes < byte_cap && writer.records < record_cap) {
    return write_line(writer, validate_record(writer, store.launch_id, ts, kind, std::move(fields), room), critical);
  }
  if (!writer.capped) {
    // Set before the write, so the marker is tried once even if that write fails. It goes straight
    // to write_line because the cap test above would refuse it.
    writer.capped = true;
    write_line(writer,
               validate_record(writer, store.launch_id, ts, kCappedKind,
                               {{"records", writer.records}, {"bytes", writer.bytes}}, room),
               false);
  }
  ++writer.dropped;
  return false;
}

bool apply_rate_limit(DiagnosticsStore& store, LaunchWriter& writer, base::FileTime ts, std::string_view kind,
                      RecordFields&& fields, bool critical, const std::optional<RateLimit>& rate_limit) {
  if (!writer.available) {
    ++writer.dropped;
    return false;
  }
  if (rate_limit) {
    auto it = writer.rate_counts.find(rate_limit->source);
    if (it == writer.rate_counts.end()) it = writer.rate_counts.emplace(std::string(rate_limit->source), 0).first;
    // With a limit of 3, old counts 0, 1 and 2 pass; 3 writes the rate-limited marker and drops
    // the record; 4 and up drop silently. The count stops at its maximum instead of wrapping,
    // which would let the source through again.
    std::uint32_t old = it->second;
    if (old < UINT32_MAX) it->second = old + 1;
    if (old == rate_limit->limit) {
      append_record(store, writer, ts, kRateLimitedKind, {{"source", rate_limit->source}, {"limit", rate_limit->limit}},
                    false);
    }
    // Widened to 64 bits, since adding 1 to a full 32-bit count would give 0 and pass the test.
    if (static_cast<std::uint64_t>(old) + 1 > rate_limit->limit) {
      ++writer.dropped;
      return false;
    }
  }
  return append_record(store, writer, ts, kind, std::move(fields), critical);
}

}  // namespace

bool record_event(DiagnosticsStore& store, std::string_view kind, RecordFields fields, bool critical,
                  std::optional<RateLimit> rate_limit) {
  try {
    // Taken before waiting for the lock, so the time is when the record was raised; lines from
    // several threads can therefore stand out of time order.
    base::FileTime ts = store.clock.wall();
    WriterAccess access(store);
    if (!access.acquired()) {
      // Without the lock the writer's own drop count is out of reach, so the store's atomic one is
      // used.
      store.dropped.fetch_add(1);
      return false;
    }
    return apply_rate_limit(store, access.writer(), ts, kind, std::move(fields), critical, rate_limit);
  } catch (...) {
    // Recording never fails its caller; the writer's lock and the thread's flag were
    // released on the way out.
    store.dropped.fetch_add(1);
    return false;
  }
}

void record(std::string_view kind, RecordFields fields) {
  if (DiagnosticsStore* store = g_published.load(std::memory_order_acquire)) {
    record_event(*store, kind, std::move(fields), false);
  }
}

void record_critical(std::string_view kind, RecordFields fields) {
  if (DiagnosticsStore* store = g_published.load(std::memory_order_acquire)) {
    record_event(*store, kind, std::move(fields), true);
  }
}

// Unsafe names share the one key "other", where the latest status replaces the earlier.
void set_hook_status(DiagnosticsStore& store, std::string_view name, std::string_view status) {
  auto hooks = store.hooks.lock();
  if (hooks.poisoned()) return;
  (*hooks)[std::string(is_safe_token(name) ? name : kUnsafeHookText)] =
      std::string(is_safe_token(status) ? status : kUnsafeHookText);
}

std::map<std::string, std::string> snapshot_hooks(DiagnosticsStore& store) {
  auto hooks = store.hooks.lock();
  if (hooks.poisoned()) return {};
  return *hooks;
}

bool publish_store(std::shared_ptr<DiagnosticsStore> store) {
  static std::mutex publishing;
  std::lock_guard<std::mutex> lock(publishing);
  if (!store || g_published.load() != nullptr) return false;
  // The holder must be filled before the release store: a reader that sees the pointer may then
  // copy the holder without the mutex, as it is never assigned again.
  published_holder() = std::move(store);
  g_published.store(published_holder().get(), std::memory_order_release);
  return true;
}

std::shared_ptr<DiagnosticsStore> global_store() {
  if (!g_published.load(std::memory_order_acquire)) return nullptr;
  return published_holder();
}

}  // namespace diagnostics
