#pragma once
// The two command-line runs that open no window and no journal of their own: the
// self-test in a fresh folder and an export of the journal. Start-up picks the mode from
// the command line and calls one of these first thing. Each gives the process's exit code
// and leaves its detail in a JSON file; neither prints anything.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/env.h"

namespace diagnostics {

inline constexpr std::string_view kSelftestReceiptFile = "selftest-receipt.json";
inline constexpr std::string_view kLastExportFile = "last-export.json";

// Self-test exit codes.
inline constexpr int kSelftestPassed = 0;
inline constexpr int kSelftestFailed = 1;
inline constexpr int kSelftestNoFolder = 2;
inline constexpr int kSelftestOverlapsLive = 3;
inline constexpr int kSelftestPathExists = 4;
// Export exit codes.
inline constexpr int kExportWritten = 0;
inline constexpr int kExportFailed = 1;
inline constexpr int kExportNoDiagnosticsDir = 2;

// `--diagnostics-selftest <dir>`, given what follows the flag (none when it is the last
// argument): exit codes 0 to 4, the receipt "selftest-receipt.json" in the folder.
int run_selftest_mode(const std::optional<std::string>& folder_argument, const base::Env& env = base::process_env());

// `--diagnostics-export [<dir>]`, given what follows the flag: exit codes 0 to 2, the
// summary "last-export.json" in the output folder.
int run_export_mode(const std::optional<std::string>& output_argument, const base::Env& env = base::process_env(),
                    const base::Clock& clock = base::system_clock());

// True when the self-test folder is the live diagnostics folder, lies inside it or holds
// it: as texts compared without case and slash direction, or as normalised absolute paths.
bool overlaps_live_folder(const std::filesystem::path& selftest_folder, const std::filesystem::path& live_folder);

}  // namespace diagnostics
