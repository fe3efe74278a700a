#pragma once
// The shell's answers to the event loop and the windows: bringing the main window back,
// telling the dashboard which view to show, closing to the tray, and the shut-down.
#include <string_view>

#include "base/result.h"
#include "framework/app.h"
#include "framework/run_events.h"
#include "framework/windows.h"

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

// Closing the main window hides it while `close_to_tray` is on (or the preferences are
// not there yet); else the close goes ahead and its intent is recorded. Other windows
// close without an intent. Every destroyed window is recorded; the main window's end
// also lets go of the local runtime.
void on_window_event(framework::Window& window, framework::WindowEvent& event);

// Records an exit request; on exit runs the shut-down: stop the shortcut thread, let go
// of the runtime, give a staged update its chance, record `shutdown.completed`.
void on_run_event(framework::App& app, framework::RunEvent& event);

}  // namespace shell
