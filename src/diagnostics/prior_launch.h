#pragma once
// The judgement of the previous launch, kept in the store for the status reply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace diagnostics {

enum class LaunchVerdict {
  clean,                      // a shutdown.completed record is present
  intent_without_completion,  // shutdown.intent without shutdown.completed
  no_completion_marker,       // neither record
  possibly_still_running,     // neither record, and its process still runs the same program
  unreadable,                 // no valid record, or the file could not be read
};

// The verdict as it is recorded: "clean", "intent_without_completion", ...
std::string_view verdict_text(LaunchVerdict verdict);

struct PriorLaunch {
  std::string file;       // the judged launch file's name
  std::string launch_id;  // its id part, or "unknown"
  LaunchVerdict verdict = LaunchVerdict::unreadable;
  std::optional<std::string> intent_reason;  // reason of the last shutdown.intent
  std::optional<std::string> started_at;     // ts of the last launch.start
  std::optional<std::string> last_ts;
  std::optional<std::string> last_kind;
  std::optional<std::string> desktop_version;  // of the last launch.start
  std::optional<std::uint32_t> pid;            // of the last launch.start
  std::uint64_t records = 0;
  std::uint64_t malformed_lines = 0;
};

}  // namespace diagnostics
