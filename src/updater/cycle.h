#pragma once
// The update cycle: one check of the endpoint, and when it offers a newer version, the
// download, the signature check and the stash. It never installs; the exit does that.
//
// Threads: run_update_cycle runs on the blocking pool, outside the state's lock except
// for the brief updates of the state; start_update_check may be called from any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"
#include "framework/app.h"
#include "updater/launch_check.h"
#include "updater/release.h"
#include "updater/state.h"

namespace updater {

// The largest installer downloaded when the release record announces no size.
inline constexpr std::uint64_t kMaxInstallerBytes = 512ull * 1024 * 1024;
// The longest release record read from the endpoint.
inline constexpr std::size_t kMaxReleaseRecordBytes = 64 * 1024;

struct CycleTimings {
  std::chrono::milliseconds check_timeout{30000};
  std::chrono::milliseconds download_timeout{15 * 60 * 1000};
  // A version that failed is tried again only after this wait, doubled for every
  // further failure of the same version, up to the longest.
  std::chrono::seconds first_backoff{60};
  std::chrono::seconds longest_backoff{6 * 60 * 60};
};

struct UpdateCycleSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string current_version;
  UpdateTarget target = this_update_target();
  // Plain http to the loopback interface; only test builds allow it.
  bool allow_loopback_http = false;
  std::optional<std::filesystem::path> stash;   // updates_dir
  std::optional<std::filesystem::path> marker;  // update_marker_path
  std::uint64_t max_installer_bytes = kMaxInstallerBytes;
  CycleTimings timings;
  base::Clock clock = base::system_clock();
  // Each change of the state, as its snapshot (update://state to the dashboard).
  std::function<void(const base::OrderedJson&)> publish;
  RecordUpdate record;
};

// The wait before a version that failed `count` times may be tried again.
std::chrono::seconds backoff_after(std::uint32_t count, const CycleTimings& timings);

// Claims the cycle: false when one is under way. Otherwise marks it running in phase
// "checking" and publishes the change.
bool claim_update_cycle(Updates& updates, const UpdateCycleSettings& settings);

// Runs one claimed cycle to its end (phase ready, idle or failed) and releases it.
void run_update_cycle(Updates& updates, const UpdateCycleSettings& settings, const std::string& token);

// Refuses a token that an HTTP header can't carry as it is (control characters, spaces,
// non-ASCII bytes).
base::Result<void> check_update_token(std::string_view token);

// What a test changes of the application's cycle settings (its service, timings and
// clock); registered by tests only, the product runs with the settings as they are.
struct UpdateCycleOptions {
  std::function<void(UpdateCycleSettings&)> adjust;
};

// The cycle's settings for the application: its updater configuration, version, places,
// the journal and update://state to the window "main".
UpdateCycleSettings update_cycle_settings(const framework::App& app);

// check_for_update: starts a cycle on the blocking pool unless one is under way.
base::Result<void> start_update_check(const framework::App& app, const std::string& token);

}  // namespace updater
