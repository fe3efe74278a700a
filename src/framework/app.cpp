/*
 * Reads the application's facts out of the shared core and turns requests to end it into run
 * events. Exit and restart are queued to the UI thread and pass through run_exit_sequence there,
 * while a session end delivers its event at once; both paths share the exiting flag, so the exit
 * event goes out once.
 */
#include "framework/app.h"

#include "framework/core.h"
#include "port/event_loop.h"

namespace framework {

const AppInfo& app_info(const App& app) { return app.core->context.info; }

const std::optional<port::Image>& default_window_icon(const App& app) { return app.core->context.default_window_icon; }

const base::Json& plugin_config(const App& app, const std::string& name) {
  static const base::Json none;
  auto found = app.core->context.plugin_config.find(name);
  return found == app.core->context.plugin_config.end() ? none : found->second;
}

const std::vector<std::string>& launch_arguments(const App& app) { return app.core->context.arguments; }

const base::Env& app_env(const App& app) { return app.core->context.env; }

StateRegistry& states(const App& app) { return *app.core->parts.states; }

void exit_app(const App& app, int code) {
  std::shared_ptr<AppCore> core = app.core;
  // Always a task of its own, so a handler that asks to exit finishes first.
  (void)port::run_on_main_thread([core, code] { run_exit_sequence(core, code); });
}

void restart_app(const App& app) {
  std::shared_ptr<AppCore> core = app.core;
  (void)port::run_on_main_thread([core] {
    core->restart_requested = true;
    run_exit_sequence(core, kRestartExitCode);
  });
}

void shut_down_for_session_end(const App& app) {
  const std::shared_ptr<AppCore>& core = app.core;
  if (core->exiting) return;
  // Set before delivery, so an exit asked for by a handler just quits the loop later.
  core->exiting = true;
  RunEvent exit{RunEventKind::exit, 0};
  deliver_run_event(core, exit);
}

base::Result<void> run_on_main_thread(const App&, std::function<void()> task) {
  return port::run_on_main_thread(std::move(task));
}

// The caller sees the error of `work` only when already on the UI thread; otherwise success means
// it was queued.
base::Result<void> on_ui(std::function<base::Result<void>()> work) {
  if (port::on_ui_thread()) return work();
  return port::run_on_main_thread([work = std::move(work)] { (void)work(); });
}

void end_launch_during_build(const App& app, int code) {
  std::lock_guard<std::mutex> lock(app.core->mutex);
  // The first code wins; build() looks at it after each plugin's setup.
  if (!app.core->ended_during_build) app.core->ended_during_build = code;
}

}  // namespace framework
