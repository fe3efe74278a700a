// Headless windows: each one a record of what the program asked, with the callbacks it
// gave, fired when a test acts as the user or the page.
#include <atomic>
#include <memory>
#include <utility>

#include "port/headless/desktop.h"

namespace port::headless {
namespace {

// Destroyed windows keep their slot so that tests can still read the record, and count as missing
// here. The caller must hold the desktop lock for as long as it uses the pointer.
WindowSlot* live_window_locked(Desktop& d, WindowId id) {
  auto found = d.windows.find(id);
  if (found == d.windows.end() || found->second.record.destroyed) return nullptr;
  return &found->second;
}

// The common frame of a window operation on the UI thread: scripted failure, thread
// check, live window, then `change` under the lock.
template <class Change>
base::Result<void> window_operation(const std::string& name, WindowId id, Change change) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = ui_thread_violation_locked(d, name)) return base::fail(*wrong);
  if (auto failure = scripted_failure_locked(d, name)) return base::fail(*failure);
  WindowSlot* slot = live_window_locked(d, id);
  if (!slot) return base::fail("no such window");
  // Runs under the lock and before the return, so lambdas may capture arguments by reference but
  // must not call anything that locks the desktop. It cannot report failure; toggle_devtools
  // passes its result out through a captured flag.
  change(*slot);
  record_locked(d, name + " " + std::to_string(id));
  return base::ok();
}

// Marks the window destroyed and calls its destroyed callback, outside the lock.
void destroy_now(WindowId id) {
  std::function<void()> destroyed;
  {
    Desktop& d = desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    WindowSlot* slot = live_window_locked(d, id);
    if (!slot) return;
    // Marked before the callback runs, so the callback already sees the window as gone, and a
    // second destroy queued for the same id stops at the check above. The callback thus runs at
    // most once.
    slot->record.destroyed = true;
    slot->record.visible = false;
    destroyed = slot->callbacks.destroyed;
    record_locked(d, "window_destroyed " + std::to_string(id));
  }
  if (destroyed) destroyed();
}

// Asks the program whether the window may close and destroys it if so. The question is put outside
// the lock, so the callback may call port functions.
void close_now(WindowId id) {
  std::function<bool()> close_requested;
  {
    Desktop& d = desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    WindowSlot* slot = live_window_locked(d, id);
    if (!slot) return;
    close_requested = slot->callbacks.close_requested;
  }
  // With no callback the window simply closes.
  bool allowed = close_requested ? close_requested() : true;
  // destroy_now looks the window up again, so it does no harm if the callback has already led to
  // its destruction.
  if (allowed) destroy_now(id);
}

// Hands over the callbacks and record of with_live_window's copy. Changes to that record are lost
// when the task ends; a lasting change must go through live_window_locked.
void with_callbacks(WindowId id, std::function<void(WindowCallbacks&, WindowRecord&)> use) {
  with_live_window(id, [use = std::move(use)](WindowSlot& slot) { use(slot.callbacks, slot.record); });
}

}  // namespace

// Queues `use` for a window that must still be live when the task runs; otherwise it is dropped
// without notice. This carries most of the simulated user and page actions.
void with_live_window(WindowId id, std::function<void(WindowSlot&)> use) {
  queue_task([id, use = std::move(use)] {
    WindowSlot copy;
    {
      Desktop& d = desktop();
      std::lock_guard<std::mutex> lock(d.mutex);
      WindowSlot* slot = live_window_locked(d, id);
      if (!slot) return;
      // Copying the whole slot lets `use` call the program's handlers unlocked. They can then
      // change this very window, or replace the handler being run, without deadlock or a dangling
      // reference.
      copy = *slot;
    }
    use(copy);
  });
}

// Returns copies, destroyed windows included, so a test can check the `destroyed` flag and what
// the window had received.
std::vector<WindowRecord> windows() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  std::vector<WindowRecord> all;
  for (auto& [id, slot] : d.windows) all.push_back(slot.record);
  return all;
}

