/*
 * Turns tables of named commands into plugins and keeps the objects that pages open through them.
 * A call is matched by name, its payload becomes arguments, and the command runs at once or as a
 * UI thread task; answer() then sends the outcome. Resources sit in the shared BuiltinState by
 * window label and id, and the functions ending in _locked rely on the caller holding its mutex.
 */
#include "framework/builtin_plugins.h"

#include <iterator>
#include <memory>
#include <string_view>

#include "framework/builtin_state.h"
#include "framework/core.h"
#include "port/event_loop.h"

namespace framework {
namespace {

constexpr const char* kLoopGoneText = "the application is shutting down";

void answer(const Reply& reply, const base::Result<base::Json>& outcome) {
  if (outcome) {
    reply.resolve(*outcome);
  } else {
    reply.reject(outcome.error());
  }
}

base::Result<void> port_remove_tray_later(port::TrayId tray) {
  return port::run_on_main_thread([tray] { (void)port::remove_tray(tray); });
}

// A raw byte payload becomes an object with the single key `bytes`, so commands read it like any
// other argument; three bytes arrive as a binary value of length 3.
base::Result<CommandArgs> args_of(Invoke& call) {
  if (const auto* bytes = std::get_if<Bytes>(&call.payload)) {
    base::Json object = base::Json::object();
    object["bytes"] = base::Json::binary(std::vector<std::uint8_t>(bytes->data.begin(), bytes->data.end()));
    return CommandArgs{call.command, std::move(object)};
  }
  return object_args(call);
}

}  // namespace

Plugin builtin_plugin(std::string name, std::map<std::string, BuiltinCommand> table) {
  Plugin plugin;
  plugin.name = std::move(name);
  // Shared because both lambdas outlive this function and use the same table. std::less<> lets
  // never_blocks search with a string_view without building a string.
  auto shared = std::make_shared<std::map<std::string, BuiltinCommand, std::less<>>>(
      std::make_move_iterator(table.begin()), std::make_move_iterator(table.end()));
  plugin.never_blocks = [shared](std::string_view command) {
    auto found = shared->find(command);
    // A UI command gives false even if it is marked as never blocking, since it has to be posted;
    // an unknown name gives false too.
    return found != shared->end() && !found->second.on_ui && found->second.never_blocks;
  };
  plugin.command_handler = [shared](Invoke& call) {
    auto found = shared->find(call.command);
    // An unknown name leaves the reply untouched, whereas bad arguments below are rejected here
    // and count as handled.
    if (found == shared->end()) return false;
    auto args = args_of(call);
    if (!args) {
      call.reply.reject(args.error());
      return true;
    }
    const BuiltinCommand& command = found->second;
    if (!command.on_ui) {
      answer(call.reply, command.run(call, *args));
      return true;
    }
    // The task owns the call and its arguments through shared pointers, which also keep the
    // closure copyable, as std::function requires. `call` must not be used after this move.
    auto moved = std::make_shared<Invoke>(std::move(call));
    auto moved_args = std::make_shared<CommandArgs>(std::move(*args));
    Reply reply = moved->reply;
    auto run = command.run;
    auto posted = run_on_main_thread(moved->app, [moved, moved_args, run] {
      answer(moved->reply, run(*moved, *moved_args));
    });
    if (!posted) reply.reject(kLoopGoneText);
    return true;
  };
  return plugin;
}

BuiltinState& builtin_state(const App& app) { return *app.core->builtin; }

// One counter serves all windows: with next_rid at 5, a resource for one window gets 5 and the
// next, for another window, gets 6.
ResourceId add_resource_locked(BuiltinState& state, const std::string& label, Resource resource) {
  ResourceId rid = state.next_rid++;
  state.resources[label][rid] = std::move(resource);
  return rid;
}

std::string unknown_resource_text(ResourceId rid) {
  return "no resource with id " + std::to_string(rid) + " is open in this window";
}

// Searches only under the given label, so a window cannot reach another's resource by its id. The
// pointer leads into the map and holds only while the mutex is held and the entry stays.
base::Result<Resource*> find_resource_locked(BuiltinState& state, const std::string& label, ResourceId rid) {
  auto window = state.resources.find(label);
  if (window == state.resources.end()) return base::fail(unknown_resource_text(rid));
  auto found = window->second.find(rid);
  if (found == window->second.end()) return base::fail(unknown_resource_text(rid));
  return &found->second;
}

// Compares by pointer: the same node keeps its id in this window, while an equal menu in another
// node gets a new one.
ResourceId rid_of_menu_locked(BuiltinState& state, const std::string& label, const std::shared_ptr<MenuNode>& menu) {
  for (auto& [rid, resource] : state.resources[label]) {
    if (resource.menu == menu) return rid;
  }
  return add_resource_locked(state, label, Resource{nullptr, menu, nullptr});
}

// Hands the resources back instead of destroying them, so that the caller can drop them after
// releasing the mutex.
std::vector<Resource> forget_window_locked(BuiltinState& state, const std::string& label) {
  std::vector<Resource> gone;
  auto window = state.resources.find(label);
  if (window != state.resources.end()) {
    for (auto& [rid, resource] : window->second) gone.push_back(std::move(resource));
    state.resources.erase(window);
  }
  state.event_listeners.erase(label);
  state.app_listeners.erase(label);
  // The menu bar is held outside the resource table, so it is wrapped as a resource to leave by
  // the same route.
  if (auto bar = state.window_menus.find(label); bar != state.window_menus.end()) {
    gone.push_back(Resource{nullptr, bar->second, nullptr});
    state.window_menus.erase(bar);
  }
  return gone;
}

void forget_window_builtins(const App& app, const std::string& label) {
  std::vector<Resource> gone;
  {
    BuiltinState& state = builtin_state(app);
    std::lock_guard<std::mutex> lock(state.mutex);
    gone = forget_window_locked(state, label);
  }
  // Trays whose last holder this was go with it (their own destructor removes them).
  gone.clear();
}

PageTray::~PageTray() {
  // A zero id stands for no native tray, so there is nothing to post.
  if (native == 0) return;
  port::TrayId tray = native;
  // Posted, so that a resource dropped under a lock never reaches into the port there.
  (void)port_remove_tray_later(tray);
}

Plugin resources_plugin() {
  std::map<std::string, BuiltinCommand> table;
  table["close"] = {true, [](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
    auto rid = rid_arg(args, "rid");
    if (!rid) return base::fail(rid.error());
    // Declared ahead of the lock and filled by a move, so the resource is destroyed after the
    // mutex is released; erasing it in place would destroy it under the lock.
    Resource dropped;
    {
      BuiltinState& state = builtin_state(call.app);
      std::lock_guard<std::mutex> lock(state.mutex);
      auto found = find_resource_locked(state, call.window_label, *rid);
      if (!found) return base::fail(found.error());
      dropped = std::move(**found);
      state.resources[call.window_label].erase(*rid);
    }
    return base::Json(nullptr);
  }};
  return builtin_plugin("resources", std::move(table));
}

// build() takes the built-in plugins from this list, so a new one must be added here to be found.
std::vector<Plugin> builtin_plugins() {
  return {app_plugin(),  event_plugin(), image_plugin(),   menu_plugin(),  path_plugin(),
          resources_plugin(), tray_plugin(),  webview_plugin(), window_plugin()};
}

}  // namespace framework
