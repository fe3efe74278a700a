#pragma once
// The front-end intake: one event of the dashboard's diagnostics script becomes at most
// one classified record. The event's message, stack and URLs never reach the journal;
// only codes, fixed words, guarded names and numbers do.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "diagnostics/store.h"

namespace diagnostics {

// Errors, rejections and failed resources of the pages share one budget per launch;
// ready events have none.
inline constexpr RateLimit kFrontendRateLimit{"frontend", 60};

// The keys of a page event that the intake reads. A text key that is missing or not a
// string reads as empty; a number key that is missing or of another type reads as none.
struct FrontendEvent {
  std::string kind;  // "ready", "error", "unhandled_rejection", "resource_error"
  std::string path;
  std::string ua;
  std::string entry;
  std::optional<std::int64_t> scripts;
  bool is_error = false;  // only the boolean true counts
  std::string name;
  std::string message;
  std::optional<base::Json> code;  // any JSON number
  std::string stack;
  std::string filename;
  std::optional<std::int64_t> line;
  std::optional<std::int64_t> col;
  std::string reason_type;
  std::string tag;
  std::string src;
};

// The event's keys; none when the value is not an object.
std::optional<FrontendEvent> read_frontend_event(const base::Json& value);

// Writes the one record of a page event: frontend.ready, frontend.error,
// frontend.unhandled_rejection or frontend.resource_error. True only when record_event
// wrote it; false for a value that is not an object of a known kind, which writes
// nothing. Never fails.
bool record_frontend_event(DiagnosticsStore& store, const base::Json& event);

}  // namespace diagnostics