// Empty only for an id that was never created; a destroyed window still returns its last record.
std::optional<WindowRecord> window(WindowId id) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  auto found = d.windows.find(id);
  if (found == d.windows.end()) return std::nullopt;
  return found->second.record;
}

// Compares with the current title, which set_window_title changes. Destroyed windows are searched
// too, and the first match wins.
std::optional<WindowRecord> window_titled(const std::string& title) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  for (auto& [id, slot] : d.windows) {
    if (slot.record.window.title == title) return slot.record;
  }
  return std::nullopt;
}

// Acts as a page posting a message to the program, on a queued task. Without an ipc_message
// callback the message is dropped.
void send_ipc(WindowId id, std::string body, std::optional<std::string> top_document_url,
              bool is_top_frame) {
  with_callbacks(id, [id, body = std::move(body), top_document_url, is_top_frame](
                         WindowCallbacks& callbacks, WindowRecord& record) mutable {
    if (!callbacks.ipc_message) return;
    IpcMessage message;
    message.window = id;
    message.body = std::move(body);
    // Without an explicit document URL, the window's URL at the time the task runs is used, not
    // the one at the time of this call.
    message.top_document_url = top_document_url.value_or(record.url);
    message.is_top_frame = is_top_frame;
    // Shared by all copies of the reply function, so only the first reply through any of them is
    // kept.
    auto sent = std::make_shared<std::atomic<bool>>(false);
    message.reply = [id, sent](std::string text) {
      if (sent->exchange(true)) return;
      Desktop& d = desktop();
      std::lock_guard<std::mutex> lock(d.mutex);
      // Looks the window up without the destroyed check, so a reply that comes after the window
      // has closed is still added to its record.
      auto found = d.windows.find(id);
      if (found != d.windows.end()) found->second.record.replies.push_back(std::move(text));
      touch_locked(d);
    };
    callbacks.ipc_message(std::move(message));
  });
}

// Moves the page to a URL directly, without asking navigation_requested as request_navigation
// does.
void set_page_url(WindowId id, std::string url) {
  queue_task([id, url = std::move(url)] {
    Desktop& d = desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (WindowSlot* slot = live_window_locked(d, id)) slot->record.url = url;
  });
}

void click_close(WindowId id) {
  queue_task([id] { close_now(id); });
}

// Changes the record without telling the program, as no callback is involved. window_in_foreground
// and window_facts see the new state once the task has run.
void set_minimized(WindowId id, bool minimized) {
  queue_task([id, minimized] {
    Desktop& d = desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (WindowSlot* slot = live_window_locked(d, id)) slot->record.minimized = minimized;
  });
}

void change_focus(WindowId id, bool focused) {
  with_callbacks(id, [id, focused](WindowCallbacks& callbacks, WindowRecord&) {
    {
      Desktop& d = desktop();
      std::lock_guard<std::mutex> lock(d.mutex);
      // Written before the callback, so a handler that asks for window_facts sees the new focus.
      // It has to go through a fresh lookup, because the record passed to this lambda is only a
      // copy.
      if (WindowSlot* slot = live_window_locked(d, id)) slot->record.focused = focused;
    }
    if (callbacks.focus_changed) callbacks.focus_changed(focused);
  });
}

void request_navigation(WindowId id, std::string url, std::function<void(bool)> answer) {
  with_callbacks(id, [id, url = std::move(url), answer](WindowCallbacks& callbacks, WindowRecord&) {
    // Navigation is allowed when no callback is set, the opposite of request_new_window.
    bool allowed = callbacks.navigation_requested ? callbacks.navigation_requested(url) : true;
    if (allowed) {
      Desktop& d = desktop();
      std::lock_guard<std::mutex> lock(d.mutex);
      // The callback ran unlocked and may have destroyed the window, so it is looked up again;
      // `answer` still hears the decision.
      if (WindowSlot* slot = live_window_locked(d, id)) slot->record.url = url;
    }
    if (answer) answer(allowed);
  });
}

