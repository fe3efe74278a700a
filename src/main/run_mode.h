#pragma once
// Which run the command line asks for: a diagnostics mode without any window, or the
// normal start.
#include <optional>
#include <string>
#include <vector>

namespace shell {

inline constexpr const char* kSelftestFlag = "--diagnostics-selftest";
inline constexpr const char* kExportFlag = "--diagnostics-export";

enum class RunMode { normal, selftest, export_bundle };

struct RunChoice {
  RunMode mode = RunMode::normal;
  std::optional<std::string> argument;  // the argument after the flag, if any
};

// The first argument after the program path that is exactly one of the two flags
// decides, with the argument after it; later arguments are not looked at.
RunChoice choose_run_mode(const std::vector<std::string>& arguments);

}  // namespace shell
