// Headless foreground: a window is in front when it is visible, not minimised and
// focused, unless the script answers otherwise; grants are recorded.
#include "port/foreground.h"
#include "port/headless/desktop.h"

namespace port {

using headless::desktop;
using headless::Desktop;

base::Result<bool> window_in_foreground(WindowId window) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, "window_in_foreground")) return base::fail(*wrong);
  if (auto failure = headless::scripted_failure_locked(d, "window_in_foreground")) return base::fail(*failure);
  auto found = d.windows.find(window);
  if (found == d.windows.end() || found->second.record.destroyed) return base::fail("no such window");
  headless::record_locked(d, "window_in_foreground " + std::to_string(window));
  if (d.script.foreground) return *d.script.foreground;
  const headless::WindowRecord& record = found->second.record;
  return record.visible && !record.minimized && record.focused;
}

base::Result<void> allow_set_foreground(std::uint32_t pid) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto failure = headless::scripted_failure_locked(d, "allow_set_foreground")) return base::fail(*failure);
  headless::record_locked(d, "allow_set_foreground " + std::to_string(pid));
  return base::ok();
}

}  // namespace port
