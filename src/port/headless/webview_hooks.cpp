// Headless URI schemes and webview hooks: handlers kept by name or window, and called
// when a test acts as a page asking for a resource or a permission, or as a crashing
// web process.
#include <atomic>
#include <memory>

#include "port/headless/desktop.h"

namespace port::headless {
namespace {

// Answers 500 when the handler drops the responder unanswered, as a real engine fails
// the load.
struct PendingAnswer {
  std::function<void(SchemeResponse)> answer;
  std::atomic<bool> done{false};
  void send(SchemeResponse response) {
    // The exchange lets one caller through even if two threads answer at once, so the page gets a
    // single response and later ones are dropped.
    if (done.exchange(true)) return;
    if (answer) answer(std::move(response));
  }
  // Runs when the last copy of the responder is gone. If the handler kept a copy to answer later,
  // the 500 waits until that copy is released too.
  ~PendingAnswer() {
    if (!done.load()) send(SchemeResponse{500, {}, "no response"});
  }
};

// Stores a window's handler and raises the matching flag in its record under one lock. The two
// member pointers choose the field and the flag, so the setters below share the same checks and
// differ only in what they pass.
template <class Handler>
base::Result<void> set_window_handler(const std::string& name, WindowId id, Handler WindowSlot::*member,
                                      bool WindowRecord::*flag, Handler handler) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = ui_thread_violation_locked(d, name)) return base::fail(*wrong);
  if (auto failure = scripted_failure_locked(d, name)) return base::fail(*failure);
  auto found = d.windows.find(id);
  if (found == d.windows.end() || found->second.record.destroyed) return base::fail("no such window");
  found->second.*member = std::move(handler);
  // The record is what tests get to see, and the handler itself lives outside it, so this flag
  // shows that one was set. It is raised even if the handler passed is empty.
  found->second.record.*flag = true;
  record_locked(d, name + " " + std::to_string(id));
  return base::ok();
}

}  // namespace

void request_scheme(const std::string& scheme, SchemeRequest request,
                    std::function<void(SchemeResponse)> answer) {
  queue_task([scheme, request = std::move(request), answer = std::move(answer)]() mutable {
    SchemeHandler handler;
    {
      Desktop& d = desktop();
      std::lock_guard<std::mutex> lock(d.mutex);
      auto found = d.schemes.find(scheme);
      // Copied out so the handler runs unlocked and may call port functions. The lookup happens
      // when the task runs, so a scheme registered after the request was queued is still found.
      if (found != d.schemes.end()) handler = found->second;
    }
    // Shared ownership lets the handler keep the responder and answer after this task has ended.
    // Once the closure below is its only owner, dropping that closure triggers the fallback
    // answer.
    auto pending = std::make_shared<PendingAnswer>();
    pending->answer = std::move(answer);
    if (!handler) {
      // Marks the answer as sent, so the destructor does not follow the 404 with a 500.
      pending->send(SchemeResponse{404, {}, "unknown scheme"});
      return;
    }
    handler(std::move(request), [pending](SchemeResponse response) { pending->send(std::move(response)); });
  });
}

// Runs as a queued task against a copy of the window. Without a handler the decision is
// platform_default. If the window is not live by then, `answer` is not called at all.
void request_permission(WindowId id, PermissionRequest request, std::function<void(PermissionDecision)> answer) {
  with_live_window(id, [request, answer](WindowSlot& slot) {
    PermissionDecision decision =
        slot.permission_handler ? slot.permission_handler(request) : PermissionDecision::platform_default;
    if (answer) answer(decision);
  });
}

void fail_webview(WindowId id, WebviewFailure failure) {
  with_live_window(id, [failure](WindowSlot& slot) {
    // The failure kind picks one handler: a browser process exit goes to the browser exit handler,
    // and any other kind to the process failure handler. Neither stands in for the other when it
    // is unset.
    auto& handler = failure.kind == WebviewFailureKind::browser_process_exited ? slot.browser_exit_handler
                                                                                : slot.process_failure_handler;
    if (handler) handler(failure);
  });
}

}  // namespace port::headless

namespace port {

using headless::desktop;
using headless::Desktop;
using headless::WindowSlot;

base::Result<void> register_uri_scheme(const std::string& scheme, SchemeHandler handler) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (auto wrong = headless::ui_thread_violation_locked(d, "register_uri_scheme")) return base::fail(*wrong);
  if (auto failure = headless::scripted_failure_locked(d, "register_uri_scheme")) return base::fail(*failure);
  // Destroyed windows keep their entry in the map, so once a window has been created this refuses
  // new schemes even after it is gone.
  if (!d.windows.empty()) return base::fail("schemes must be registered before the first window");
  // emplace leaves an existing entry alone, so the first handler for a scheme stays in force and
  // the second call fails.
  if (!d.schemes.emplace(scheme, std::move(handler)).second) return base::fail("scheme already registered");
  headless::record_locked(d, "register_uri_scheme " + scheme);
  return base::ok();
}

LocalOriginStyle local_origin_style() {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.script.origin_style;
}

base::Result<void> set_permission_handler(WindowId id,
                                          std::function<PermissionDecision(const PermissionRequest&)> handler) {
  return headless::set_window_handler("set_permission_handler", id, &WindowSlot::permission_handler,
                                      &headless::WindowRecord::has_permission_handler, std::move(handler));
}

base::Result<void> set_process_failure_handler(WindowId id, std::function<void(const WebviewFailure&)> handler) {
  return headless::set_window_handler("set_process_failure_handler", id, &WindowSlot::process_failure_handler,
                                      &headless::WindowRecord::has_process_failure_handler, std::move(handler));
}

base::Result<void> set_browser_exit_handler(WindowId id, std::function<void(const WebviewFailure&)> handler) {
  {
    Desktop& d = desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Checked ahead of the thread check, scripted failure and window lookup, so an unsupported
    // platform gives kNotSupported even for an unknown window. The inner block ends the lock
    // before set_window_handler takes the same mutex.
    if (!d.script.browser_exit_supported) return base::fail(kNotSupported);
  }
  return headless::set_window_handler("set_browser_exit_handler", id, &WindowSlot::browser_exit_handler,
                                      &headless::WindowRecord::has_browser_exit_handler, std::move(handler));
}

}  // namespace port
