#pragma once
// The journal store: one per process (plus the self-test's throw-away stores), shared by
// every holder, with the writer state of the open launch file behind a lock that is only
// ever tried, so recording never stalls its caller.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/lockable.h"
#include "diagnostics/build_info.h"
#include "diagnostics/prior_launch.h"
#include "diagnostics/time_forms.h"

namespace diagnostics {

// A per-source limit on the records one launch file accepts.
struct RateLimit {
  std::string_view source;  // lives for the whole process
  std::uint32_t limit = 0;
};

// What the line writer keeps from one record to the next, so that what repeats is not made
// or checked again.
struct LineMemo {
  RecordTimeMemo time;          // the last record time's text up to its seconds
  std::string token_launch_id;  // the launch id last found to be a safe token
};

// The state of the open launch file, read and changed only under the writer lock.
struct LaunchWriter {
  int file = -1;  // opened for appending; -1 when none
  bool available = false;
  std::optional<std::string> unavailable_reason;  // "no_data_dir", "no_file" or an io code
  std::uint64_t seq = 0;                          // last sequence number handed out
  std::uint64_t bytes = 0;                        // written in this launch, line feeds included
  std::uint64_t records = 0;                      // lines written, markers included
  std::uint64_t dropped = 0;                      // dropped under the lock
  bool capped = false;                            // the capped marker has been attempted
  std::map<std::string, std::uint32_t, std::less<>> rate_counts;
  std::string marker_line;  // the last rejection marker's line, kept so that its room is not asked for each time
  LineMemo memo;
};

// A one-byte lock that is only ever tried.
class WriterLock {
 public:
  bool try_lock() {
    bool expected = false;
    return held_.compare_exchange_strong(expected, true, std::memory_order_acquire);
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

struct DiagnosticsStore {
  DiagnosticsStore() = default;
  DiagnosticsStore(const DiagnosticsStore&) = delete;
  DiagnosticsStore& operator=(const DiagnosticsStore&) = delete;
  ~DiagnosticsStore();  // closes the launch file

  std::string launch_id;    // UUID v4, lower-case hyphenated
  std::string launch_file;  // file name inside "launches"
  BuildInfo build;
  std::optional<std::filesystem::path> dir;           // the diagnostics folder
  std::optional<std::filesystem::path> user_profile;  // for redact_path
  std::optional<PriorLaunch> prior;
  base::FileTime started_at = 0;
  base::Instant opened{};
  // Where the writer takes its times and its waits from; tests give a manual clock.
  base::Clock clock = base::system_clock();

  // A descriptor of the launch file that holds its shared flock for as long as the store
  // lives, so that no other launch's retention sweep deletes the file of a running launch;
  // -1 when there is none.
  int launch_file_lock = -1;

  WriterLock writer_lock;
  LaunchWriter writer;  // only under writer_lock
  std::atomic<std::uint64_t> dropped{0};  // dropped without the writer lock

  base::Lockable<std::map<std::string, std::string>> hooks;  // hook name to status
};

}  // namespace diagnostics
