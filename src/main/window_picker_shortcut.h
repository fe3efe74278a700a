#pragma once
// The shell's side of the window picker: the shortcut's state as setup registers it, and
// opening the picker from the tray or the shortcut with the shell's console.
#include "framework/app.h"
#include "window_picker_helper/open_picker.h"
#include "window_picker_helper/shortcut.h"

namespace shell {

using window_picker::ShortcutStatus;
using window_picker::WindowPickerShortcut;
using window_picker::shortcut_status_json;
using window_picker::stop_window_picker_shortcut;

// Starts the shortcut's thread; each press opens the picker on the UI thread.
void start_window_picker_shortcut(const framework::App& app, WindowPickerShortcut& shortcut);

// Opens the picker; a failure is printed to the shell's standard error and kept as the
// shortcut's last error.
void open_window_picker(const framework::App& app);

}  // namespace shell
