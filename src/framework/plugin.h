#pragma once
// A plugin: a name plus optional hooks. A hook that is not set does nothing.
//
// Threads: `setup` runs during build() on the thread that builds (the main thread), in
// the order in which the plugins were added. `command_handler` runs on an IPC worker
// thread, or where the call is delivered for the commands `never_blocks` names.
// `webview_ready` and `run_event` run on the UI thread. Scheme handlers: see
// uri_schemes.h.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "framework/app.h"
#include "framework/invoke.h"
#include "framework/run_events.h"
#include "framework/uri_schemes.h"
#include "framework/windows.h"

namespace framework {

struct Plugin {
  std::string name;
  // Receives the calls addressed as plugin:<name>|<command>; Invoke::command is <command>.
  CommandHandler command_handler;
  // Which of those commands may run on the thread that delivers the call.
  NeverBlocks never_blocks;
  // Run once during the build; an error fails the build (plugin_initialization).
  std::function<base::Result<void>(App&)> setup;
  // Injected into the top frame of every webview, before the page's own scripts.
  std::string init_script;
  // Called once for every webview the framework creates, after it exists.
  std::function<void(Window&)> webview_ready;
  std::vector<std::pair<std::string, UriSchemeHandler>> uri_schemes;
  std::function<void(App&, RunEvent&)> run_event;
};

}  // namespace framework
