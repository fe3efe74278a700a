// The app plugin (what the application says about itself, and its listeners) and the
// event plugin (the pages' listeners, and events sent from pages).
#include "framework/builtin_plugins.h"
#include "framework/builtin_state.h"
#include "framework/core.h"
#include "framework/events.h"

#ifndef OV_FRAMEWORK_VERSION
#error "the framework's version is given by the build"
#endif

namespace framework {
namespace {

using Listeners = std::map<std::string, std::map<std::uint64_t, std::string>> BuiltinState::*;

// Checks the name before a listener table or an emit sees it. A missing text and a malformed name
// fail with different messages, both meant for the page.
base::Result<std::string> event_name_arg(const CommandArgs& args) {
  auto event = text_arg(args, "event");
  if (!event) return base::fail(event.error());
  if (!is_valid_event_name(*event)) return base::fail("invalid event name: " + *event);
  return *event;
}

// Records a listener for the calling window in the table that `listeners` points to, so the app
// and event plugins share this code but not their entries.
base::Result<base::Json> add_listener(Invoke& call, const CommandArgs& args, Listeners listeners) {
  auto event = event_name_arg(args);
  if (!event) return base::fail(event.error());
  // Checked before the table is indexed, because indexing would create an entry for a label that
  // has no window.
  if (!native_window(*call.app.core, call.window_label)) return base::fail("window not found: " + call.window_label);
  BuiltinState& state = builtin_state(call.app);
  std::lock_guard<std::mutex> lock(state.mutex);
  // Both tables draw ids from this one counter: with next_listener at 7, a `listen` gets 7 and a
  // `register_listener` right after it gets 8.
  std::uint64_t id = state.next_listener++;
  (state.*listeners)[call.window_label][id] = *event;
  return base::Json(id);
}

// Removes a listener only when window, id and event name all agree. The lower bound of 1 rejects
// zero and negative ids before the cast to an unsigned key.
base::Result<base::Json> drop_listener(Invoke& call, const CommandArgs& args, Listeners listeners) {
  auto event = event_name_arg(args);
  if (!event) return base::fail(event.error());
  auto id = whole_arg(args, "id", 1, std::numeric_limits<std::int64_t>::max());
  if (!id) return base::fail(id.error());
  BuiltinState& state = builtin_state(call.app);
  std::lock_guard<std::mutex> lock(state.mutex);
  // Indexing gives a window without listeners an empty table, so the search below misses and ends
  // in the ordinary error.
  auto& mine = (state.*listeners)[call.window_label];
  auto found = mine.find(static_cast<std::uint64_t>(*id));
  // If id 7 was registered for `a`, a request to drop 7 for `b` fails and leaves it in place;
  // dropping the same listener twice fails the second time.
  if (found == mine.end() || found->second != *event) {
    return base::fail("no listener " + std::to_string(*id) + " for `" + *event + "` in this window");
  }
  mine.erase(found);
  return base::Json(nullptr);
}

// The payload of an emit: absent counts as null.
base::Json payload_of(const CommandArgs& args) {
  auto found = args.object.find("payload");
  return found == args.object.end() ? base::Json(nullptr) : *found;
}

// emit_to's target: a window label, or {"label": label}.
base::Result<std::string> target_arg(const CommandArgs& args) {
  auto found = args.object.find("target");
  if (found != args.object.end()) {
    if (found->is_string()) return found->get<std::string>();
    if (found->is_object() && found->contains("label") && (*found)["label"].is_string()) {
      return (*found)["label"].get<std::string>();
    }
  }
  // Reached when the target is absent or has the wrong shape, for example a number or {"label":
  // 5}.
  return base::fail(invalid_arg_text(args, "target", "expected a window label"));
}

}  // namespace

Plugin app_plugin() {
  std::map<std::string, BuiltinCommand> table;
  // Wraps a reader that needs no arguments as a command. It stays off the UI thread and is marked
  // as never blocking, so the plugin's never_blocks answers true for it.
  auto fact = [](std::function<base::Json(const App&)> read) {
    return BuiltinCommand{false,
                          [read](Invoke& call, const CommandArgs&) -> base::Result<base::Json> {
                            return read(call.app);
                          },
                          true};
  };
  table["name"] = fact([](const App& app) { return base::Json(app_info(app).name); });
  table["version"] = fact([](const App& app) { return base::Json(app_info(app).version); });
  table["identifier"] = fact([](const App& app) { return base::Json(app_info(app).identifier); });
  table["framework_version"] = fact([](const App&) { return base::Json(OV_FRAMEWORK_VERSION); });
  // The program is not installed from a package that names its kind.
  table["bundle_type"] = fact([](const App&) { return base::Json(nullptr); });
  table["supports_multiple_windows"] = fact([](const App&) { return base::Json(true); });
  // Runs on the UI thread, as `remove_listener` does, and passes the member pointer that selects
  // the app plugin's own table.
  table["register_listener"] = {true, [](Invoke& call, const CommandArgs& args) {
                                  return add_listener(call, args, &BuiltinState::app_listeners);
                                }};
  table["remove_listener"] = {true, [](Invoke& call, const CommandArgs& args) {
                                return drop_listener(call, args, &BuiltinState::app_listeners);
                              }};
  return builtin_plugin("app", std::move(table));
}

// Listening and unlistening are UI commands; the two emits run on the thread that calls the
// command handler.
Plugin event_plugin() {
  std::map<std::string, BuiltinCommand> table;
  table["listen"] = {true, [](Invoke& call, const CommandArgs& args) {
                       return add_listener(call, args, &BuiltinState::event_listeners);
                     }};
  table["unlisten"] = {true, [](Invoke& call, const CommandArgs& args) {
                         return drop_listener(call, args, &BuiltinState::event_listeners);
                       }};
  // The name is checked before anything is sent, and the page gets null once emit reports success
  // or the error text when it fails.
  table["emit"] = {false, [](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
                     auto event = event_name_arg(args);
                     if (!event) return base::fail(event.error());
                     auto sent = emit(call.app, *event, payload_of(args));
                     if (!sent) return base::fail(sent.error());
                     return base::Json(nullptr);
                   }};
  // The target is read before the event, so a call that lacks both is told about the target first.
  table["emit_to"] = {false, [](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
                        auto target = target_arg(args);
                        if (!target) return base::fail(target.error());
                        auto event = event_name_arg(args);
                        if (!event) return base::fail(event.error());
                        auto sent = emit_to(call.app, *target, *event, payload_of(args));
                        if (!sent) return base::fail(sent.error());
                        return base::Json(nullptr);
                      }};
  return builtin_plugin("event", std::move(table));
}

}  // namespace framework
