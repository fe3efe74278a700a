/*
 * Owns the live LinuxWindow objects and lends out pointers to them by id, which stay valid until
 * forget_window erases the entry.
 */
#include "port/linux/window_registry.h"

#include "port/linux/toolkit.h"

namespace port::linux_port {
namespace {

struct Registry {
  std::map<WindowId, std::unique_ptr<LinuxWindow>> windows;
  WindowId last_id = 0;
};

Registry& registry() {
  // Never freed, so a lookup during program exit still finds a table.
  static Registry* table = new Registry;
  return *table;
}

}  // namespace

LinuxWindow* find_window(WindowId id) {
  auto found = registry().windows.find(id);
  return found == registry().windows.end() ? nullptr : found->second.get();
}

LinuxWindow* find_window_by_view(WebKitWebView* view) {
  if (!view) return nullptr;
  for (auto& [id, window] : registry().windows) {
    if (window->view == view) return window.get();
  }
  return nullptr;
}

base::Result<LinuxWindow*> existing_window(WindowId id, const char* operation) {
  auto on_ui = require_ui_thread(operation);
  if (!on_ui) return base::fail(on_ui.error());
  LinuxWindow* window = find_window(id);
  // A window being torn down counts as gone here, while find_window still returns it.
  if (!window || window->destroying) return base::fail("no window " + std::to_string(id));
  return window;
}

WindowId add_window(std::unique_ptr<LinuxWindow> window) {
  // Ids count up from 1 and aren't handed out again after forget_window.
  WindowId id = ++registry().last_id;
  window->id = id;
  registry().windows.emplace(id, std::move(window));
  return id;
}

void forget_window(WindowId id) { registry().windows.erase(id); }

}  // namespace port::linux_port
