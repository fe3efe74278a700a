/*
 * Creates the application's windows, keeps the map from label to native handle, and forwards
 * operations and native events between the two sides. A Window value carries just the application
 * and a label, so each operation looks the handle up when it runs and fails if the window has
 * gone. Creation enters the window in the map, and the destroyed callback removes it and starts
 * the exit sequence after the last one. The map is shared between threads under the core's mutex,
 * which is released before handlers and plugin hooks run because they may call back into these
 * functions.
 */
#include "framework/windows.h"

#include "framework/builtin_plugins.h"
#include "framework/core.h"
#include "framework/monitors.h"
#include "framework/page_bridge.h"
#include "framework/uri_schemes.h"
#include "port/event_loop.h"

namespace framework {
namespace {

bool is_absolute_url(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

// The handlers get the same event object in turn, so a cancellation set by one is seen by those
// after it and by the caller.
void deliver_window_event(const std::shared_ptr<AppCore>& core, const std::string& label, WindowEvent& event) {
  Window window{app_of(core), label};
  for (auto& handler : core->parts.window_event_handlers) {
    if (handler) handler(window, event);
  }
}

port::WindowCallbacks callbacks_for(const std::shared_ptr<AppCore>& core, const WindowOptions& options) {
  // The native window keeps these callbacks, so they hold the core weakly and do not extend its
  // life. The label is copied because `options` is gone by the time they run.
  std::weak_ptr<AppCore> weak = core;
  std::string label = options.label;
  port::WindowCallbacks callbacks;
  callbacks.close_requested = [weak, label] {
    auto core = weak.lock();
    // With the application gone nobody can object, so the close may proceed.
    if (!core) return true;
    WindowEvent event{WindowEventKind::close_requested};
    deliver_window_event(core, label, event);
    return !event.close_cancelled;
  };
  callbacks.destroyed = [weak, label] {
    auto core = weak.lock();
    if (!core) return;
    bool none_left;
    {
      // Erasing and testing for emptiness happen under one lock, so the answer belongs to this
      // removal. The lock ends before the handlers run: std::mutex is not recursive, and a handler
      // that calls find_window would otherwise block itself.
      std::lock_guard<std::mutex> lock(core->mutex);
      core->windows.erase(label);
      none_left = core->windows.empty();
    }
    forget_window_builtins(app_of(core), label);
    // Sent after the removal, so handlers get the label but can no longer reach a native window
    // through it.
    WindowEvent event{WindowEventKind::destroyed};
    deliver_window_event(core, label, event);
    // Losing the last window ends the application, unless an exit is already under way and is
    // itself what destroys the windows.
    if (none_left && !core->exiting) run_exit_sequence(core, std::nullopt);
  };
  callbacks.focus_changed = [weak, label](bool focused) {
    auto core = weak.lock();
    if (!core) return;
    WindowEvent event{WindowEventKind::focus_changed, focused};
    deliver_window_event(core, label, event);
  };
  callbacks.ipc_message = [weak, label](port::IpcMessage message) {
    if (auto core = weak.lock()) receive_ipc(core, label, std::move(message));
  };
  callbacks.navigation_requested = [check = options.on_navigation](const std::string& url) {
    // Without a check, navigation is allowed; a request for a new window, below, is refused by
    // default.
    return check ? check(url) : true;
  };
  callbacks.new_window_requested = [check = options.on_new_window](const std::string& url) {
    return check ? check(url) : false;
  };
  callbacks.page_load = options.on_page_load;
  return callbacks;
}

// Runs `operation` on the window's native handle, on the UI thread.
base::Result<void> window_operation(const Window& window, std::function<base::Result<void>(port::WindowId)> operation) {
  std::shared_ptr<AppCore> core = window.app.core;
  std::string label = window.label;
  return on_ui([core, label, operation = std::move(operation)]() -> base::Result<void> {
    // Looked up inside the queued work and not before it, since the window may be destroyed
    // between the call and its turn on the UI thread.
    auto native = native_window(*core, label);
    if (!native) return base::fail("window not found: " + label);
    return operation(*native);
  });
}

}  // namespace

// Returns a copy of the handle. The lock is released on return, so a caller off the UI thread must
// expect that the window may vanish before the handle is used.
std::optional<port::WindowId> native_window(AppCore& core, const std::string& label) {
  std::lock_guard<std::mutex> lock(core.mutex);
  auto found = core.windows.find(label);
  if (found == core.windows.end()) return std::nullopt;
  return found->second.native;
}

// The reverse of native_window, by a walk through the map. An unknown handle gives an empty label,
// which no window can have since creation refuses it.
std::string label_of(AppCore& core, port::WindowId native) {
  std::lock_guard<std::mutex> lock(core.mutex);
  for (auto& [label, entry] : core.windows) {
    if (entry.native == native) return label;
  }
  return {};
}

// Expects to run on the UI thread; create_window takes care of that for other callers.
base::Result<void> create_window_now(const std::shared_ptr<AppCore>& core, WindowOptions options) {
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    if (options.label.empty()) return base::fail("a window needs a label");
    if (core->windows.count(options.label)) return base::fail("a window labelled `" + options.label + "` exists already");
  }
  std::optional<port::WindowId> parent;
  if (options.parent) {
    // native_window locks the same mutex, so the block above has to end first. The parent must
    // already be in the map, which means parents are created before their children.
    parent = native_window(*core, *options.parent);
    if (!parent) return base::fail("the parent window `" + *options.parent + "` does not exist");
  }
  WindowBox box{options.x, options.y, options.width, options.height};
  if (options.prevent_overflow) {
    // Without an answer from the desktop the window is made as asked.
    if (auto monitors = port::list_monitors()) {
      box = fit_into_work_area(box, *monitors, options.prevent_overflow->width, options.prevent_overflow->height);
    }
  }

