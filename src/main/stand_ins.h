#pragma once
// What the shell needs of subsystems that are not part of this program yet: the Quorlets
// service windows' commands. Each is the least its callers rely on, and each is replaced
// by its own subsystem when it lands.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/lockable.h"
#include "main/command_call.h"
#include "base/result.h"
#include "framework/app.h"

namespace shell {




// The answer of every command whose subsystem is not part of this program yet.
inline constexpr std::string_view kNotBuiltSuffix = " is not available in this build";

// Commands of subsystems that are not built yet; each rejects with
// "<command> is not available in this build" once its arguments have been decoded.
CommandOutcome quorlets_connect_open(CommandCall& call);
CommandOutcome quorlets_connect_close(CommandCall& call);
CommandOutcome quorlets_engine_start(CommandCall& call);
CommandOutcome quorlets_engine_stop(CommandCall& call);
CommandOutcome quorlets_engine_send(CommandCall& call);

}  // namespace shell
