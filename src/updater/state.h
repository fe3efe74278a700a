#pragma once
// The updater's state object: what is staged, what failed, and how an install was asked
// for. The exit handling reads it to install a staged update.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "base/lockable.h"
#include "framework/updater.h"

namespace updater {

// How an install was asked for.
enum class ApplyVia { tap, quit, launch };

// "tap", "quit" or "launch".
std::string_view apply_via_text(ApplyVia via);

using Digest = std::array<std::uint8_t, 32>;

// An update downloaded and staged: always with its file, digest and release record.
struct ReadyUpdate {
  std::string version;
  std::filesystem::path staged_path;
  Digest digest{};
  framework::UpdateRelease release;
};

// The last version whose cycle failed, and when it may be tried again.
struct FailedVersion {
  std::string version;
  base::FileTime retry_at = 0;
  std::uint32_t count = 0;
  std::string code;  // of its last failure
};

enum class UpdatePhase { idle, checking, downloading, ready, failed };

// "idle", "checking", "downloading", "ready" or "failed".
std::string_view phase_text(UpdatePhase phase);

struct UpdateState {
  std::optional<ReadyUpdate> ready;
  std::optional<FailedVersion> failed;
  UpdatePhase phase = UpdatePhase::idle;
  std::optional<std::string> error_code;
  // While set, an update cycle does not replace the ready update.
  std::optional<ApplyVia> applying;
  // An update cycle is under way; a second check waits for it to end.
  bool cycle_running = false;
  // The release the last cycle looked at, while it downloads or after it failed.
  std::optional<std::string> offered_version;
  std::optional<std::string> offered_notes;
};

// The registered state; start-up registers it in its initial state.
struct Updates {
  base::Lockable<UpdateState> state;
};

// The update state as the dashboard sees it: {phase, version, notes, error}, null where
// absent; also the payload of update://state.
base::OrderedJson update_snapshot(const UpdateState& state);

// Claims the ready update for an install by `via`: when one is ready and none is being
// applied, sets `applying` and returns the ready version; otherwise changes nothing.
std::optional<std::string> begin_apply(UpdateState& state, ApplyVia via);

}  // namespace updater
