#pragma once
// The event loop and the UI thread. Everything a user sees (windows, webviews, tray) is
// created and changed on the thread that runs the loop; work started elsewhere reaches
// it as a task posted with run_on_main_thread.
//
// Threads: prepare_event_loop and run_event_loop are called once each, on the process's main thread, which becomes
// the UI thread. run_on_main_thread, quit_event_loop and on_ui_thread may be called from
// any thread. end_process may be called from any thread.
#include <functional>

#include "base/result.h"

namespace port {

// Connects to the desktop (display, toolkit) so windows can be made later. Called once,
// on the main thread, before run_event_loop. Fails when there is no desktop to talk to.
base::Result<void> prepare_event_loop();

// Runs the loop on the calling thread until quit_event_loop; returns the code given to
// it. `on_started` runs on the UI thread once, before any posted task.
int run_event_loop(std::function<void()> on_started);

// Asks the loop to end once the current task has returned; the first code wins.
void quit_event_loop(int exit_code);

// Queues `task` to run on the UI thread, after the tasks queued before it. Fails when no
// loop is running or the loop has ended; the task is then dropped unrun.
base::Result<void> run_on_main_thread(std::function<void()> task);

// True on the thread that runs the loop, while it runs.
bool on_ui_thread();

// Ends the process at once with `exit_code`: no unwinding, no further loop turn.
[[noreturn]] void end_process(int exit_code);

}  // namespace port
