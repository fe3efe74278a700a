#include "main/stand_ins.h"

#include "main/command_call.h"

namespace shell {
namespace {

CommandOutcome not_built(const CommandCall& call) { return base::fail(call.command + std::string(kNotBuiltSuffix)); }

}  // namespace

void spawn_share_in_arrive(const framework::App&, const std::vector<std::string>&, const std::optional<std::string>&) {}

void start_share_in_registration(const framework::App&) {}

bool install_session_end_hook(const framework::App&) { return false; }

void apply_staged_update(const framework::App&) {}

CommandOutcome desktop_notify(CommandCall& call) { return not_built(call); }
CommandOutcome save_file(CommandCall& call) { return not_built(call); }
CommandOutcome reveal_saved(CommandCall& call) { return not_built(call); }
CommandOutcome files_take(CommandCall& call) { return not_built(call); }
CommandOutcome files_dismiss(CommandCall& call) { return not_built(call); }
CommandOutcome files_read_text(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_connect_open(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_connect_close(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_engine_start(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_engine_stop(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_engine_send(CommandCall& call) { return not_built(call); }
CommandOutcome check_for_update(CommandCall& call) { return not_built(call); }
CommandOutcome update_status(CommandCall& call) { return not_built(call); }
CommandOutcome update_apply_now(CommandCall& call) { return not_built(call); }

}  // namespace shell
