#pragma once
// The two command-line runs that open no window and no journal of their own: the
// self-test in a fresh folder and an export of the journal. Each ends in an exit code and
// leaves its detail in a JSON file; neither prints anything.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/env.h"

namespace diagnostics {

inline constexpr std::string_view kSelftestFlag = "--diagnostics-selftest";
inline constexpr std::string_view kExportFlag = "--diagnostics-export";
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

// When the first argument after the program path that is exactly one of the two flags
// selects a mode, runs it and returns its exit code; none for an ordinary start.
std::optional<int> run_diagnostics_mode(const std::vector<std::string>& args,
                                        const base::Env& env = base::process_env());

// `--diagnostics-selftest <dir>` with the flag at `flag_position` of `args` (program path
// first): exit codes 0 to 4, the receipt "selftest-receipt.json" in the folder.
int run_selftest_mode(const std::vector<std::string>& args, std::size_t flag_position,
                      const base::Env& env = base::process_env());

// `--diagnostics-export [<dir>]`: exit codes 0 to 2, the summary "last-export.json" in the
// output folder.
int run_export_mode(const std::vector<std::string>& args, std::size_t flag_position,
                    const base::Env& env = base::process_env(), const base::Clock& clock = base::system_clock());

// True when the self-test folder is the live diagnostics folder, lies inside it or holds
// it: as texts compared without case and slash direction, or as normalised absolute paths.
bool overlaps_live_folder(const std::filesystem::path& selftest_folder, const std::filesystem::path& live_folder);

}  // namespace diagnostics