void choose_window_menu_item(WindowId id, std::string item_id) {
  with_live_window(id, [item_id = std::move(item_id)](WindowSlot& slot) {
    // Empty until set_window_menu is given a non-empty menu. The item id is passed on without
    // looking for it in the menu.
    if (slot.menu_bar_chosen) slot.menu_bar_chosen(item_id);
  });
}

void choose_popup_item(WindowId id, std::string item_id) {
  with_live_window(id, [item_id = std::move(item_id)](WindowSlot& slot) {
    if (slot.popup_chosen) slot.popup_chosen(item_id);
  });
}

void request_new_window(WindowId id, std::string url, std::function<void(bool)> answer) {
  with_callbacks(id, [url = std::move(url), answer](WindowCallbacks& callbacks, WindowRecord&) {
    // A new window is refused unless the callback allows it. An allowed request only reports the
    // answer; no window is made here.
    bool allowed = callbacks.new_window_requested ? callbacks.new_window_requested(url) : false;
    if (answer) answer(allowed);
  });
}

}  // namespace port::headless

namespace port {

using headless::desktop;
using headless::Desktop;
using headless::WindowSlot;

base::Result<WindowId> create_window(const NativeWindowOptions& window,
                                     const NativeWebviewOptions& webview, WindowCallbacks callbacks) {
  Desktop& d = desktop();
  std::function<void(PageLoadStage, const std::string&)> page_load;
  WindowId id;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (auto wrong = headless::ui_thread_violation_locked(d, "create_window")) return base::fail(*wrong);
    if (auto failure = headless::scripted_failure_locked(d, "create_window")) return base::fail(*failure);
    // Taken after the checks, so a refused creation uses up no id.
    id = d.next_window++;
    WindowSlot slot;
    slot.record.id = id;
    slot.record.window = window;
    slot.record.webview = webview;
    slot.record.url = webview.url;
    slot.record.visible = window.visible;
    slot.record.maximized = window.maximized;
    // A hidden window never starts focused: visible, focus and focusable must all hold.
    slot.record.focused = window.visible && window.focus && window.focusable;
    slot.callbacks = std::move(callbacks);
    // Copied before the slot moves into the map, so the load can be reported later without
    // touching the slot.
    page_load = slot.callbacks.page_load;
    d.windows.emplace(id, std::move(slot));
    headless::record_locked(d, "create_window " + std::to_string(id) + " " + webview.url);
  }
  if (page_load) {
    // The task outlives this call and the caller's `webview` reference, so it needs its own URL.
    // Both stages are reported from one task, after create_window has returned the id.
    std::string url = webview.url;
    headless::queue_task([page_load, url] {
      page_load(PageLoadStage::started, url);
      page_load(PageLoadStage::finished, url);
    });
  }
  return id;
}

base::Result<void> show_window(WindowId id) {
  return headless::window_operation("show_window", id, [](WindowSlot& s) { s.record.visible = true; });
}

// Drops focus along with visibility; show_window does not bring it back, so focus_window is needed
// for that.
base::Result<void> hide_window(WindowId id) {
  return headless::window_operation("hide_window", id, [](WindowSlot& s) {
    s.record.visible = false;
    s.record.focused = false;
  });
}

base::Result<void> unminimize_window(WindowId id) {
  return headless::window_operation("unminimize_window", id, [](WindowSlot& s) { s.record.minimized = false; });
}

base::Result<void> focus_window(WindowId id) {
  // Sets only this window's flag: other windows keep theirs, and focus_changed is not called.
  // change_focus is the one that tells the program.
  return headless::window_operation("focus_window", id, [](WindowSlot& s) { s.record.focused = true; });
}

