#include "diagnostics/journal_start.h"
#include "diagnostics/writer.h"
#include "main/startup.h"

namespace shell {

Launch product_launch(std::vector<std::string> arguments) {
  Launch launch;
  launch.arguments = std::move(arguments);
  launch.env = base::process_env();
  // The command-line diagnostics modes end here until they land: exit code 1, nothing
  // written.
  launch.run_diagnostics_mode = [](const RunChoice&) { return 1; };
  launch.open_journal = [](const std::vector<std::string>& arguments, const base::Env& env) {
    diagnostics::start_diagnostics(arguments, env);
    return diagnostics::global_store();
  };
  return launch;
}

}  // namespace shell
