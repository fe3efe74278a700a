#include "diagnostics/writer.h"
#include "main/context_stand_in.h"
#include "main/startup.h"

namespace shell {

Launch product_launch(std::vector<std::string> arguments) {
  Launch launch;
  launch.arguments = std::move(arguments);
  launch.env = base::process_env();
  // The command-line diagnostics modes end here until they land: exit code 1, nothing
  // written.
  launch.run_diagnostics_mode = [](const RunChoice&) { return 1; };
  launch.open_journal = [](const std::vector<std::string>&, const base::Env&) {
    auto store = std::make_shared<diagnostics::DiagnosticsStore>();
    diagnostics::publish_store(store);
    return store;
  };
  launch.build_context = stand_in_context;
  return launch;
}

}  // namespace shell