  port::NativeWindowOptions window;
  window.title = options.title;
  window.width = box.width;
  window.height = box.height;
  window.min_width = options.min_width;
  window.min_height = options.min_height;
  window.max_width = options.max_width;
  window.max_height = options.max_height;
  window.x = box.x;
  window.y = box.y;
  window.center = options.center;
  window.resizable = options.resizable;
  window.maximizable = options.maximizable;
  window.minimizable = options.minimizable;
  window.closable = options.closable;
  window.decorations = options.decorations;
  window.always_on_top = options.always_on_top;
  window.skip_taskbar = options.skip_taskbar;
  window.maximized = options.maximized;
  window.fullscreen = options.fullscreen;
  window.visible = options.visible;
  window.focus = options.focus;
  window.focusable = options.focusable;
  window.transparent = options.transparent;
  window.always_on_bottom = options.always_on_bottom;
  window.visible_on_all_workspaces = options.visible_on_all_workspaces;
  window.content_protected = options.content_protected;
  window.shadow = options.shadow;
  window.window_classname = options.window_classname;
  window.theme = options.theme;
  window.parent = parent;
  window.icon = options.icon ? options.icon : core->context.default_window_icon;

  port::NativeWebviewOptions webview;
  webview.url = is_absolute_url(options.url) ? options.url : asset_url(core->origin_style, options.url);
  webview.user_agent = options.user_agent;
  webview.drag_drop_enabled = options.drag_drop_enabled;
  webview.incognito = options.incognito;
  webview.devtools = options.devtools.value_or(false);
  webview.background_colour = options.background_colour;
  webview.javascript_disabled = options.javascript_disabled;
  webview.zoom_hotkeys_enabled = options.zoom_hotkeys_enabled;
  webview.data_directory = options.data_directory;
  webview.proxy_url = options.proxy_url;
  // The list order is bridge, then plugin scripts in plugin order, then the window's own scripts,
  // so later scripts can build on what earlier ones set up.
  webview.top_frame_scripts.push_back(page_bridge_script());
  for (const auto& plugin : core->parts.plugins) {
    if (!plugin.init_script.empty()) webview.top_frame_scripts.push_back(plugin.init_script);
  }
  for (const auto& script : options.init_scripts) webview.top_frame_scripts.push_back(script);

  // The callbacks identify the window by label because its handle does not exist until this call
  // returns.
  auto made = port::create_window(window, webview, callbacks_for(core, options));
  if (!made) return base::fail(made.error());
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    // From here on the label resolves to a handle. This has to come before the webview_ready
    // hooks, whose Window would otherwise not be found.
    core->windows[options.label] = WindowEntry{options.label, *made, options.receives_broadcasts};
  }
  Window created{app_of(core), options.label};
  for (auto& plugin : core->parts.plugins) {
    if (plugin.webview_ready) plugin.webview_ready(created);
  }
  return base::ok();
}

base::Result<void> create_window(const App& app, WindowOptions options) {
  std::shared_ptr<AppCore> core = app.core;
  // Answers the plain duplicate without a trip to the UI thread. create_window_now tests again, as
  // another call may take the label in between.
  if (native_window(*core, options.label)) return base::fail("a window labelled `" + options.label + "` exists already");
  return on_ui([core, options = std::move(options)]() mutable { return create_window_now(core, std::move(options)); });
}

std::optional<Window> find_window(const App& app, const std::string& label) {
  std::lock_guard<std::mutex> lock(app.core->mutex);
  if (!app.core->windows.count(label)) return std::nullopt;
  return Window{app, label};
}

// A snapshot: windows may appear or go once the lock is released, so callers must allow for a
// label that no longer resolves.
std::vector<std::string> window_labels(const App& app) {
  std::lock_guard<std::mutex> lock(app.core->mutex);
  std::vector<std::string> labels;
  for (auto& [label, entry] : app.core->windows) labels.push_back(label);
  return labels;
}

base::Result<port::WindowId> native_handle(const Window& window) {
  auto native = native_window(*window.app.core, window.label);
  if (!native) return base::fail("window not found: " + window.label);
  return *native;
}

base::Result<void> show(const Window& window) { return window_operation(window, port::show_window); }
base::Result<void> hide(const Window& window) { return window_operation(window, port::hide_window); }
base::Result<void> unminimize(const Window& window) { return window_operation(window, port::unminimize_window); }
base::Result<void> focus(const Window& window) { return window_operation(window, port::focus_window); }
base::Result<void> close(const Window& window) { return window_operation(window, port::request_window_close); }
base::Result<void> destroy(const Window& window) { return window_operation(window, port::destroy_window); }

base::Result<void> set_title(const Window& window, const std::string& title) {
  // The title is captured by value, so the queued work owns its text.
  return window_operation(window, [title](port::WindowId id) { return port::set_window_title(id, title); });
}

base::Result<void> evaluate_script(const Window& window, const std::string& script) {
  return window_operation(window, [script](port::WindowId id) { return port::evaluate_script(id, script); });
}

base::Result<void> navigate(const Window& window, const std::string& url) {
  return window_operation(window, [url](port::WindowId id) { return port::navigate(id, url); });
}

base::Result<void> with_native_webview(const Window& window, std::function<void(port::WindowId)> task) {
  std::shared_ptr<AppCore> core = window.app.core;
  // This early test gives the caller an error for a label that is unknown now. If the window goes
  // before the task's turn, the task is skipped silently, so success does not prove that it ran.
  if (!native_window(*core, window.label)) return base::fail("window not found: " + window.label);
  std::string label = window.label;
  return port::run_on_main_thread([core, label, task = std::move(task)] {
    if (auto native = native_window(*core, label)) task(*native);
  });
}

}  // namespace framework