base::Result<void> request_window_close(WindowId id) {
  // The empty change still runs the common checks and records the request. The close is queued, so
  // close_requested runs after this returns, and success means only that the window was live when
  // asked.
  auto done = headless::window_operation("request_window_close", id, [](WindowSlot&) {});
  if (done) headless::queue_task([id] { headless::close_now(id); });
  return done;
}

// Goes to destroy_now directly, so close_requested gets no say, while the destroyed callback still
// runs.
base::Result<void> destroy_window(WindowId id) {
  auto done = headless::window_operation("destroy_window", id, [](WindowSlot&) {});
  if (done) headless::queue_task([id] { headless::destroy_now(id); });
  return done;
}

base::Result<void> set_window_title(WindowId id, const std::string& title) {
  return headless::window_operation("set_window_title", id, [&](WindowSlot& s) { s.record.window.title = title; });
}

base::Result<void> evaluate_script(WindowId id, const std::string& script) {
  // Nothing is executed: scripts pile up in call order for a test to read, and success says
  // nothing about the script itself.
  return headless::window_operation("evaluate_script", id,
                                    [&](WindowSlot& s) { s.record.evaluated_scripts.push_back(script); });
}

base::Result<void> post_page_message(WindowId id, const std::string& text) {
  return headless::window_operation("post_page_message", id,
                                    [&](WindowSlot& s) { s.record.page_messages.push_back(text); });
}

base::Result<void> navigate(WindowId id, const std::string& url) {
  // The program's own navigation takes effect at once, without asking navigation_requested and
  // without a page_load report.
  return headless::window_operation("navigate", id, [&](WindowSlot& s) { s.record.url = url; });
}

// Leaves no record and consults no scripted failure. It returns the URL last set by create_window,
// navigate or a simulated page.
base::Result<std::string> webview_url(WindowId id) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, "webview_url")) return base::fail(*wrong);
  WindowSlot* slot = headless::live_window_locked(d, id);
  if (!slot) return base::fail("no such window");
  return slot->record.url;
}

}  // namespace port

namespace port {
namespace {

// Scales a length to whole pixels, rounding halves up: 333 at scale 1.5 is 499.5, which becomes
// 500.
std::uint32_t physical(double logical, double scale) {
  double value = logical * scale;
  // Written as a negated comparison so that NaN also ends up here. Zero, negative and tiny sizes
  // all become 1, so a window is never without area.
  if (!(value >= 1)) return 1;
  return static_cast<std::uint32_t>(value + 0.5);
}

// Rounds halves away from zero, as the cast cuts towards it: 10.4 at scale 1.5 gives 15.6, then
// 16.1, then 16, and -10.4 gives -16. Unlike a size, an offset may be zero or negative.
std::int32_t physical_offset(double logical, double scale) {
  return static_cast<std::int32_t>(logical * scale + (logical >= 0 ? 0.5 : -0.5));
}

}  // namespace

// Headless windows have no frame: the outer box is the inner one, and the webview fills
// it. A window without a position sits at the primary monitor's origin, or in its middle
// when centred.
base::Result<WindowFacts> window_facts(WindowId id) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, "window_facts")) return base::fail(*wrong);
  if (auto failure = headless::scripted_failure_locked(d, "window_facts")) return base::fail(*failure);
  WindowSlot* slot = headless::live_window_locked(d, id);
  if (!slot) return base::fail("no such window");
  const auto& options = slot->record.window;
  // Stays default-constructed if the script names no primary monitor; if several are marked
  // primary, the last one wins.
  Monitor screen;
  for (const auto& monitor : d.script.monitors) {
    if (monitor.primary) screen = monitor;
  }
  double scale = screen.scale_factor;
  WindowFacts facts;
  facts.title = options.title;
  facts.scale_factor = scale;
  facts.inner_size = {physical(options.width, scale), physical(options.height, scale)};
  // One coordinate is enough to count as a position, and the missing one is taken as 0. An
  // explicit position also overrides `center`.
  if (options.x || options.y) {
    facts.inner_position = {physical_offset(options.x.value_or(0), scale), physical_offset(options.y.value_or(0), scale)};
  } else if (options.center) {
    // Centres within the primary monitor and then adds its origin. On a monitor 1920 wide at x 0,
    // a window 800 wide lands at 560.
    facts.inner_position = {screen.position.x + static_cast<std::int32_t>((screen.size.width - facts.inner_size.width) / 2),
                            screen.position.y + static_cast<std::int32_t>((screen.size.height - facts.inner_size.height) / 2)};
  } else {
    facts.inner_position = screen.position;
  }
  facts.outer_position = facts.inner_position;
  facts.outer_size = facts.inner_size;
  facts.webview_size = facts.inner_size;
  facts.fullscreen = options.fullscreen;
  // Minimised, maximised, focused and visible come from the record, which changes as the window is
  // used. Fullscreen and the other settings around them come from the options the window was made
  // with.
  facts.minimized = slot->record.minimized;
  facts.maximized = slot->record.maximized;
  facts.focused = slot->record.focused;
  facts.decorated = options.decorations;
  facts.resizable = options.resizable;
  facts.maximizable = options.maximizable;
  facts.minimizable = options.minimizable;
  facts.closable = options.closable;
  facts.visible = slot->record.visible;
  facts.always_on_top = options.always_on_top;
  facts.theme = options.theme.value_or(d.script.theme);  // a window given a theme keeps it
  return facts;
}

