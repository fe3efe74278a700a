#pragma once
// What an export bundle holds: the fixed README, the choice of launch files within the
// bundle's budget, their copies and the manifest that describes them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "diagnostics/build_info.h"
#include "diagnostics/export_zip.h"
#include "diagnostics/launch_copy.h"
#include "diagnostics/launch_files.h"

namespace diagnostics {

// "README.txt": 15 ASCII lines, each ended by CR LF.
inline constexpr std::string_view kExportReadme =
    "Orvantide desktop diagnostics bundle\r\n"
    "\r\n"
    "manifest.json   what is included: exporter version, time, limits, launches, crash-report references\r\n"
    "launches/       one JSON-lines file per desktop launch (newest first in the manifest)\r\n"
    "\r\n"
    "Every record names its component (shell, webview, frontend, runner, updater).\r\n"
    "A previous launch with no completion marker means the final write did not happen;\r\n"
    "it is not proof of a crash or of its cause.\r\n"
    "\r\n"
    "Records hold codes, versions, times and file coordinates only. They never hold\r\n"
    "message text, chat or prompt content, attachments, credentials, command-line\r\n"
    "arguments or environment values. Crash dumps are referenced by name, size and\r\n"
    "time and are never included.\r\n"
    "\r\n"
    "This bundle was written to this computer only. Nothing was uploaded.\r\n";

// One launch file taken into the bundle.
struct IncludedLaunch {
  std::string file;  // the launch file's name
  DeflatedBytes copy;  // its kept records, compact JSON, one LF after each
  base::Json entry;  // its manifest entry
};

struct LaunchSelection {
  std::vector<IncludedLaunch> included;  // newest first
  std::uint64_t skipped = 0;             // considered but over the budget or unreadable
  std::uint64_t dropped_lines = 0;       // malformed lines of the included files
};

// The newest launch files that fit the bundle: at most 10 considered, newest first, each
// taken while its listed size fits what is left of the 8 MiB budget and it can be read.
// `oldest_first` is a launch-file listing. The files are read and their copies deflated
// on threads of their own, one per file.
LaunchSelection select_launches(const std::vector<LaunchFileEntry>& oldest_first);

// The manifest entry of a launch file from its name and its read-back content.
base::Json launch_manifest_entry(std::string_view file_name, const LaunchFileContent& content);

// The same from the summary of its kept records.
base::Json launch_manifest_entry(std::string_view file_name, const LaunchSummary& summary);

// The copy of a launch file: each kept record as compact JSON followed by LF.
std::string launch_copy_text(const LaunchFileContent& content);

// The manifest object. `launch_id` none gives a null exporter launch id; `crash_references`
// is the manifest's crash-reference object.
base::Json build_manifest(const BuildInfo& build, std::optional<std::string_view> launch_id,
                          const std::map<std::string, std::string>& hooks, const LaunchSelection& selection,
                          base::Json crash_references, std::string_view exported_at);

}  // namespace diagnostics
