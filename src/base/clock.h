#pragma once
// Injectable clocks. Wall time is a file time: 100 ns intervals since 1601-01-01 UTC,
// the form every time in the journal is computed from. Monotonic time measures waits.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace base {

using FileTime = std::uint64_t;
using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// File time of 1970-01-01T00:00:00Z.
inline constexpr FileTime kUnixEpochFileTime = 116444736000000000ULL;

struct Clock {
  std::function<FileTime()> wall;
  std::function<Instant()> monotonic;
  std::function<void(Duration)> sleep;
};

// The system's clocks and a real sleep.
const Clock& system_clock();

// The current wall time as a file time.
FileTime now_filetime();

// A clock that tests move by hand. `sleep` advances the monotonic time instead of
// waiting, so code that waits on it runs at once.
struct ManualClock {
  std::atomic<FileTime> wall_time{kUnixEpochFileTime};
  std::atomic<std::int64_t> monotonic_ns{1'000'000'000};

  void advance(Duration by);
  Clock clock();
};

}  // namespace base
