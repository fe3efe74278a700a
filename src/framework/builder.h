#pragma once
// Assembling the application: plugins, state objects and handlers are added to a
// Builder; build() turns it and a BuildContext into a running App's parts; run() runs
// the event loop.
//
// Threads: everything here is called on the main thread. build() runs the plugins'
// setup hooks; run() becomes the event loop and returns when it ends.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/json.h"
#include "base/result.h"
#include "framework/app.h"
#include "framework/invoke.h"
#include "framework/plugin.h"
#include "framework/run_events.h"
#include "framework/state.h"
#include "framework/uri_schemes.h"
#include "framework/windows.h"
#include "port/image.h"

namespace framework {

struct Builder {
  std::vector<Plugin> plugins;
  std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
  CommandHandler command_handler;
  NeverBlocks command_never_blocks;  // which of its commands may run where they are delivered
  std::function<base::Result<void>(App&)> setup_hook;  // one-shot, run when the loop is ready
  std::vector<WindowEventHandler> window_event_handlers;
};

// A builder with the framework's defaults: no plugins, no states, no handlers.
Builder make_builder();

void add_plugin(Builder& builder, Plugin plugin);

// Registers a state object before the build; the first registration of a type wins.
template <class T>
bool register_state(Builder& builder, std::shared_ptr<T> value) {
  return builder.states->put<T>(std::move(value));
}

// The handler of every call that is not addressed to a plugin; `never_blocks` names the
// commands it may run on the thread that delivers the call.
void set_command_handler(Builder& builder, CommandHandler handler, NeverBlocks never_blocks = {});
// Run once, on the UI thread, when the loop is first ready and the configured windows
// exist; then dropped. A returned error is fatal for the process.
void set_setup_hook(Builder& builder, std::function<base::Result<void>(App&)> hook);
void add_window_event_handler(Builder& builder, WindowEventHandler handler);

// What the application is built from: the compiled-in configuration as the framework
// needs it, and the launch's own facts.
struct BuildContext {
  AppInfo info;
  std::vector<WindowOptions> windows;
  std::optional<port::Image> default_window_icon;
  // Serves the application's own pages under kAssetScheme.
  UriSchemeHandler asset_handler;
  // Holds every call against the access policy; none: only the program's own commands
  // from its own pages pass.
  InvokeGate gate;
  // Each plugin's configuration by plugin name.
  std::map<std::string, base::Json> plugin_config;
  std::vector<std::string> arguments;  // the process's command line, program first
  base::Env env = base::process_env();
};

enum class BuildErrorKind {
  runtime, asset_not_found, io, setup, plugin_initialization, window_not_found,
  webview_not_found, other
};

struct BuildError {
  BuildErrorKind kind = BuildErrorKind::other;
  std::string text;
};

// The outcome of a build: the application; or, when a plugin ended this launch during
// the build (a second instance handed over), the exit code; or the error.
struct Built {
  std::optional<App> app;
  std::optional<int> ended_with;
  std::optional<BuildError> error;
};

Built build(Builder builder, BuildContext context);

// Runs the event loop until the application exits; returns the exit code. On the first
// turn: registers the URI schemes, creates the configured windows, runs the setup hook,
// then reports ready.
int run(App app, RunEventHandler on_run_event);

}  // namespace framework
