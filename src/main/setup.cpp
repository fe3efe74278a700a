// The setup routine: run once on the UI thread when the loop is first ready, after the
// build and the main window. It registers the shell's states, starts its background
// work, reads the preferences, finds the shipped runtime, runs the launch-time update
// check and builds the tray, in that order.
#include "base/thread.h"
#include "diagnostics/writer.h"
#include "framework/events.h"
#include "framework/paths.h"
#include "framework/state.h"
#include "framework/windows.h"
#include "main/events.h"
#include "main/file_commands.h"
#include "main/handlers.h"
#include "main/links.h"
#include "main/prefs.h"
#include "main/shell_options.h"
#include "main/command_call.h"
#include "main/tray.h"
#include "main/webview_failure_hooks.h"
#include "main/window_picker_shortcut.h"
#include "port/program.h"
#include "session_end/end_of_session.h"
#include "share_in/inbox.h"
#include "updater/launch_check.h"
#include "zyt/lifecycle.h"
#include "zyt/shipped_runtime.h"

namespace shell {
namespace {

// The runtime's start-up thread carries no name of its own.
constexpr const char* kRuntimeStartThread = "unnamed";
constexpr const char* kRuntimeStartFailed = "failed to start the runtime start-up thread";

void record_step(const std::shared_ptr<diagnostics::DiagnosticsStore>& store, std::string_view kind,
                 base::Json fields) {
  if (store) diagnostics::record_event(*store, kind, std::move(fields), /*critical=*/false);
}

void request_webview_hooks(framework::App& app, const std::shared_ptr<diagnostics::DiagnosticsStore>& store) {
  auto main = framework::find_window(app, kMainWindowLabel);
  if (!main) {
    record_step(store, "shell.setup", base::Json{{"milestone", "no_main_window"}});
    return;
  }
  // Installed by the loop once this routine has returned.
  auto sent = framework::with_native_webview(
      *main, [store](port::WindowId webview) { install_webview_failure_hooks(store, webview); });
  if (!sent && store) {
    diagnostics::set_hook_status(*store, kProcessFailedHook, kHooksNotRequested);
    diagnostics::set_hook_status(*store, kBrowserExitedHook, kHooksNotRequested);
  }
}

void register_pending_links(framework::App& app, const std::vector<std::string>& arguments) {
  auto pending = std::make_shared<Pending>();
  framework::register_state(app, pending);
  auto links = scan_link_args(arguments);
  if (links.empty()) return;
  // The first links of the command line, in order; the rest are dropped.
  if (links.size() > kPendingLinkLimit) links.resize(kPendingLinkLimit);
  queue_links(*pending, links);
}

void hand_files_to_share_in(framework::App& app, const std::vector<std::string>& arguments) {
  std::vector<std::string> rest;
  if (arguments.size() > 1) rest.assign(arguments.begin() + 1, arguments.end());
  std::optional<std::string> folder;
  if (auto current = port::current_directory()) folder = current->string();
  spawn_share_in_arrive(app, rest, folder);
}

// The located runtime, or the first place the search looks at (used although nothing is
// there, so that a later start fails with its own text).
zyt::Paths locate_runtime(const std::filesystem::path& resources, const ShellOptions& options,
                          const std::shared_ptr<diagnostics::DiagnosticsStore>& store) {
  auto found = zyt::find_shipped_runtime(resources);
  if (found) {
    record_step(store, "shell.runtime_paths", base::Json{{"bundled_runtime", "found"}});
    return *found;
  }
  options.runtime.print_error("[desktop] " + found.error() + "\n");
  record_step(store, "shell.runtime_paths", base::Json{{"bundled_runtime", "missing"}});
  return zyt::expected_shipped_runtime(resources);
}

bool start_runtime(framework::App& app, const zyt::Paths& paths, const std::shared_ptr<const ShellOptions>& options) {
  auto zyt = framework::state<zyt::Zyt>(app);
  if (!zyt) return true;  // start-up registers it before the build; without it there is nothing to supervise
  bool started = false;
  base::spawn_thread(
      kRuntimeStartThread,
      [app, zyt, paths, options] {
        zyt::EmitEvent emit = [app](std::string name, base::JsonText payload) {
          (void)framework::emit_text(app, name, payload);
        };
        auto start_monitor = [zyt, options] { zyt::spawn_runner_monitor(zyt, options->runtime); };
        zyt::start_runtime_at_launch(*zyt, paths, emit, start_monitor, options->runtime);
      },
      0, &started)
      .detach();
  return started;
}

}  // namespace

base::Result<void> setup_app(framework::App& app, const std::shared_ptr<diagnostics::DiagnosticsStore>& store) {
  record_step(store, "shell.setup", base::Json{{"milestone", "entered"}});
  request_webview_hooks(app, store);

  const std::vector<std::string>& arguments = framework::launch_arguments(app);
  register_pending_links(app, arguments);
  if (!framework::state<share_in::ShareInbox>(app)) framework::register_state(app, std::make_shared<share_in::ShareInbox>());
  hand_files_to_share_in(app, arguments);
  start_share_in_registration(app);
  bool watched = session_end::install_session_end_hook(app, shell_options(app)->end_process);
  diagnostics::record("shell.session_end_hook", {{"installed", watched}});

  framework::register_state(app, load_shell_prefs(framework::app_roaming_data_folder(app)));

  auto shortcut = std::make_shared<WindowPickerShortcut>();
  start_window_picker_shortcut(app, *shortcut);
  framework::register_state(app, shortcut);

  auto resources = framework::resource_folder();
  if (!resources) return base::fail(resources.error());
  auto options = shell_options(app);
  zyt::Paths paths = locate_runtime(*resources, *options, store);
  if (!start_runtime(app, paths, options)) return base::fail(kRuntimeStartFailed);

  updater::run_launch_update_check(app);

  if (auto tray = build_shell_tray(app); !tray) return tray;
  record_step(store, "shell.tray_ready", base::Json::object());
  framework::register_state(app, std::make_shared<zyt::Paths>(std::move(paths)));
  return base::ok();
}

}  // namespace shell
