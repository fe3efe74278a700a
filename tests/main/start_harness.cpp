/*
 * Runs whole shell starts in forked children and reads their journals back from disk in the
 * parent. A test builds a Launch with quiet options, passes a body that runs it to run_child, and
 * usually has a closer thread started in that body to end the event loop. Parent and child share
 * no memory after the fork, so results travel through the exit status, the launch file or files
 * the child writes.
 */
#include "main/start_harness.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/fatal.h"
#include "base/thread.h"
#include "diagnostics/launch_files.h"

namespace start_testing {

shell::ShellOptions quiet_options() {
  shell::ShellOptions options;
  options.runtime.port = 0;  // nothing answers on port 0
  options.runtime.environment = std::map<std::string, std::string>{};
  options.runtime.timings.probe_timeout = std::chrono::milliseconds(50);
  options.runtime.timings.health_wait = std::chrono::milliseconds(50);
  options.runtime.timings.health_poll = std::chrono::milliseconds(5);
  options.runtime.timings.restart_timeout = std::chrono::milliseconds(200);
  options.runtime.timings.runtime_call_timeout = std::chrono::milliseconds(200);
  // One hour, so the monitor does not tick within the life of a test child, which is ended after a
  // minute.
  options.runtime.timings.monitor_tick = std::chrono::milliseconds(3600000);
  options.runtime.listener_owners = [](std::uint16_t) -> base::Result<std::vector<std::uint32_t>> {
    return std::vector<std::uint32_t>{};
  };
  return options;
}

shell::Launch test_launch(std::vector<std::string> arguments, std::map<std::string, std::string> env,
                          const std::filesystem::path& journal_dir) {
  // Set after the caller's entries, so it wins over a journal folder the test may have put in env.
  env["ORVANTIDE_DIAGNOSTICS_DIR"] = journal_dir.string();
  shell::Launch launch = shell::product_launch(std::move(arguments));
  launch.env = base::fixed_env(std::move(env));
  launch.run_diagnostics_mode = [](const shell::RunChoice&) { return 42; };
  // No runtime answers and none is started; its console lines go to standard error.
  launch.shell_options = std::make_shared<shell::ShellOptions>(quiet_options());
  return launch;
}

pid_t start_child(std::function<int()> body, port::headless::Script script) {
  // Output still buffered at the fork would be copied into the child and printed a second time by
  // its own flush.
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    ::alarm(60);
    port::headless::reset(std::move(script));
    base::mark_main_thread();
    int code = body();
    // _exit skips the flush of the standard streams that a normal exit performs, so it is done by
    // hand here.
    std::fflush(nullptr);
    ::_exit(code);
  }
  return child;
}

ChildEnd wait_child(pid_t child) {
  int status = 0;
  ChildEnd end;
  // A failed wait gives the defaults: not exited, code -1, signal 0.
  if (::waitpid(child, &status, 0) != child) return end;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

ChildEnd run_child(std::function<int()> body, port::headless::Script script) {
  return wait_child(start_child(std::move(body), std::move(script)));
}

void close_main_window_when_ready(std::function<void()> before_close) {
  base::spawn_thread("test-closer", [before_close] {
    std::optional<port::headless::WindowRecord> main;
    port::headless::wait_for([&] {
      main = port::headless::window_titled("Orvantide");
      // Both are needed: a window can exist before the loop that handles its close is running.
      return port::headless::loop_running() && main.has_value();
    }, std::chrono::milliseconds(30000));
    port::headless::wait_until_idle();
    // Also runs when the wait above timed out without finding a window; the check for that comes
    // after it.
    if (before_close) before_close();
    if (!main) return;
    port::headless::click_close(main->id);
    port::headless::wait_until_idle();
    // With close_to_tray on the window only hides: the tray's Quit ends the run.
    auto after = port::headless::window(main->id);
    // A stopped loop or a destroyed window means the close was enough, and the tray is left alone.
    if (!port::headless::loop_running() || !after || after->destroyed) return;
    for (const auto& tray : port::headless::trays()) {
      if (!tray.removed) port::headless::choose_tray_item(tray.id, "quit");
    }
  }).detach();
}

std::vector<base::Json> launch_records(const std::filesystem::path& journal_dir) {
  auto files = diagnostics::list_launch_files(journal_dir / "launches");
  // Two launch files count as a failure just like none, so each start needs a journal folder of
  // its own.
  if (files.size() != 1) return {};
  auto content = diagnostics::read_launch_file(files[0].path);
  std::vector<base::Json> records;
  if (!content) return records;
  for (auto& record : content->records) {
    std::string kind = record.value("kind", "");
    if (kind != "diagnostics.retention" && kind != "share_in.registered" && kind.rfind("runner.", 0) != 0) {
      records.push_back(std::move(record));
    }
  }
  return records;
}

std::vector<std::string> journal_opening() { return {"launch.start", "prior.none", "prior.crash_references"}; }

// The first six kinds end with "webview.hooks" and the rest is the close. The two-launch test
// splits the list at index 6, so a kind added to the set-up half moves that split.
std::vector<std::string> setup_and_close() {
  return {"shell.setup",     "shell.session_end_hook", "shell.runtime_paths", "shell.tray_ready",
          "webview.ready",   "webview.hooks",          "shutdown.intent",     "shell.window_destroyed",
          "shutdown.intent", "shutdown.completed"};
}

std::vector<std::string> kinds_of(const std::vector<base::Json>& records) {
  std::vector<std::string> kinds;
  for (const auto& record : records) kinds.push_back(record.value("kind", ""));
  return kinds;
}

// Looks through launch_records, so a kind filtered out there, such as one starting with "runner.",
// is not found and the wait runs its full 20 seconds.
bool wait_for_record(const std::filesystem::path& journal_dir, const std::string& kind) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& found : kinds_of(launch_records(journal_dir))) {
      if (found == kind) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace start_testing
