/*
 * Supplies the real clock as three callables and a manual one whose sleep moves its wall and
 * monotonic time together.
 */
#include "base/clock.h"

#include <thread>

namespace base {

FileTime now_filetime() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
  // Times before 1970 are clamped to the epoch, because a negative count would wrap in the
  // unsigned file time.
  if (ticks < 0) return kUnixEpochFileTime;
  return kUnixEpochFileTime + static_cast<FileTime>(ticks);
}

const Clock& system_clock() {
  static const Clock clock{
      now_filetime,
      [] { return std::chrono::steady_clock::now(); },
      [](Duration d) { std::this_thread::sleep_for(d); },
  };
  return clock;
}

void ManualClock::advance(Duration by) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
  monotonic_ns.fetch_add(ns);
  wall_time.fetch_add(static_cast<FileTime>(ns / 100));
}

// The callables hold a pointer to this object, so it must outlive the returned Clock and its
// copies.
Clock ManualClock::clock() {
  return Clock{
      [this] { return wall_time.load(); },
      [this] { return Instant(std::chrono::nanoseconds(monotonic_ns.load())); },
      [this](Duration d) { advance(d); },
  };
}

}  // namespace base
