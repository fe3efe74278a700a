#include "main/stand_ins.h"

#include "main/command_call.h"

namespace shell {
namespace {

CommandOutcome not_built(const CommandCall& call) { return base::fail(call.command + std::string(kNotBuiltSuffix)); }

}  // namespace


CommandOutcome quorlets_connect_open(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_connect_close(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_engine_start(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_engine_stop(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_engine_send(CommandCall& call) { return not_built(call); }

}  // namespace shell
