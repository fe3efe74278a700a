#pragma once
// What the shell needs of subsystems that are not part of this program yet: the session-end hook, the global shortcut's thread, the window
// picker's forward step. Each is
// the least its callers rely on, and each is replaced by its own subsystem when it lands.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/lockable.h"
#include "main/command_call.h"
#include "base/result.h"
#include "framework/app.h"

namespace shell {

struct WindowPickerShortcut;

// Hooks the end of the desktop session; true when installed. The shell's session-end
// handling does not exist yet, so nothing is hooked.
bool install_session_end_hook(const framework::App& app);

// The thread that owns the global hot key. No hot key exists on this desktop yet: no
// thread is started and the status stays unregistered without an error.
void start_window_picker_shortcut(const framework::App& app, WindowPickerShortcut& shortcut);

// Tells the shortcut's thread to end: sets the stop flag (the thread, once it exists,
// also gets a quit message when it has stored its id).
void stop_window_picker_shortcut(WindowPickerShortcut& shortcut);

// Brings the main window forward and tells the dashboard to open its picker
// (windows://picker); "Orvantide window is unavailable" when there is no main window.
base::Result<void> bring_main_window_forward(const framework::App& app);

// bring_main_window_forward; a failure goes to standard error and into the shortcut
// status's error.
void open_window_picker(const framework::App& app);

// The answer of every command whose subsystem is not part of this program yet.
inline constexpr std::string_view kNotBuiltSuffix = " is not available in this build";

// Commands of subsystems that are not built yet; each rejects with
// "<command> is not available in this build" once its arguments have been decoded.
CommandOutcome window_picker_launch(CommandCall& call);
CommandOutcome window_picker_inventory(CommandCall& call);
CommandOutcome window_picker_allow_focus(CommandCall& call);
CommandOutcome quorlets_connect_open(CommandCall& call);
CommandOutcome quorlets_connect_close(CommandCall& call);
CommandOutcome quorlets_engine_start(CommandCall& call);
CommandOutcome quorlets_engine_stop(CommandCall& call);
CommandOutcome quorlets_engine_send(CommandCall& call);

}  // namespace shell
