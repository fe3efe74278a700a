#pragma once
// The framework's built-in plugins, which every application has: app, event, image, menu,
// path, resources, tray, webview and window (called as plugin:<name>|<command>). Their
// page-facing contract (arguments, replies, failure texts) is page_contract.md.
//
// Threads: those that read or change windows, menus, trays or resources run on the UI
// thread and answer there; the others answer at once on the thread they arrive on: the
// pure ones (path operations, application facts, window labels) where the page's call
// is delivered, the rest (image reads, folders of the desktop) on an IPC worker.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "framework/command_args.h"
#include "framework/plugin.h"

namespace framework {

// The nine plugins, in that order.
std::vector<Plugin> builtin_plugins();

// Takes what a closed window's pages held: resources, listeners, its menu bar.
void forget_window_builtins(const App& app, const std::string& label);

// --- for the plugins' own files ---

struct BuiltinCommand {
  bool on_ui = true;  // run on the UI thread, else answered on the thread the call arrives on
  std::function<base::Result<base::Json>(Invoke& call, const CommandArgs& args)> run;
  // Pure work: no file or desktop reads, no lock held longer than a copy. Such a command
  // answers on the thread that delivers the call (never_blocks in invoke.h).
  bool never_blocks = false;
};

// The plugin `name` serving the commands of `table`; a bytes payload reaches them as
// {"bytes": <binary>}.
Plugin builtin_plugin(std::string name, std::map<std::string, BuiltinCommand> table);

Plugin app_plugin();
Plugin event_plugin();
Plugin image_plugin();
Plugin menu_plugin();
Plugin path_plugin();
Plugin resources_plugin();
Plugin tray_plugin();
Plugin webview_plugin();
Plugin window_plugin();

}  // namespace framework
