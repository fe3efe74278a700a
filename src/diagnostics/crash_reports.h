#pragma once
// References to the webview's crash dumps: their names, sizes and times, never their
// content. The crash folder lies beside the diagnostics folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace diagnostics {

struct CrashReference {
  std::string name;  // 36 hex digits or hyphens, then ".dmp"
  std::uint64_t bytes = 0;
  base::FileTime modified = 0;
};

struct CrashScan {
  std::string dir = "unknown";  // the crash folder's recordable path
  bool dir_present = false;     // the crash folder could be listed
  std::uint64_t total = 0;      // crash dumps found
  std::uint64_t other_files = 0;
  std::vector<CrashReference> refs;  // newest first, at most the limit
};

// The crash folder: the data folder's parent joined with "EBWebView/Crashpad/reports";
// none when the data folder has no parent.
std::optional<std::filesystem::path> crash_folder(const std::filesystem::path& data_folder);

// True for a crash dump's name: 36 hex digits (either case) or hyphens, then ".dmp", and
// a safe token (so not starting with a hyphen), since the name goes into records and the
// export's manifest.
bool is_crash_dump_name(std::string_view name);

// Lists the crash folder; never fails (an unlistable folder has dir_present false).
CrashScan scan_crash_reports(const std::filesystem::path& data_folder,
                             const std::optional<std::filesystem::path>& user_profile, std::size_t limit);

// The first min(count, limit) references as {name, bytes, modified} objects.
base::Json crash_references_json(const std::vector<CrashReference>& refs, std::size_t count, std::size_t limit);

// The fields of prior.crash_references.
base::Json crash_references_fields(const CrashScan& scan);

}  // namespace diagnostics
