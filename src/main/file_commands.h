#pragma once
// The shell's side of saving and sharing files: the dashboard's five file commands, the
// hand-in of files named by a launch, and the file association's thread.
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "main/command_call.h"

namespace shell {

// Turns a launch's arguments into shared files on "share-in-arrive" (see share_in/arrival.h).
void spawn_share_in_arrive(const framework::App& app, const std::vector<std::string>& arguments,
                           const std::optional<std::string>& working_folder);

// Starts "share-in-register", detached; a thread that can't be started is let go.
void start_share_in_registration(const framework::App& app);

CommandOutcome save_file(CommandCall& call);
CommandOutcome reveal_saved(CommandCall& call);
CommandOutcome files_take(CommandCall& call);
CommandOutcome files_dismiss(CommandCall& call);
CommandOutcome files_read_text(CommandCall& call);

}  // namespace shell
