#pragma once
// Whole starts of the shell on the headless desktop, each in a child process of its own
// (the journal is opened once per process), with the journal in a per-test folder.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "main/startup.h"
#include "port/headless/control.h"

namespace start_testing {

// Options that reach no runtime: port 0, millisecond timings, an empty environment.
shell::ShellOptions quiet_options();

// The product's launch with the test's command line and environment, its journal in
// `journal_dir` (ORVANTIDE_DIAGNOSTICS_DIR).
shell::Launch test_launch(std::vector<std::string> arguments, std::map<std::string, std::string> env,
                          const std::filesystem::path& journal_dir);

struct ChildEnd {
  bool exited = false;
  int code = -1;    // the exit code when it exited
  int signal = 0;   // the signal that ended it otherwise
};

// Starts `body` in a child process with a fresh headless desktop scripted by `script`
// and marked as the main thread; the child ends with what `body` returns.
pid_t start_child(std::function<int()> body, port::headless::Script script = {});
// Waits for the child; a child that runs for more than a minute is ended.
ChildEnd wait_child(pid_t child);
// start_child then wait_child.
ChildEnd run_child(std::function<int()> body, port::headless::Script script = {});

// In the child: once the main window exists and the loop has taken every task so far,
// `before_close` runs and the window is closed as the user would; the loop then ends
// (through the tray's Quit when the close only hid the window).
void close_main_window_when_ready(std::function<void()> before_close = {});

// The records of the one launch file in `journal_dir`, in order, without the records of
// the retention sweep, of the runtime's start-up and of the file association (all run
// beside start-up and write when they are done).
std::vector<base::Json> launch_records(const std::filesystem::path& journal_dir);
std::vector<std::string> kinds_of(const std::vector<base::Json>& records);
// The kinds of the journal's own first records of a first launch.
std::vector<std::string> journal_opening();
// The kinds the shell writes after `shell.built` in a run whose main window is closed
// (with close_to_tray off) once the loop is idle: setup, the webview hooks, the close and
// the shut-down.
std::vector<std::string> setup_and_close();

// Waits, bounded, until the launch file in `journal_dir` holds a record of `kind`.
bool wait_for_record(const std::filesystem::path& journal_dir, const std::string& kind);

}  // namespace start_testing
