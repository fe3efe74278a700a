// The window and webview plugins: what the desktop says about the application's windows,
// their webviews, the monitors and the pointer, and the two internal toggles.
#include "framework/builtin_plugins.h"
#include "framework/core.h"
#include "framework/monitors.h"
#include "port/window.h"

namespace framework {
namespace {

// The window a call names with `label`, else the caller's own.
base::Result<port::WindowId> target_window(Invoke& call, const CommandArgs& args) {
  // An absent label is fine and means the calling window, while a label that cannot be read as
  // text is an error and does not fall back to the caller.
  auto label = optional_text_arg(args, "label");
  if (!label) return base::fail(label.error());
  std::string name = label->value_or(call.window_label);
  // The lookup goes through the core's window map, so a window that was destroyed since the page
  // learned its label ends in the error below and not in a stale handle.
  auto native = native_window(*call.app.core, name);
  if (!native) return base::fail("window not found: " + name);
  return *native;
}

// Joins the two steps that can fail, finding the window and asking the port about it, so that
// callers have one result to test.
base::Result<port::WindowFacts> facts_of(Invoke& call, const CommandArgs& args) {
  auto window = target_window(call, args);
  if (!window) return base::fail(window.error());
  return port::window_facts(*window);
}

// A command that answers one fact of the named window.
BuiltinCommand fact(std::function<base::Json(const port::WindowFacts&)> read) {
  // The command keeps its own copy of `read` and asks for the facts anew on each call, so an
  // answer reflects the window at that moment. `read` itself cannot report an error; it runs only
  // once the facts are there.
  return {true, [read](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
            auto facts = facts_of(call, args);
            if (!facts) return base::fail(facts.error());
            return read(*facts);
          }};
}

// Wraps commands that need the monitor list. The list is fetched on each call, before the
// arguments are looked at, so a desktop that cannot name its monitors fails the command even when
// the arguments are wrong too. Unlike the reader given to fact, this one may fail by itself.
BuiltinCommand monitors_command(std::function<base::Result<base::Json>(Invoke&, const CommandArgs&,
                                                                       const std::vector<port::Monitor>&)> read) {
  return {true, [read](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
            auto monitors = port::list_monitors();
            if (!monitors) return base::fail(monitors.error());
            return read(call, args, *monitors);
          }};
}

BuiltinCommand nothing_to_name() {
  // Names of mobile activities and scenes; a desktop window has neither.
  return {false, [](Invoke&, const CommandArgs&) -> base::Result<base::Json> { return base::Json(nullptr); }, true};
}

}  // namespace

// Each table key is the command name a page uses, and the finished table is handed to
// builtin_plugin. Most entries differ only in the field they read, so a new window fact needs one
// line here and a field in port::WindowFacts.
Plugin window_plugin() {
  std::map<std::string, BuiltinCommand> table;
  table["get_all_windows"] = {false, [](Invoke& call, const CommandArgs&) -> base::Result<base::Json> {
                                // Needs no native call: the labels are copied from the core's
                                // window map under its mutex.
                                return base::Json(window_labels(call.app));
                              },
                              true};
  table["title"] = fact([](const port::WindowFacts& f) { return base::Json(f.title); });
  table["scale_factor"] = fact([](const port::WindowFacts& f) { return base::Json(f.scale_factor); });
  table["inner_position"] = fact([](const port::WindowFacts& f) { return position_json(f.inner_position); });
  table["outer_position"] = fact([](const port::WindowFacts& f) { return position_json(f.outer_position); });
  table["inner_size"] = fact([](const port::WindowFacts& f) { return size_json(f.inner_size); });
  table["outer_size"] = fact([](const port::WindowFacts& f) { return size_json(f.outer_size); });
  table["is_fullscreen"] = fact([](const port::WindowFacts& f) { return base::Json(f.fullscreen); });
  table["is_minimized"] = fact([](const port::WindowFacts& f) { return base::Json(f.minimized); });
  table["is_maximized"] = fact([](const port::WindowFacts& f) { return base::Json(f.maximized); });
  table["is_focused"] = fact([](const port::WindowFacts& f) { return base::Json(f.focused); });
  table["is_decorated"] = fact([](const port::WindowFacts& f) { return base::Json(f.decorated); });
  table["is_resizable"] = fact([](const port::WindowFacts& f) { return base::Json(f.resizable); });
  table["is_maximizable"] = fact([](const port::WindowFacts& f) { return base::Json(f.maximizable); });
  table["is_minimizable"] = fact([](const port::WindowFacts& f) { return base::Json(f.minimizable); });
  table["is_closable"] = fact([](const port::WindowFacts& f) { return base::Json(f.closable); });
  table["is_visible"] = fact([](const port::WindowFacts& f) { return base::Json(f.visible); });
  table["is_enabled"] = fact([](const port::WindowFacts& f) { return base::Json(f.enabled); });
  table["is_always_on_top"] = fact([](const port::WindowFacts& f) { return base::Json(f.always_on_top); });
  table["theme"] = fact([](const port::WindowFacts& f) {
    // Anything other than dark is answered as "light", so the page gets one of two words.
    return base::Json(f.theme == port::Theme::dark ? "dark" : "light");
  });
  table["activity_name"] = nothing_to_name();
  table["scene_identifier"] = nothing_to_name();
  table["available_monitors"] = monitors_command(
      [](Invoke&, const CommandArgs&, const std::vector<port::Monitor>& monitors) -> base::Result<base::Json> {
        // Starting from an explicit array makes an empty monitor list answer [] and not null.
        base::Json all = base::Json::array();
        for (const auto& monitor : monitors) all.push_back(monitor_json(monitor));
        return all;
      });
  table["primary_monitor"] = monitors_command(
      [](Invoke&, const CommandArgs&, const std::vector<port::Monitor>& monitors) -> base::Result<base::Json> {
        return monitor_json(primary_monitor(monitors));
      });
  table["current_monitor"] = monitors_command(
      [](Invoke& call, const CommandArgs& args, const std::vector<port::Monitor>& monitors) -> base::Result<base::Json> {
        // Takes the same optional `label` as the fact commands, so a page can ask for the monitor
        // of another window as well as its own.
        auto facts = facts_of(call, args);
        if (!facts) return base::fail(facts.error());
        // The outer box is used, so the window's frame counts when its monitor is chosen, not just
        // the page area.
        return monitor_json(monitor_of_box(monitors, facts->outer_position, facts->outer_size));
      });
  table["monitor_from_point"] = monitors_command(
      [](Invoke&, const CommandArgs& args, const std::vector<port::Monitor>& monitors) -> base::Result<base::Json> {
        // This is the largest signed 32-bit value, so a coordinate within the bounds fits the
        // casts below. The range is symmetric, which leaves out -2147483648 although the type
        // could hold it.
        constexpr double kLimit = 2147483647;
        auto x = number_arg(args, "x", -kLimit, kLimit);
        if (!x) return base::fail(x.error());
        auto y = number_arg(args, "y", -kLimit, kLimit);
        if (!y) return base::fail(y.error());
        // The casts cut fractions towards zero: 1919.7 becomes 1919 and -0.5 becomes 0.
        port::PixelPoint point{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
        return monitor_json(monitor_at(monitors, point));
      });
  table["cursor_position"] = {true, [](Invoke&, const CommandArgs&) -> base::Result<base::Json> {
                                // The pointer belongs to no window, so `label` is not read here,
                                // and a desktop that does not tell the position makes the command
                                // fail.
                                auto point = port::cursor_position();
                                if (!point) return base::fail(point.error());
                                return position_json(*point);
                              }};
  table["internal_toggle_maximize"] = {true, [](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
                                         auto window = target_window(call, args);
                                         if (!window) return base::fail(window.error());
                                         // The facts are read right before the toggle because the
                                         // window's abilities decide whether it may happen.
                                         auto facts = port::window_facts(*window);
                                         if (!facts) return base::fail(facts.error());
                                         // As a double click on the title bar: only a window
                                         // the user may resize and maximize changes.
                                         if (!facts->resizable || !facts->maximizable) return base::Json(nullptr);
                                         auto toggled = port::toggle_maximize(*window);
                                         if (!toggled) return base::fail(toggled.error());
                                         return base::Json(nullptr);
                                       }};
  return builtin_plugin("window", std::move(table));
}

// Works on windows throughout: a `label` given to these commands is looked up in the window map,
// which is enough because a webview shares its window's label.
Plugin webview_plugin() {
  std::map<std::string, BuiltinCommand> table;
  table["get_all_webviews"] = {false, [](Invoke& call, const CommandArgs&) -> base::Result<base::Json> {
                                 base::Json all = base::Json::array();
                                 // Every window holds one webview of the same label.
                                 for (const auto& label : window_labels(call.app)) {
                                   // For a window "main" this adds {"label": "main",
                                   // "window_label": "main"}.
                                   all.push_back({{"label", label}, {"window_label", label}});
                                 }
                                 return all;
                               },
                               true};
  // Position and size come from the same port::WindowFacts as the window commands, so fact serves
  // here unchanged and an unknown label gives the same error.
  table["webview_position"] = fact([](const port::WindowFacts& f) { return position_json(f.webview_position); });
  table["webview_size"] = fact([](const port::WindowFacts& f) { return size_json(f.webview_size); });
  table["internal_toggle_devtools"] = {true, [](Invoke& call, const CommandArgs& args) -> base::Result<base::Json> {
                                         auto window = target_window(call, args);
                                         if (!window) return base::fail(window.error());
                                         // Nothing is tested beforehand, unlike in
                                         // internal_toggle_maximize; the port's answer alone
                                         // decides between null and an error.
                                         auto toggled = port::toggle_devtools(*window);
                                         if (!toggled) return base::fail(toggled.error());
                                         return base::Json(nullptr);
                                       }};
  return builtin_plugin("webview", std::move(table));
}

}  // namespace framework
