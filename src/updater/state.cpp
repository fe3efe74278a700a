/*
 * Turns the update state into words and a snapshot, and claims a ready update for installing. None
 * of these functions takes a lock, so the caller must guard a shared state.
 */
#include "updater/state.h"

namespace updater {

// The launch check compares a marker's text with these words, so changing one makes markers
// already written lose their way.
std::string_view apply_via_text(ApplyVia via) {
  switch (via) {
    case ApplyVia::tap: return "tap";
    case ApplyVia::quit: return "quit";
    case ApplyVia::launch: return "launch";
  }
  return "quit";
}

std::string_view phase_text(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::idle: return "idle";
    case UpdatePhase::checking: return "checking";
    case UpdatePhase::downloading: return "downloading";
    case UpdatePhase::ready: return "ready";
    case UpdatePhase::failed: return "failed";
  }
  return "idle";
}

base::OrderedJson update_snapshot(const UpdateState& state) {
  auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? base::OrderedJson(*text) : base::OrderedJson(nullptr);
  };
  std::optional<std::string> version = state.offered_version;
  std::optional<std::string> notes = state.offered_notes;
  // While a newer offer downloads, say 1.3.0 with 1.2.0 ready, the offer is shown. Version and
  // notes switch together so they describe one release.
  if (state.ready && (state.phase == UpdatePhase::ready || !version)) {
    version = state.ready->version;
    notes = state.ready->release.notes;
  }
  base::OrderedJson snapshot = base::OrderedJson::object();
  snapshot["phase"] = std::string(phase_text(state.phase));
  snapshot["version"] = text_or_null(version);
  snapshot["notes"] = text_or_null(notes);
  snapshot["error"] = text_or_null(state.error_code);
  return snapshot;
}

std::optional<std::string> begin_apply(UpdateState& state, ApplyVia via) {
  // The first claim wins: after a tap, a quit gets none and the recorded way stays tap.
  if (!state.ready || state.applying) return std::nullopt;
  state.applying = via;
  return state.ready->version;
}

}  // namespace updater
