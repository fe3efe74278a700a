// Headless desktop services: the opener, link-scheme registration, the clipboard, session
// end, the program's own facts and the native fault filter. Each records what it was
// asked and answers as the script says.
#include "port/clipboard.h"
#include "port/headless/desktop.h"
#include "port/link_scheme.h"
#include "port/native_faults.h"
#include "port/opener.h"
#include "port/program.h"
#include "port/session_end.h"

namespace port::headless {

// Queues the notice instead of calling the hook directly. The hook is looked up when the task
// runs, so one installed between this call and the task still gets the reason.
void end_session(SessionEndReason reason) {
  queue_task([reason] {
    std::function<void(SessionEndReason)> hook;
    {
      Desktop& d = desktop();
      std::lock_guard<std::mutex> lock(d.mutex);
      // Copied so that it can run after the lock is dropped. The hook may call port functions that
      // take this same non-recursive mutex, and would deadlock if called under it.
      hook = d.session_end_hook;
    }
    if (hook) hook(reason);
  });
}

// An empty result means no filter is installed, which differs from a filter that ran and answered
// continue_search. The filter runs without the desktop lock, so it can pass the fault on through
// call_previous_fault_filter, which takes that lock.
std::optional<FaultAction> raise_native_fault(NativeFault fault) {
  NativeFaultFilter filter = installed_fault_filter();
  if (!filter) return std::nullopt;
  return filter(fault);
}

NativeFaultFilter installed_fault_filter() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.fault_filter;
}

namespace {

// A recorded effect that any thread may cause: scripted failure first.
base::Result<void> any_thread_effect(const std::string& name, const std::string& detail) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  // A scripted failure returns before the record is written, so a test sees only the effects that
  // went through.
  if (auto failure = scripted_failure_locked(d, name)) return base::fail(*failure);
  record_locked(d, name + " " + detail);
  return base::ok();
}

}  // namespace
}  // namespace port::headless

namespace port {

using headless::desktop;
using headless::Desktop;

base::Result<void> open_url(const std::string& url) { return headless::any_thread_effect("open_url", url); }

base::Result<void> reveal_in_folder(const std::filesystem::path& path) {
  return headless::any_thread_effect("reveal_in_folder", path.string());
}

base::Result<void> open_folder(const std::filesystem::path& path) {
  return headless::any_thread_effect("open_folder", path.string());
}

base::Result<void> register_link_scheme(const std::string& scheme, const LinkSchemeTarget& target) {
  // any_thread_effect locks the desktop itself, so its lock has to be gone before the map is
  // updated under a second one. Registering a scheme again replaces the executable stored for it.
  auto done = headless::any_thread_effect("register_link_scheme", scheme + " " + target.executable.string());
  if (done) {
    Desktop& d = desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.link_schemes[scheme] = target.executable.string();
  }
  return done;
}

base::Result<bool> is_link_scheme_registered(const std::string& scheme, const LinkSchemeTarget& target) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto failure = headless::scripted_failure_locked(d, "is_link_scheme_registered")) return base::fail(*failure);
  auto found = d.link_schemes.find(scheme);
  // True only when the scheme's stored path equals this target's path as text. A scheme registered
  // for /opt/a answers false for /opt/b. The query leaves no record.
  return found != d.link_schemes.end() && found->second == target.executable.string();
}

base::Result<void> unregister_link_scheme(const std::string& scheme, const LinkSchemeTarget& target) {
  auto done = headless::any_thread_effect("unregister_link_scheme", scheme + " " + target.executable.string());
  if (done) {
    Desktop& d = desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.link_schemes.erase(scheme);
  }
  return done;
}

base::Result<std::optional<std::string>> read_clipboard_text() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, "read_clipboard_text")) return base::fail(*wrong);
  if (auto failure = headless::scripted_failure_locked(d, "read_clipboard_text")) return base::fail(*failure);
  // The script's clipboard is also the store that write_clipboard_text fills, so a read returns
  // the last write, or what the test put there. It is empty when there is no text.
  return d.script.clipboard;
}

base::Result<void> write_clipboard_text(const std::string& text) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, "write_clipboard_text")) return base::fail(*wrong);
  if (auto failure = headless::scripted_failure_locked(d, "write_clipboard_text")) return base::fail(*failure);
  d.script.clipboard = text;
  // The line leaves the text out; a test checks that through the clipboard value itself.
  headless::record_locked(d, "write_clipboard_text");
  return base::ok();
}

base::Result<void> install_session_end_hook(std::function<void(SessionEndReason)> hook) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, "install_session_end_hook")) return base::fail(*wrong);
  if (auto failure = headless::scripted_failure_locked(d, "install_session_end_hook")) return base::fail(*failure);
  // Replaces any earlier hook, as only one is kept. An empty function is accepted, and end_session
  // then does nothing.
  d.session_end_hook = std::move(hook);
  headless::record_locked(d, "install_session_end_hook");
  return base::ok();
}

// Has no UI thread check, so any thread may ask; the same holds for current_directory.
base::Result<std::filesystem::path> executable_path() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto failure = headless::scripted_failure_locked(d, "executable_path")) return base::fail(*failure);
  return d.script.executable;
}

base::Result<std::filesystem::path> current_directory() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto failure = headless::scripted_failure_locked(d, "current_directory")) return base::fail(*failure);
  return d.script.current_directory;
}

// Cannot fail and consults no scripted failure. The filter given here is the one
// raise_native_fault will call.
PreviousFaultFilter install_native_fault_filter(NativeFaultFilter filter) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.fault_filter = filter;
  headless::record_locked(d, "install_native_fault_filter");
  // What comes back is the previous filter the script describes, not the one this call has just
  // replaced. A test can thus play a program that had a filter before ours.
  return PreviousFaultFilter{d.script.previous_fault_filter};
}

FaultAction call_previous_fault_filter(const PreviousFaultFilter& previous, const NativeFault&) {
  // With no previous filter there is nothing to call, so nothing is recorded and the search goes
  // on.
  if (!previous.present()) return FaultAction::continue_search;
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  // The token ties the line to the filter handed out at installation. A present filter is only
  // noted as called, and the answer is continue_search either way.
  headless::record_locked(d, "call_previous_fault_filter " + std::to_string(previous.token));
  return FaultAction::continue_search;
}

}  // namespace port
