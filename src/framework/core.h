#pragma once
// The framework's own view of a running application. Only framework/*.cpp include this.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/builder.h"
#include "framework/builtin_state.h"
#include "framework/invoke.h"
#include "framework/plugin.h"
#include "framework/run_events.h"
#include "framework/state.h"
#include "framework/task_pool.h"
#include "framework/tray.h"
#include "framework/windows.h"
#include "port/tray.h"
#include "port/uri_scheme.h"
#include "port/window.h"

namespace framework {

struct WindowEntry {
  std::string label;
  port::WindowId native = 0;
  bool receives_broadcasts = true;
};

struct TrayEntry {
  std::string id;
  port::TrayId native = 0;  // 0 until the port has made it
  std::vector<MenuItem> items;
};

struct MenuItemCore {
  std::string id;
  bool enabled = true;
  std::weak_ptr<AppCore> app;
  std::mutex mutex;
  std::string text;
  port::TrayId tray = 0;  // the tray whose menu shows the item; 0 when none
};

struct AppCore {
  Builder parts;          // plugins, states and handlers as the builder held them
  BuildContext context;   // the configuration and the launch's facts
  RunEventHandler run_handler;

  TaskPool ipc_pool{"ipc-worker", 8};
  TaskPool async_pool{"async-worker", 4};
  TaskPool blocking_pool{"async-blocking", 64};

  // Set once on the UI thread when the loop starts; read by IPC workers.
  std::atomic<port::LocalOriginStyle> origin_style{port::LocalOriginStyle::scheme_localhost};
  // Set and read on the UI thread only.
  bool exiting = false;
  bool restart_requested = false;

  std::mutex mutex;  // guards the members below
  std::vector<std::string> schemes;  // registered URI schemes, the asset scheme first
  std::map<std::string, WindowEntry> windows;  // live windows by label
  std::map<std::string, TrayEntry> trays;
  std::optional<int> ended_during_build;

  // What the built-in plugins keep (its own lock).
  std::shared_ptr<BuiltinState> builtin = std::make_shared<BuiltinState>();
};

inline App app_of(const std::shared_ptr<AppCore>& core) { return App{core}; }

// Runs `work` now when on the UI thread, else posts it; the outcome of posted work is
// not reported (success once queued).
base::Result<void> on_ui(std::function<base::Result<void>()> work);

// The native window of a live window, or none.
std::optional<port::WindowId> native_window(AppCore& core, const std::string& label);
// The label of a live native window, or an empty text.
std::string label_of(AppCore& core, port::WindowId native);

// Takes one message of a page (UI thread): a command that never blocks runs here, any
// other on an IPC worker.
void receive_ipc(const std::shared_ptr<AppCore>& core, const std::string& label, port::IpcMessage message);

// Runs exit requested, then exit, then ends the loop (UI thread). The events run once per
// application; a later call only ends the loop.
void run_exit_sequence(const std::shared_ptr<AppCore>& core, std::optional<int> code);

// Delivers `event` to the plugins' run-event hooks, then to the program's handler.
void deliver_run_event(const std::shared_ptr<AppCore>& core, RunEvent& event);

// Registers the asset scheme and the plugins' schemes with the port (UI thread).
base::Result<void> register_schemes(const std::shared_ptr<AppCore>& core);

// Creates a window from its options on the UI thread.
base::Result<void> create_window_now(const std::shared_ptr<AppCore>& core, WindowOptions options);

// Lets a plugin end the launch during the build (the build then stops with this code).
void end_launch_during_build(const App& app, int code);

// The default gate: the program's own commands from its own pages pass.
GateDecision default_gate(const App& app, const GateRequest& request);

// "Command <key> not allowed by ACL".
std::string not_allowed_text(const std::string& key);

}  // namespace framework
