/*
 * Turns the runner enums into the words that events and records carry, and makes runners whose
 * origin follows from their ownership.
 */
#include "zyt/state.h"

#include <atomic>

namespace zyt {

std::string_view origin_text(RunnerOrigin origin) {
  return origin == RunnerOrigin::Spawned ? "Spawned" : "Adopted";
}

std::string_view ownership_text(Ownership ownership) {
  switch (ownership) {
    case Ownership::Adopted:
      return "adopted";
    case Ownership::DesktopStartedDetached:
      return "desktop_started_detached";
    case Ownership::DesktopOwned:
      return "desktop_owned";
  }
  return kUnknownOwnership;
}

Runner make_runner(Ownership ownership, std::optional<std::uint32_t> pid,
                   std::optional<port::Child> child) {
  // Atomic, so concurrent calls get different serials; they start at 1, apart from the 0 of a
  // default Runner.
  static std::atomic<std::uint64_t> next_serial{1};
  Runner runner;
  runner.child = std::move(child);
  runner.pid = pid;
  runner.ownership = ownership;
  runner.origin = ownership == Ownership::DesktopOwned ? RunnerOrigin::Spawned : RunnerOrigin::Adopted;
  runner.serial = next_serial.fetch_add(1);
  return runner;
}

}  // namespace zyt
