#pragma once
// The in-process desktop shared by the headless port's files: one lock over everything
// recorded and scripted, the event loop's queue, and the callbacks the program gave.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "port/headless/control.h"

namespace port::headless {

struct WindowSlot {
  WindowRecord record;
  WindowCallbacks callbacks;
  std::function<PermissionDecision(const PermissionRequest&)> permission_handler;
  std::function<void(const WebviewFailure&)> process_failure_handler;
  std::function<void(const WebviewFailure&)> browser_exit_handler;
  std::function<void(const std::string&)> menu_bar_chosen;
  std::function<void(const std::string&)> popup_chosen;
};

struct TraySlot {
  TrayRecord record;
  TrayCallbacks callbacks;
};

struct Desktop {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t generation = 0;

  Script script;
  std::vector<std::string> effects;

  // The event loop.
  bool loop_running = false;
  bool quit_requested = false;
  int quit_code = 0;
  std::optional<int> last_exit_code;
  std::thread::id loop_thread;
  std::deque<std::function<void()>> tasks;

  std::map<WindowId, WindowSlot> windows;
  WindowId next_window = 1;
  std::map<TrayId, TraySlot> trays;
  TrayId next_tray = 1;
  std::map<std::string, SchemeHandler> schemes;
  std::map<std::string, std::string> link_schemes;  // scheme -> registered executable
  std::function<void(SessionEndReason)> session_end_hook;
  NativeFaultFilter fault_filter = nullptr;
  std::vector<std::pair<Toast, ToastActivated>> toasts;
  std::map<std::pair<std::string, std::string>, std::string> credentials;  // (service, user) -> blob
};

Desktop& desktop();

// Records one effect line and wakes waiters. The caller holds the lock.
void record_locked(Desktop& d, std::string line);
// Wakes waiters after a change. The caller holds the lock.
void touch_locked(Desktop& d);
// The scripted failure of `operation`, if any. The caller holds the lock.
std::optional<std::string> scripted_failure_locked(const Desktop& d, const std::string& operation);
// Queues a desktop event on the loop; dropped when no loop runs.
void queue_task(std::function<void()> task);
// Runs `use` on the loop with a copy of the live window's slot (callbacks, handlers and
// record), taken under the lock and used outside it; nothing when the window is gone.
void with_live_window(WindowId id, std::function<void(WindowSlot&)> use);
// Fails unless called on the loop thread; records the violation.
std::optional<std::string> ui_thread_violation_locked(Desktop& d, const std::string& operation);

}  // namespace port::headless
