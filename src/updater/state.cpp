#include "updater/state.h"

namespace updater {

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

std::optional<std::string> begin_apply(UpdateState& state, ApplyVia via) {
  if (!state.ready || state.applying) return std::nullopt;
  state.applying = via;
  return state.ready->version;
}

}  // namespace updater
