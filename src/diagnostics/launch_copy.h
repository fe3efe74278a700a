#pragma once
// The export's reading of a launch file: the records read_launch_file keeps, taken
// straight to the text of their copy and to what the manifest says of them, without a
// JSON value per record. The journal's writer already puts every record in the form its
// copy takes; such lines are checked and copied as they are, any other line goes through
// the general reading.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "diagnostics/launch_files.h"

namespace diagnostics {

// What a launch file's manifest entry says of its kept records.
struct LaunchSummary {
  std::uint64_t records = 0;
  std::uint64_t malformed_lines = 0;
  bool completed = false;                      // some record's "kind" is "shutdown.completed"
  std::optional<std::string> desktop_version;  // the first safe "desktop_version" of a record
  std::optional<std::string> started_at;       // the first record's safe "ts"
  std::optional<std::string> last_ts;          // the last record's safe "ts"
  std::optional<std::string> last_kind;        // the last record's safe "kind"
};

// The copy of a launch file for the bundle and its summary.
struct LaunchCopy {
  std::string text;  // each kept record as compact JSON, keys in ascending order, then LF
  LaunchSummary summary;
};

// The copy and summary of a launch file: the same records, malformed count and copy text
// as launch_copy_text of read_launch_file's content; none when unreadable.
std::optional<LaunchCopy> read_launch_copy(const std::filesystem::path& path);

}  // namespace diagnostics
