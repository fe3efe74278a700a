/*
 * Gives the dashboard a view of the updater's state and a way to set off a ready update. Both
 * commands check the window label, look up the shared Updates state and read it only under its
 * lock. update_apply_now merely leaves a claim there, which the exit finds later.
 */
#include "updater/commands.h"

#include "framework/state.h"
#include "updater/state.h"

namespace updater {
namespace {

constexpr std::string_view kMainWindow = "main";
constexpr std::string_view kNotMainWindow = "updates are only available to the main window";
constexpr std::string_view kNotRunning = "the updater is not running";
constexpr std::string_view kNothingReady = "no update is ready to install";
constexpr std::string_view kAlreadyApplying = "an update is already being installed";

}  // namespace

base::Result<base::OrderedJson> update_status(const framework::App& app, std::string_view window_label) {
  if (window_label != kMainWindow) return base::fail(std::string(kNotMainWindow));
  auto updates = framework::state<Updates>(app);
  if (!updates) return base::fail(std::string(kNotRunning));
  auto state = updates->state.lock();
  return update_snapshot(*state);
}

base::Result<void> update_apply_now(const framework::App& app, std::string_view window_label) {
  if (window_label != kMainWindow) return base::fail(std::string(kNotMainWindow));
  auto updates = framework::state<Updates>(app);
  if (!updates) return base::fail(std::string(kNotRunning));
  {
    // Both tests run under one lock, so the ready update can't change in between. The block ends
    // before the restart because the exit locks the same state.
    auto state = updates->state.lock();
    if (!state->ready) return base::fail(std::string(kNothingReady));
    if (!begin_apply(*state, ApplyVia::tap)) return base::fail(std::string(kAlreadyApplying));
  }
  // The restart reaches the shell as an exit request; the exit installs the update.
  framework::restart_app(app);
  return base::ok();
}

}  // namespace updater
