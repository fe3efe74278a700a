#pragma once
// What the shell knows about the local runtime: one slot behind one lock, filled when a
// runtime is adopted or started and emptied when a later check forgets it or on release.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/lockable.h"
#include "base/result.h"
#include "port/process.h"

namespace zyt {

// Who owns the runtime: the shell started the shipped runtime (Spawned), or it answered
// already or the shell started the installed supervisor and let go (Adopted).
enum class RunnerOrigin { Spawned, Adopted };

// "Spawned" or "Adopted", as event payloads and command answers carry it.
std::string_view origin_text(RunnerOrigin origin);

// How the shell came to know the runtime.
enum class Ownership { Adopted, DesktopStartedDetached, DesktopOwned };

// "adopted", "desktop_started_detached" or "desktop_owned", as records carry it.
std::string_view ownership_text(Ownership ownership);

// The word records carry where no runner is known.
inline constexpr std::string_view kUnknownOwnership = "unknown";

struct Runner {
  std::optional<port::Child> child;  // only for an owned runtime
  std::optional<std::uint32_t> pid;  // none for an adopted runtime
  Ownership ownership = Ownership::Adopted;
  std::uint32_t monitor_ticks = 0;
  RunnerOrigin origin = RunnerOrigin::Adopted;
  bool exit_recorded = false;
  std::optional<bool> last_health;
  // Tells runners apart, so a health result probed for one is never stored on the next.
  std::uint64_t serial = 0;
};

// A fresh runner for the slot, with a serial of its own.
Runner make_runner(Ownership ownership, std::optional<std::uint32_t> pid,
                   std::optional<port::Child> child);

// The start of a runtime under way, from the slot check through the wait for health. A
// call that finds one running waits for its outcome instead of starting (and rotating the
// log of) a second runtime.
struct StartInProgress {
  std::mutex mutex;
  std::condition_variable ended;
  bool running = false;
  std::uint64_t finished = 0;  // starts that have ended
  std::optional<base::Result<RunnerOrigin>> last_outcome;
};

// The process-wide state: empty at start.
struct Zyt {
  base::Lockable<std::optional<Runner>> slot;
  StartInProgress start;
};

// Where the runtime shipped with the program lies.
struct Paths {
  std::filesystem::path interpreter;  // the shipped interpreter
  std::filesystem::path source_dir;   // the runtime's sources; its "src" is PYTHONPATH
};

}  // namespace zyt
