/*
 * Scans the command line and stops at the first diagnostics flag.
 */
#include "main/run_mode.h"

namespace shell {

RunChoice choose_run_mode(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    RunMode mode;
    if (arguments[i] == kSelftestFlag) {
      mode = RunMode::selftest;
    } else if (arguments[i] == kExportFlag) {
      mode = RunMode::export_bundle;
    } else {
      continue;
    }
    RunChoice choice{mode, std::nullopt};
    // A flag in last place leaves the argument unset; `--diagnostics-export
    // --diagnostics-selftest` gives export_bundle with the second flag as its argument.
    if (i + 1 < arguments.size()) choice.argument = arguments[i + 1];
    return choice;
  }
  return RunChoice{};
}

}  // namespace shell
