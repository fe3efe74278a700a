#pragma once
// The application handle. Every part of the program reaches the running application
// through an App: its state objects, windows, events, pools and exit.
//
// Threads: an App may be copied and used from any thread. Functions that change what the
// user sees post their work to the UI thread when called elsewhere (see windows.h).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/json.h"
#include "base/result.h"
#include "port/image.h"

namespace framework {

struct AppCore;  // the framework's own; only its functions look inside

struct App {
  std::shared_ptr<AppCore> core;
};

// What the program says about itself (from its compiled-in configuration).
struct AppInfo {
  std::string name;        // "Orvantide"
  std::string version;     // "0.1.54"
  std::string identifier;  // the reverse-domain application identifier
};

const AppInfo& app_info(const App& app);
// The default icon of the application's windows, from the configuration.
const std::optional<port::Image>& default_window_icon(const App& app);
// The configuration of plugin `name`; null when it has none.
const base::Json& plugin_config(const App& app, const std::string& name);
// The launch's command line, program first.
const std::vector<std::string>& launch_arguments(const App& app);
// The environment the application was built with.
const base::Env& app_env(const App& app);

// The exit code with which a restart request reaches the run events.
inline constexpr int kRestartExitCode = 2147483647;

// Asks the loop to end with `code`: the run events see exit requested (with the code),
// then exit; then the loop ends and run() returns the code. Any thread.
void exit_app(const App& app, int code);

// As exit_app with kRestartExitCode; once the loop has ended the program is started
// again with the same arguments. Any thread.
void restart_app(const App& app);

// The desktop session is ending and takes the process with it: the run events see exit
// (and not exit requested: nobody asked to end) and the program's shut-down runs now,
// unless an exit already ran. The loop is not ended; the caller ends the process. UI
// thread.
void shut_down_for_session_end(const App& app);

// Queues `task` on the UI thread; fails when the loop is not running.
base::Result<void> run_on_main_thread(const App& app, std::function<void()> task);

}  // namespace framework