base::Result<std::vector<Monitor>> list_monitors() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, "list_monitors")) return base::fail(*wrong);
  if (auto failure = headless::scripted_failure_locked(d, "list_monitors")) return base::fail(*failure);
  // The script's monitors are returned as they stand, the same list window_facts searches for its
  // scale and origin.
  return d.script.monitors;
}

base::Result<PixelPoint> cursor_position() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, "cursor_position")) return base::fail(*wrong);
  if (auto failure = headless::scripted_failure_locked(d, "cursor_position")) return base::fail(*failure);
  return d.script.cursor;
}

base::Result<void> toggle_maximize(WindowId id) {
  return headless::window_operation("toggle_maximize", id, [](WindowSlot& s) { s.record.maximized = !s.record.maximized; });
}

// Flips the open flag only if the webview was created with developer tools; otherwise it fails and
// the state stays as it was.
base::Result<void> toggle_devtools(WindowId id) {
  bool available = true;
  auto done = headless::window_operation("toggle_devtools", id, [&](WindowSlot& s) {
    available = s.record.webview.devtools;
    if (available) s.record.devtools_open = !s.record.devtools_open;
  });
  // The common checks had passed, so the call has been recorded by now even though it fails. If
  // those checks failed instead, their own error is returned below.
  if (done && !available) return base::fail("the webview was made without developer tools");
  return done;
}

base::Result<void> set_window_menu(WindowId id, const std::vector<MenuEntry>& entries,
                                   std::function<void(const std::string&)> chosen) {
  return headless::window_operation("set_window_menu", id, [&](WindowSlot& s) {
    s.record.menu_bar = entries;
    // An empty menu removes the bar and its handler together, so a later choose_window_menu_item
    // does nothing.
    s.menu_bar_chosen = entries.empty() ? nullptr : std::move(chosen);
  });
}

base::Result<void> popup_menu(WindowId id, const std::vector<MenuEntry>& entries, std::optional<PixelPoint>,
                              std::function<void(const std::string&)> chosen) {
  return headless::window_operation("popup_menu", id, [&](WindowSlot& s) {
    // Each popup is added to the list for tests to read, but only the latest handler is kept, so
    // choose_popup_item always answers the most recent popup.
    s.record.popups.push_back(entries);
    s.popup_chosen = std::move(chosen);
  });
}

}  // namespace port
