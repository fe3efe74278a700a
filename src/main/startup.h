#pragma once
// Start-up: from the command line to the running event loop. The normal start opens the
// journal, installs the failure hooks, assembles the application (plugins in a fixed
// order, three state objects, the handlers), builds the configuration on its own thread,
// builds the application and runs it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "config/app_context.h"
#include "diagnostics/store.h"
#include "framework/builder.h"
#include "main/run_mode.h"
#include "main/shell_options.h"
#include "updater/cycle.h"

namespace shell {

inline constexpr const char* kAllowSecondInstance = "ORVANTIDE_ALLOW_SECOND_INSTANCE";

// Everything a start takes from outside; main() fills it with the product's own.
struct Launch {
  std::vector<std::string> arguments;  // the process's command line, program first
  base::Env env = base::process_env();
  // Runs a diagnostics mode and gives the process's exit code.
  std::function<int(const RunChoice&)> run_diagnostics_mode;
  // Opens the process's journal with the whole command line; called unless one is open.
  std::function<std::shared_ptr<diagnostics::DiagnosticsStore>(const std::vector<std::string>&, const base::Env&)>
      open_journal;
  // Builds the application's configuration from the embedded assets; runs on the
  // configuration thread.
  config::ContextBuilder build_context = config::build_app_context;
  // How the shell's own parts reach the local runtime; none: the product's defaults.
  std::shared_ptr<ShellOptions> shell_options;
  // Changes to the update cycle's settings; none in the product, only a test build of the
  // program points its updater elsewhere.
  std::shared_ptr<updater::UpdateCycleOptions> update_options;
};

// The product's launch for this command line.
Launch product_launch(std::vector<std::string> arguments);

// Runs the start; returns the process's exit code when it ends without ending the
// process itself (a fatal error ends it with 101 on the spot).
int run_shell(Launch launch);

// The record code of a build failure: "runtime", "asset_not_found", "io", "setup",
// "plugin_initialization", "window_not_found", "webview_not_found" or "other".
std::string build_error_code(framework::BuildErrorKind kind);

// The setup hook of `ov-instance`: records `instance.primary`; never fails.
base::Result<void> record_instance_primary(framework::App& app);

// Adds the thirteen plugins (twelve when a second instance is allowed), in their order.
void add_shell_plugins(framework::Builder& builder, const base::Env& env);

}  // namespace shell
