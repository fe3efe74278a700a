#pragma once
// The safe restart: the runtime restarts itself, and only after it has said that its
// active sessions survive a restart.
#include "base/result.h"
#include "zyt/options.h"
#include "zyt/state.h"

namespace zyt {

inline constexpr std::string_view kRestartStatusRoute = "/api/self/restart-status";
inline constexpr std::string_view kRestartRoute = "/api/self/restart";

// Asks for the restart; the slot runner's origin (Adopted when none) once the runtime
// accepted it, else the user-facing reason. Records runner.restart_requested either way.
base::Result<RunnerOrigin> request_safe_restart(Zyt& zyt, const Options& options = {});

}  // namespace zyt
