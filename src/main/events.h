#pragma once
// The shell's answers to the event loop and the windows: bringing the main window back,
// telling the dashboard which view to show, closing to the tray, and the shut-down.
#include <string_view>

#include "base/result.h"
#include "framework/app.h"

namespace shell {

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kViewSwitchEvent = "view://switch";

// Unminimizes, shows and focuses the main window, each failure ignored; nothing when
// there is none (tray icon, notification clicks). Any thread.
void show_main_window(const framework::App& app);

// The same steps in the order show, unminimize, focus (links and files from another
// launch). Any thread.
void show_main_window_on_arrival(const framework::App& app);

// Sends `view://switch` with the view's name to every window.
base::Result<void> emit_view_switch(const framework::App& app, std::string_view view);

}  // namespace shell
