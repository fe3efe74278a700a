/*
 * Supplies minimal behaviour for the shell's callers: the hook reports that it is not installed,
 * the shortcut start does nothing, and the commands fail under their own names. The forward step
 * does real work, showing the main window and then emitting the picker event. open_window_picker
 * wraps it for callers that take no result and reports a failure itself.
 */
#include "main/stand_ins.h"

#include "framework/events.h"
#include "framework/state.h"
#include "framework/windows.h"
#include "main/command_call.h"
#include "main/events.h"
#include "main/shell_options.h"
#include "main/window_picker_shortcut.h"

namespace shell {
namespace {

constexpr std::string_view kMainWindowUnavailable = "Orvantide window is unavailable";
constexpr const char* kPickerEvent = "windows://picker";

CommandOutcome not_built(const CommandCall& call) { return base::fail(call.command + std::string(kNotBuiltSuffix)); }

}  // namespace

bool install_session_end_hook(const framework::App&) { return false; }

void start_window_picker_shortcut(const framework::App&, WindowPickerShortcut&) {}

void stop_window_picker_shortcut(WindowPickerShortcut& shortcut) { shortcut.stop->store(true); }

base::Result<void> bring_main_window_forward(const framework::App& app) {
  // Tested first, so that without a main window no picker event is emitted.
  if (!framework::find_window(app, kMainWindowLabel)) return base::fail(std::string(kMainWindowUnavailable));
  show_main_window(app);
  (void)framework::emit(app, kPickerEvent, nullptr);
  // The result of the emit is dropped: success means that the window was found, not that the
  // dashboard received the event.
  return base::ok();
}

void open_window_picker(const framework::App& app) {
  auto forward = bring_main_window_forward(app);
  if (forward) return;
  shell_options(app)->runtime.print_error("[desktop] " + forward.error() + "\n");
  if (auto shortcut = framework::state<WindowPickerShortcut>(app)) {
    auto status = shortcut->status->lock();
    // With a poisoned lock the status stays as it is; the failure text has already been printed.
    if (!status.poisoned()) status->error = forward.error();
  }
}

CommandOutcome window_picker_launch(CommandCall& call) { return not_built(call); }
CommandOutcome window_picker_inventory(CommandCall& call) { return not_built(call); }
CommandOutcome window_picker_allow_focus(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_connect_open(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_connect_close(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_engine_start(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_engine_stop(CommandCall& call) { return not_built(call); }
CommandOutcome quorlets_engine_send(CommandCall& call) { return not_built(call); }

}  // namespace shell
