#pragma once
// What the shell needs of subsystems that are not part of this program yet: the share-in
// inbox and its intake, the session-end hook and the staged update at exit. Each is
// the least its callers rely on, and each is replaced by its own subsystem when it lands.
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

// One file handed in from the file manager.
struct SharedFile {
  std::string id;
  std::string name;
  std::uint64_t size = 0;
  std::string kind;
  std::filesystem::path path;
};

struct SharedFiles {
  std::vector<SharedFile> queued;
  std::vector<SharedFile> taken;
};

// The inbox of shared files; registered empty by setup.
struct ShareInbox {
  base::Lockable<SharedFiles> files;
};

// Takes the arguments that name files into the inbox. No intake exists yet: nothing is
// started and nothing is queued.
void spawn_share_in_arrive(const framework::App& app, const std::vector<std::string>& arguments,
                           const std::optional<std::string>& working_folder);

// The file association through which the file manager offers the program. Not made
// yet: no thread is started.
void start_share_in_registration(const framework::App& app);

// Hooks the end of the desktop session; true when installed. The shell's session-end
// handling does not exist yet, so nothing is hooked.
bool install_session_end_hook(const framework::App& app);

// The staged update's install at exit: nothing is staged while the updater's cycle is
// not part of the program.
void apply_staged_update(const framework::App& app);

// The answer of every command whose subsystem is not part of this program yet.
inline constexpr std::string_view kNotBuiltSuffix = " is not available in this build";

// Commands of subsystems that are not built yet; each rejects with
// "<command> is not available in this build" once its arguments have been decoded.
CommandOutcome desktop_notify(CommandCall& call);
CommandOutcome save_file(CommandCall& call);
CommandOutcome reveal_saved(CommandCall& call);
CommandOutcome files_take(CommandCall& call);
CommandOutcome files_dismiss(CommandCall& call);
CommandOutcome files_read_text(CommandCall& call);
CommandOutcome quorlets_connect_open(CommandCall& call);
CommandOutcome quorlets_connect_close(CommandCall& call);
CommandOutcome quorlets_engine_start(CommandCall& call);
CommandOutcome quorlets_engine_stop(CommandCall& call);
CommandOutcome quorlets_engine_send(CommandCall& call);
CommandOutcome check_for_update(CommandCall& call);
CommandOutcome update_status(CommandCall& call);
CommandOutcome update_apply_now(CommandCall& call);

}  // namespace shell
