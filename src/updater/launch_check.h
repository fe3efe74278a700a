#pragma once
// The launch-time update check: at every launch the stash folder of the previous run is
// removed, and the update-ready marker, when there is one, is removed and compared with
// the running version. At most one record says whether the staged update arrived.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "framework/app.h"

namespace updater {

// Where the check's records go (the journal's ordinary front door in the product).
using RecordUpdate = std::function<void(std::string_view kind, base::Json fields)>;

struct LaunchCheckPlaces {
  std::optional<std::filesystem::path> stash;   // updates_dir
  std::optional<std::filesystem::path> marker;  // update_marker_path
};

// True when the marker's version names the running one: not empty and, with every
// leading "v" stripped from both, the same text.
bool marker_matches(std::string_view marker_version, std::string_view running_version);

// Removes the stash folder, then reads, removes and judges the marker, writing
// `update.marker`, `update.confirmed`, `update.applied_on` or `update.not_applied`.
// Never fails: unresolved places skip their step, file-system errors are dropped.
void run_launch_update_check(const LaunchCheckPlaces& places, std::string_view running_version,
                             const RecordUpdate& record);

// The same for the application: its places, its version, the journal.
void run_launch_update_check(const framework::App& app);

}  // namespace updater
