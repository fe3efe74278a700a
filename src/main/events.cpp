/*
 * Turns window and run events into shell actions and journal records. Closing the main window ends
 * in one of two ways: hidden with the close cancelled, or let through with an intent record. Its
 * destruction releases the runtime, and the exit event runs the shut-down, which releases it
 * again, so the release has to bear a second call. State is looked up in the app at each use, and
 * a step whose state is absent is skipped.
 */
#include "main/events.h"

#include <chrono>

#include "diagnostics/writer.h"
#include "framework/events.h"
#include "framework/state.h"
#include "main/prefs.h"
#include "main/shell_options.h"
#include "main/command_call.h"
#include "main/window_picker_shortcut.h"
#include "port/tray.h"
#include "quorlets/service_windows.h"
#include "updater/install_at_exit.h"
#include "updater/state.h"
#include "zyt/lifecycle.h"

namespace shell {
namespace {

constexpr const char* kIntentRecord = "shutdown.intent";

void release_runtime(const framework::App& app) {
  if (auto zyt = framework::state<zyt::Zyt>(app)) zyt::release_runner(*zyt, shell_options(app)->runtime);
}

// Whole milliseconds on the monotonic clock since the journal was opened.
std::int64_t uptime_ms() {
  // Yields 0 when no journal is open. The cast drops fractions, so 2.9 ms counts as 2, and a
  // negative span is raised to 0.
  auto store = diagnostics::global_store();
  if (!store) return 0;
  auto elapsed = store->clock.monotonic() - store->opened;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return ms < 0 ? 0 : ms;
}

void close_requested(framework::Window& window, framework::WindowEvent& event) {
  // Only the main window's close speaks for the program's end: a service window that
  // closes leaves the program, and the runtime it supervises, running.
  if (window.label != kMainWindowLabel) return;
  bool close_to_tray = true;
  if (auto prefs = framework::state<ShellPrefsState>(window.app)) close_to_tray = read_shell_prefs(*prefs).first;
  // With no tray host on the desktop the icon is never seen, so a hidden window could only
  // come back by starting the program again: the close goes ahead instead.
  if (close_to_tray && port::tray_host_present()) {
    (void)framework::hide(window);
    diagnostics::record("shell.window_hidden", {{"label", kMainWindowLabel}, {"reason", "close_to_tray"}});
    // Returning here skips the intent record below, so a close that merely hides the window never
    // reads as the start of a shut-down.
    event.cancel_close();
    return;
  }
  diagnostics::record_critical(kIntentRecord, {{"reason", "window_close"}, {"label", window.label}});
}

// The order matters: `shutdown.completed` comes last, so finding it in the journal means the steps
// before it have returned.
void shut_down(framework::App& app) {
  if (auto shortcut = framework::state<WindowPickerShortcut>(app)) stop_window_picker_shortcut(*shortcut);
  release_runtime(app);
  // The state is tested for presence only; the update step gets the app itself.
  if (framework::state<updater::Updates>(app)) updater::apply_staged_update(app);
  diagnostics::record_critical("shutdown.completed", {{"uptime_ms", uptime_ms()}});
}

}  // namespace

void show_main_window(const framework::App& app) {
  auto window = framework::find_window(app, kMainWindowLabel);
  if (!window) return;
  (void)framework::unminimize(*window);
  (void)framework::show(*window);
  (void)framework::focus(*window);
}

void show_main_window_on_arrival(const framework::App& app) {
  auto window = framework::find_window(app, kMainWindowLabel);
  if (!window) return;
  (void)framework::show(*window);
  (void)framework::unminimize(*window);
  (void)framework::focus(*window);
}

base::Result<void> emit_view_switch(const framework::App& app, std::string_view view) {
  return framework::emit(app, kViewSwitchEvent, base::Json(std::string(view)));
}

void on_window_event(framework::Window& window, framework::WindowEvent& event) {
  switch (event.kind) {
    case framework::WindowEventKind::close_requested: close_requested(window, event); break;
    case framework::WindowEventKind::destroyed:
      diagnostics::record("shell.window_destroyed", {{"label", window.label}});
      if (window.label == kMainWindowLabel) release_runtime(window.app);
      // Told of every destroyed window, the main one included, and for that one after the
      // runtime's release.
      quorlets::window_destroyed(window.app, window.label);
      break;
    case framework::WindowEventKind::focus_changed: break;
  }
}

void on_run_event(framework::App& app, framework::RunEvent& event) {
  switch (event.kind) {
    case framework::RunEventKind::exit_requested: {
      // The field is written even without a code: an exit code of 0 is recorded as 0, a missing
      // one as null.
      base::Json code = event.code ? base::Json(*event.code) : base::Json(nullptr);
      diagnostics::record_critical(kIntentRecord, {{"reason", "exit_requested"}, {"code", code}});
      break;
    }
    case framework::RunEventKind::exit: shut_down(app); break;
    case framework::RunEventKind::ready: break;
  }
}

}  // namespace shell
