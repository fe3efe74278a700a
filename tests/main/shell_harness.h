#pragma once
// The shell assembled in-process on the headless desktop: its handlers, the states that
// start-up registers, a window "main" and the test's own data folders, with the journal
// of the test process read back record by record.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "framework/builder.h"
#include "framework/harness.h"
#include "main/shell_options.h"
#include "port/headless/control.h"
#include "support/temp_dir.h"

namespace shell_testing {

// The test process's journal, opened once in a folder that lasts as long as the process.
// A tap sees the records written after it was made.
class JournalTap {
 public:
  JournalTap();
  std::vector<base::Json> records() const;
  std::vector<base::Json> of_kind(const std::string& kind) const;
  // The kinds in order, only those listed in `wanted` when it is not empty.
  std::vector<std::string> kinds(const std::vector<std::string>& wanted = {}) const;
  // Waits, bounded, for a record of `kind`.
  bool wait_for(const std::string& kind) const;

 private:
  std::size_t start_ = 0;
};

// Lines the shell wrote to standard error, caught.
class ErrorLines {
 public:
  std::function<void(std::string_view)> sink() const;
  std::vector<std::string> lines() const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Options that reach the stand-in on `port` with a token in `home`.
void reach_stand_in(shell::ShellOptions& options, std::uint16_t port, const std::filesystem::path& home);

struct ShellSetup {
  std::vector<std::string> arguments = {"/opt/orvantide/orvantide-desktop"};
  bool run_setup = true;                          // the shell's setup routine as the setup hook
  std::vector<framework::WindowOptions> windows;  // beside "main"
  bool main_window = true;
  // Runs on the builder before the build: states of the test's own, other handlers.
  std::function<void(framework::Builder&)> before_build;
  // Changes the quiet options before they are registered.
  std::function<void(shell::ShellOptions&)> options;
  // The access gate; none: the framework's own, which refuses every plugin call.
  framework::InvokeGate gate;
};

class ShellApp;
// Runs before anything starts: files in the app's folders, the desktop's script.
using PrepareShell = std::function<void(ShellApp& shell, port::headless::Script& script)>;

class ShellApp {
 public:
  explicit ShellApp(ShellSetup setup = {}, const PrepareShell& prepare = {});

  framework::App& app() { return running_->app(); }
  framework_testing::RunningApp& running() { return *running_; }
  port::WindowId window(const std::string& label) const { return running_->window(label); }
  // A call from the window, answered: {"ok": bool, "value": ...}.
  base::Json invoke(const std::string& label, const std::string& key, base::Json payload = base::Json::object());
  // The events the window's page received: {"event": ..., "payload": ...}, in order.
  std::vector<base::Json> events(const std::string& label) const;
  std::vector<base::Json> events_named(const std::string& label, const std::string& name) const;

  // The program's roaming and local data folders (inside the test's folder).
  std::filesystem::path roaming() const;
  std::filesystem::path local() const;
  // The temporary folder the shell is given (TMPDIR), inside the test's folder too.
  std::filesystem::path temporary() const;

  testing_support::TempDir home;
  ErrorLines errors;

 private:
  std::optional<framework_testing::RunningApp> running_;
};

}  // namespace shell_testing
