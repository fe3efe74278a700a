// The event loop on GLib's default main context, which GTK and WebKit dispatch on.
#include "port/event_loop.h"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "base/fatal.h"
#include "port/linux/toolkit.h"

namespace port {
namespace {

inline constexpr const char* kLoopNotRunningText = "the event loop is not running";

enum class Phase { idle, running, ended };

struct LoopState {
  std::mutex mutex;
  Phase phase = Phase::idle;
  std::deque<std::function<void()>> tasks;
  bool wakeup_pending = false;
  std::optional<int> exit_code;
  std::atomic<bool> quit_requested{false};
  std::thread::id ui_thread;
};

// Never destroyed: other threads may still post while the process ends.
LoopState& loop_state() {
  static LoopState* state = new LoopState;
  return *state;
}

// Runs the tasks that were queued when it started; later ones get the next turn, so a
// stream of posts never starves the toolkit's own events.
gboolean run_queued_tasks(gpointer) {
  LoopState& state = loop_state();
  std::size_t budget;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    budget = state.tasks.size();
  }
  for (; budget > 0; --budget) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (state.phase != Phase::running || state.quit_requested.load() || state.tasks.empty()) break;
      task = std::move(state.tasks.front());
      state.tasks.pop_front();
    }
    task();
  }
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.phase == Phase::running && !state.quit_requested.load() && !state.tasks.empty()) {
    return G_SOURCE_CONTINUE;
  }
  state.wakeup_pending = false;
  return G_SOURCE_REMOVE;
}

}  // namespace

base::Result<void> prepare_event_loop() {
  if (!linux_port::toolkit_ready()) return base::fail(linux_port::kNoDisplayText);
  return base::ok();
}

int run_event_loop(std::function<void()> on_started) {
  // Start-up prepares the loop first; a display lost in between is the end of the run.
  if (!linux_port::toolkit_ready()) base::fatal_exit(linux_port::kNoDisplayText);
  LoopState& state = loop_state();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.phase = Phase::running;
    state.ui_thread = std::this_thread::get_id();
    state.exit_code.reset();
    state.quit_requested.store(false);
    state.wakeup_pending = false;
  }
  if (on_started) on_started();
  while (!state.quit_requested.load()) g_main_context_iteration(nullptr, TRUE);

  std::deque<std::function<void()>> dropped;
  int code;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.phase = Phase::ended;
    dropped.swap(state.tasks);
    code = state.exit_code.value_or(0);
  }
  return code;
}

void quit_event_loop(int exit_code) {
  LoopState& state = loop_state();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.phase != Phase::running) return;
    if (!state.exit_code) state.exit_code = exit_code;
    state.quit_requested.store(true);
  }
  g_main_context_wakeup(nullptr);
}

base::Result<void> run_on_main_thread(std::function<void()> task) {
  LoopState& state = loop_state();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.phase != Phase::running || state.quit_requested.load()) {
    return base::fail(kLoopNotRunningText);
  }
  state.tasks.push_back(std::move(task));
  if (!state.wakeup_pending) {
    state.wakeup_pending = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, run_queued_tasks, nullptr, nullptr);
  }
  return base::ok();
}

bool on_ui_thread() {
  LoopState& state = loop_state();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.phase == Phase::running && state.ui_thread == std::this_thread::get_id();
}

void end_process(int exit_code) {
  std::fflush(nullptr);
  _exit(exit_code);
}

}  // namespace port
