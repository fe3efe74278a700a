#pragma once
// Launch files: one JSON-lines file per launch in the "launches" folder of the diagnostics
// folder, named by the launch's compact start time and its id. Listing and reading never
// fail: an unlistable folder is empty, an unreadable file is none, a bad line is counted.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace diagnostics {

inline constexpr std::string_view kLaunchesFolder = "launches";
inline constexpr std::string_view kLaunchFileExtension = ".jsonl";
inline constexpr std::size_t kLaunchFileNameBytes = 59;
// At most this many folder entries are examined by one listing.
inline constexpr std::size_t kMaxListedEntries = 2000;
// At most this much of one launch file is read back: more than the writer's cap.
inline constexpr std::size_t kMaxReadBytes = 2'228'224;

struct LaunchFileEntry {
  std::string name;
  std::filesystem::path path;
  std::uint64_t bytes = 0;
  base::FileTime modified = 0;
};

struct LaunchFileContent {
  std::vector<base::Json> records;  // objects, in file order
  std::uint64_t malformed_lines = 0;
};

// "<compact start time>-<launch id>.jsonl"; 59 bytes for a 36-character id.
std::string launch_file_name(base::FileTime started_at, std::string_view launch_id);

// True when the name has the launch-file form exactly (digits, "T", "Z", "-", 36 hex
// digits or hyphens in either case, ".jsonl").
bool is_launch_file_name(std::string_view name);

// The launch files of the folder, oldest first (byte order of the name). Only regular
// files are listed; folders and links are passed over. Empty when it can't be listed.
std::vector<LaunchFileEntry> list_launch_files(const std::filesystem::path& launches_folder);

// The valid records and the count of malformed lines; none when unreadable.
std::optional<LaunchFileContent> read_launch_file(const std::filesystem::path& path);

// The steps of read_launch_file, for readers that keep something other than the records.

// The file's first kMaxReadBytes with invalid UTF-8 replaced; none when unreadable.
std::optional<std::string> read_launch_text(const std::filesystem::path& path);

// The lines of read_launch_text's text, in file order, read a piece at a time so that a
// full file is never held whole; false when the file can't be read (then what was handed
// out counts for nothing, as read_launch_text would have given none).
bool for_each_launch_line(const std::filesystem::path& path, const std::function<void(std::string_view)>& visit);

// The same lines from the last to the first, for as long as `visit` returns true: the
// start of a long file is never read when its last lines answer; false when unreadable.
bool for_each_launch_line_from_end(const std::filesystem::path& path,
                                   const std::function<bool(std::string_view)>& visit);

// The next line of `rest`, taken off it: up to the next LF, a CR before it kept.
std::string_view take_launch_line(std::string_view& rest);

// True when the line is empty or white space only: neither a record nor malformed.
bool is_blank_launch_line(std::string_view line);

// A line that is not blank as a record; none when it is malformed.
std::optional<base::Json> parse_launch_record(std::string_view line);

// The id part of a launch file name when it is a safe token, else "unknown".
std::string launch_id_from_file_name(std::string_view name);

// The text under `key` when it is a safe token; none for anything else.
std::optional<std::string> json_str_field(const base::Json& record, std::string_view key);

}  // namespace diagnostics
