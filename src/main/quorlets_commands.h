#pragma once
// The dashboard's commands for the service windows, and the service windows' state as the
// product sets it up (the deployment's web host).
#include <memory>

#include "main/command_call.h"
#include "quorlets/service_windows.h"

namespace shell {

// The service windows' state on this build's web host.
std::shared_ptr<quorlets::ServiceWindows> product_service_windows();

// Each answers null once its window work is done, or the service windows' failure text.
CommandOutcome quorlets_connect_open(CommandCall& call);
CommandOutcome quorlets_connect_close(CommandCall& call);
CommandOutcome quorlets_engine_start(CommandCall& call);
CommandOutcome quorlets_engine_stop(CommandCall& call);
CommandOutcome quorlets_engine_send(CommandCall& call);

}  // namespace shell
