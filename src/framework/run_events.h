#pragma once
// What the event loop reports to the program (run events) and what happens to its
// windows (window events).
//
// Threads: every handler runs on the UI thread, one event at a time.
#include <functional>
#include <optional>

#include "framework/app.h"

namespace framework {

struct Window;

enum class RunEventKind {
  ready,           // the loop runs; configured windows exist and the setup hook has run
  exit_requested,  // the loop is about to end
  exit,            // the loop ends now; the handler runs the program's shut-down
};

struct RunEvent {
  RunEventKind kind = RunEventKind::ready;
  // exit_requested: the code given to exit_app, or none when the last window closed.
  std::optional<int> code;
};

using RunEventHandler = std::function<void(App&, RunEvent&)>;

enum class WindowEventKind { close_requested, destroyed, focus_changed };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::close_requested;
  bool focused = false;  // focus_changed: the new state
  // close_requested: a handler that keeps the window sets this.
  bool close_cancelled = false;
  void cancel_close() { close_cancelled = true; }
};

using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;

}  // namespace framework
