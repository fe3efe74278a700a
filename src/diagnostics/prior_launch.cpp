/*
 * Maps each launch verdict to its fixed text.
 */
#include "diagnostics/prior_launch.h"

namespace diagnostics {

std::string_view verdict_text(LaunchVerdict verdict) {
  switch (verdict) {
    case LaunchVerdict::clean: return "clean";
    case LaunchVerdict::intent_without_completion: return "intent_without_completion";
    case LaunchVerdict::no_completion_marker: return "no_completion_marker";
    case LaunchVerdict::possibly_still_running: return "possibly_still_running";
    case LaunchVerdict::unreadable: return "unreadable";
  }
  // Reached only by a value outside the enumerators; with no default case, a compiler can warn
  // when a new verdict has no text.
  return "unreadable";
}

}  // namespace diagnostics
