#pragma once
// The supervisor: makes sure a local runtime answers on the loopback endpoint. It adopts
// one that answers already, else starts the installed supervisor found on PATH (detached,
// its output in a rotated log) or the shipped runtime as a child the shell owns, and
// waits for it to answer.
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "zyt/options.h"
#include "zyt/state.h"

namespace zyt {

// Outcome words of the supervisor log's preparation, as runner.started_detached carries.
inline constexpr std::string_view kLogNoHome = "no_home";
inline constexpr std::string_view kLogNoDir = "no_dir";
inline constexpr std::string_view kLogFresh = "fresh";
inline constexpr std::string_view kLogEmpty = "empty";
inline constexpr std::string_view kLogRotated = "rotated";
inline constexpr std::string_view kLogRotateFailed = "rotate_failed_truncated";
inline constexpr std::string_view kLogCreateFailed = "create_failed";

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";
inline constexpr std::string_view kBusyNotResponding =
    "zyt is still running but not responding; leaving active sessions alone";

// True when it gave up at the deadline, false as soon as a probe succeeded.
bool wait_until_healthy(const Options& options);

// Adopts or starts the runtime and fills the slot; blocks up to the health wait and a
// probe. `python` and `source_dir` are the shipped runtime's (from Paths).
base::Result<RunnerOrigin> supervise_runner(Zyt& zyt, const std::filesystem::path& python,
                                            const std::filesystem::path& source_dir,
                                            const Options& options = {});

}  // namespace zyt
