/*
 * Sends named JSON events to the pages of one window or of all. The public senders differ only in
 * their target and in how the payload becomes text; deliver then checks the name and target,
 * builds the message once and posts it on the UI thread.
 */
#include "framework/events.h"

#include "framework/core.h"
#include "framework/page_bridge.h"
#include "port/window.h"

namespace framework {
namespace {

// An empty `only` means every window. A bad name or unknown window is reported to the caller at
// once; from another thread, failures of the posting itself are not.
base::Result<void> deliver(const App& app, std::optional<std::string> only, const std::string& event,
                           std::string_view payload_text) {
  if (!is_valid_event_name(event)) return base::fail("invalid event name: " + event);
  std::shared_ptr<AppCore> core = app.core;
  if (only && !native_window(*core, *only)) return base::fail("window not found: " + *only);
  std::string text = wire_event_text(event, payload_text);
  // The work may run after this function has returned, so it owns its copies and shares ownership
  // of the core; payload_text is only a view and is not captured. A window that closes before the
  // work runs is simply not matched.
  return on_ui([core, only, text]() -> base::Result<void> {
    std::vector<port::WindowId> targets;
    {
      // Only the native ids are gathered under the lock. Posting happens after its release, so
      // code reached from there can take this non-recursive mutex.
      std::lock_guard<std::mutex> lock(core->mutex);
      for (auto& [label, entry] : core->windows) {
        if (!only || label == *only) targets.push_back(entry.native);
      }
    }
    base::Result<void> outcome = base::ok();
    for (port::WindowId target : targets) {
      // A window that fails does not stop the rest; the last failure is the one returned.
      if (auto sent = port::post_page_message(target, text); !sent) outcome = sent;
    }
    return outcome;
  });
}

}  // namespace

bool is_valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

base::Result<void> emit(const App& app, const std::string& event, const base::Json& payload) {
  return deliver(app, std::nullopt, event, base::to_compact(payload));
}

base::Result<void> emit_text(const App& app, const std::string& event, const base::JsonText& payload) {
  return deliver(app, std::nullopt, event, payload.text);
}

base::Result<void> emit_to(const App& app, const std::string& label, const std::string& event,
                           const base::Json& payload) {
  return deliver(app, label, event, base::to_compact(payload));
}

base::Result<void> emit_ordered_to(const App& app, const std::string& label, const std::string& event,
                                   const base::OrderedJson& payload) {
  return deliver(app, label, event, base::to_compact(payload));
}

}  // namespace framework
