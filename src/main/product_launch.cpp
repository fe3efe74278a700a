/*
 * Fills a Launch with the process environment and two callbacks that lead into the diagnostics
 * code; the members not set here keep their defaults.
 */
#include "diagnostics/cli_modes.h"
#include "diagnostics/journal_start.h"
#include "diagnostics/writer.h"
#include "main/startup.h"

namespace shell {

Launch product_launch(std::vector<std::string> arguments) {
  Launch launch;
  launch.arguments = std::move(arguments);
  launch.env = base::process_env();
  launch.run_diagnostics_mode = [env = launch.env](const RunChoice& choice) {
    // Whatever is not selftest exports, so a normal choice must be filtered out beforehand, as
    // run_shell does.
    return choice.mode == RunMode::selftest ? diagnostics::run_selftest_mode(choice.argument, env)
                                            : diagnostics::run_export_mode(choice.argument, env);
  };
  launch.open_journal = [](const std::vector<std::string>& arguments, const base::Env& env) {
    diagnostics::start_diagnostics(arguments, env);
    return diagnostics::global_store();
  };
  return launch;
}

}  // namespace shell
