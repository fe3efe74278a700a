#pragma once
// Opening the dashboard's window picker: the main window is brought to the front, the
// desktop must then show it as the foreground window, and only then is the dashboard told
// (windows://picker).
#include <functional>
#include <string_view>

#include "base/result.h"
#include "framework/app.h"
#include "window_picker_helper/shortcut.h"

namespace window_picker {

inline constexpr const char* kPickerEvent = "windows://picker";
inline constexpr std::string_view kMainWindowUnavailable = "Orvantide window is unavailable";
inline constexpr std::string_view kNotBroughtForward =
    "Windows could not bring Orvantide forward; open it from the taskbar or tray";

// Shows, unminimizes and focuses the main window, checks that it is in front and emits
// windows://picker. The steps and the check run on the UI thread (a caller elsewhere waits
// for them), so the check never races the window's own changes.
base::Result<void> bring_main_window_forward(const framework::App& app);

// bring_main_window_forward for the tray and the shortcut: a failure goes to standard
// error as "[window-picker] <text>" and becomes the shortcut's last error.
void open_window_picker(const framework::App& app, const std::function<void(std::string_view)>& print_error);

}  // namespace window_picker
