#pragma once
// Opening the journal, once per process and before any window exists: choose the folder,
// give the launch its id and file, record the launch and the verdict on the previous one,
// start the retention sweep and publish the store the front doors write to.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "diagnostics/build_info.h"
#include "diagnostics/store.h"

namespace diagnostics {

// The recognised diagnostics flags among the arguments, and how many arguments follow
// the program path.
struct LaunchFlags {
  std::vector<std::string> flags;  // "diagnostics_export", "diagnostics_selftest", in that order
  std::uint64_t arg_count = 0;
};

// Opens the process's journal and publishes it; later calls wait for the first and
// return. `arguments` start with the program path. Never fails.
void start_diagnostics(const std::vector<std::string>& arguments, const base::Env& env = base::process_env());

// ORVANTIDE_DIAGNOSTICS_DIR as it is when not empty, else LOCALAPPDATA or the local
// application-data folder joined with the application identifier and "diagnostics".
std::optional<std::filesystem::path> diagnostics_dir(const base::Env& env = base::process_env());

// USERPROFILE when set and not empty, else HOME likewise; none otherwise.
std::optional<std::filesystem::path> user_profile_dir(const base::Env& env = base::process_env());

// The flags of the arguments after the program path (exact matches only).
LaunchFlags recognised_flags(const std::vector<std::string>& arguments);

// Builds a store for a new launch in `data_folder` (none: no folder) and writes its
// first three records: launch.start, prior.launch or prior.none, prior.crash_references.
// Never fails: a failure is kept as the writer's unavailable reason.
std::shared_ptr<DiagnosticsStore> open_launch(const std::optional<std::filesystem::path>& data_folder,
                                              BuildInfo build, const LaunchFlags& flags,
                                              const base::Clock& clock = base::system_clock(),
                                              const base::Env& env = base::process_env());

}  // namespace diagnostics
