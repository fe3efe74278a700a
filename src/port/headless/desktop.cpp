/*
 * Keeps the state of the in-process desktop and runs its event loop on the calling thread, in
 * place of a real toolkit. One non-recursive mutex guards that state: functions ending in _locked
 * expect the caller to hold it, while the others take it themselves and must be called without it.
 * Tasks queued from other threads are taken off by run_event_loop and run unlocked, so they may
 * call back into the port. Recorded effects and queued tasks signal one condition, which wakes
 * both the loop and waiting tests. A test calls reset before the loop starts, then follows
 * progress with wait_for or wait_until_idle.
 */
#include "port/headless/desktop.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace port::headless {

Desktop& desktop() {
  static Desktop* instance = new Desktop();  // never destroyed: threads may outlive main
  return *instance;
}

// The count lets a waiter notice a change made before it began to wait, which a notification alone
// would miss.
void touch_locked(Desktop& d) {
  ++d.generation;
  d.changed.notify_all();
}

void record_locked(Desktop& d, std::string line) {
  d.effects.push_back(std::move(line));
  touch_locked(d);
}

std::optional<std::string> scripted_failure_locked(const Desktop& d, const std::string& operation) {
  auto found = d.script.failures.find(operation);
  if (found == d.script.failures.end()) return std::nullopt;
  return found->second;
}

// With no loop running every thread counts as the wrong one, so a call made before run_event_loop
// is a violation too.
std::optional<std::string> ui_thread_violation_locked(Desktop& d, const std::string& operation) {
  if (d.loop_running && std::this_thread::get_id() == d.loop_thread) return std::nullopt;
  record_locked(d, "ui_thread_violation " + operation);
  return std::string("not on the UI thread");
}

void queue_task(std::function<void()> task) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.loop_running) return;
  d.tasks.push_back(std::move(task));
  touch_locked(d);
}

void reset(Script script) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.script = std::move(script);
  d.effects.clear();
  d.quit_requested = false;
  d.quit_code = 0;
  d.last_exit_code.reset();
  d.tasks.clear();
  d.windows.clear();
  d.next_window = 1;
  d.trays.clear();
  d.next_tray = 1;
  d.schemes.clear();
  d.link_schemes.clear();
  d.session_end_hook = nullptr;
  d.fault_filter = nullptr;
  d.toasts.clear();
  d.credentials.clear();
  touch_locked(d);
}

void update_script(const std::function<void(Script&)>& change) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  // Runs under the lock, so `change` must not call a port or control function that takes it; that
  // would deadlock.
  change(d.script);
  touch_locked(d);
}

std::vector<std::string> effects() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.effects;
}

bool loop_running() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.loop_running;
}

std::optional<int> last_exit_code() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.last_exit_code;
}

bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  Desktop& d = desktop();
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      // Read before `ready` runs: a change made meanwhile makes the counts differ, and the wait
      // below ends at once.
      seen = d.generation;
    }
    // Called without the lock, so it can use effects() and the like. It is asked at least once,
    // even with a limit of zero.
    if (ready()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Changes outside the port (a worker writing a file) wake no one, so look again
    // every few milliseconds as well.
    auto slice = std::min(deadline, now + std::chrono::milliseconds(5));
    std::unique_lock<std::mutex> lock(d.mutex);
    d.changed.wait_until(lock, slice, [&] { return d.generation != seen; });
  }
}

bool wait_until_idle(std::chrono::milliseconds limit) {
  // Shared with the marker task, which may still be queued after a timed-out wait has returned.
  auto done = std::make_shared<bool>(false);
  Desktop& d = desktop();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.loop_running) return true;
    d.tasks.push_back([done] {
      Desktop& inner = desktop();
      std::lock_guard<std::mutex> lock(inner.mutex);
      *done = true;
      touch_locked(inner);
    });
    touch_locked(d);
  }
  return wait_for(
      [&] {
        std::lock_guard<std::mutex> lock(d.mutex);
        // A loop that quits drops the marker unrun, so the loop's end must end the wait as well.
        return *done || !d.loop_running;
      },
      limit);
}

}  // namespace port::headless

namespace port {

using headless::desktop;
using headless::Desktop;

base::Result<void> prepare_event_loop() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto failure = headless::scripted_failure_locked(d, "prepare_event_loop")) return base::fail(*failure);
  headless::record_locked(d, "prepare_event_loop");
  return base::ok();
}

int run_event_loop(std::function<void()> on_started) {
  Desktop& d = desktop();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.loop_running = true;
    d.quit_requested = false;
    d.quit_code = 0;
    d.loop_thread = std::this_thread::get_id();
    headless::record_locked(d, "run_event_loop");
  }
  // This thread already counts as the UI thread here, and tasks may be posted; they stay queued
  // until the callback returns.
  if (on_started) on_started();
  int code = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(d.mutex);
      d.changed.wait(lock, [&] { return d.quit_requested || !d.tasks.empty(); });
      // Checked before the queue: after quit_event_loop(3) with two tasks waiting, neither runs
      // and the loop returns 3.
      if (d.quit_requested) {
        code = d.quit_code;
        break;
      }
      task = std::move(d.tasks.front());
      d.tasks.pop_front();
    }
    task();
    std::lock_guard<std::mutex> lock(d.mutex);
    headless::touch_locked(d);
  }
  std::lock_guard<std::mutex> lock(d.mutex);
  d.loop_running = false;
  d.tasks.clear();
  d.last_exit_code = code;
  d.loop_thread = std::thread::id();
  headless::record_locked(d, "loop_ended " + std::to_string(code));
  return code;
}

void quit_event_loop(int exit_code) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.loop_running || d.quit_requested) return;
  d.quit_requested = true;
  d.quit_code = exit_code;
  headless::record_locked(d, "quit_event_loop " + std::to_string(exit_code));
}

base::Result<void> run_on_main_thread(std::function<void()> task) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto failure = headless::scripted_failure_locked(d, "run_on_main_thread")) {
    return base::fail(*failure);
  }
  // Refuses from the quit request on, since a task accepted now would be dropped unrun.
  if (!d.loop_running || d.quit_requested) return base::fail("the event loop is not running");
  d.tasks.push_back(std::move(task));
  headless::touch_locked(d);
  return base::ok();
}

bool on_ui_thread() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.loop_running && std::this_thread::get_id() == d.loop_thread;
}

void end_process(int exit_code) {
  {
    Desktop& d = desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    headless::record_locked(d, "end_process " + std::to_string(exit_code));
  }
  // _exit does not flush stdio buffers, so output still held in them is written out first.
  std::fflush(nullptr);
  ::_exit(exit_code);
}

}  // namespace port
