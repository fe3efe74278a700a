#pragma once
// Handlers attached to a window's webview after it was created: media permission
// requests and the failures of the web engine's processes.
//
// Threads: the set_* functions are called on the UI thread; the handlers are called on
// the UI thread.
#include <functional>
#include <string>

#include "base/result.h"
#include "port/window.h"

namespace port {

// What a page asks to use: the microphone, the camera, a capture of the screen or one of
// its windows, or anything else (left to the engine).
enum class PermissionKind { microphone, camera, display_capture, other };
// `platform_default` leaves the request to the engine, as if no handler were set.
enum class PermissionDecision { allow, deny, platform_default };

struct PermissionRequest {
  PermissionKind kind = PermissionKind::other;
  std::string origin_url;  // the requesting page's URL as the engine reports it
};

// Why a web process went away.
enum class WebviewFailureKind { render_process_crashed, render_process_out_of_memory,
                                render_process_terminated, browser_process_exited };

struct WebviewFailure {
  WebviewFailureKind kind = WebviewFailureKind::render_process_crashed;
};

// Every microphone, camera and display-capture request of the window's pages goes to
// `handler`; other requests keep the engine's own answer.
base::Result<void> set_permission_handler(
    WindowId window, std::function<PermissionDecision(const PermissionRequest&)> handler);

// A render (page) process of the window's webview ended unexpectedly.
base::Result<void> set_process_failure_handler(WindowId window,
                                               std::function<void(const WebviewFailure&)> handler);

// The engine's browser process ended. Fails with kNotSupported on engines without one.
base::Result<void> set_browser_exit_handler(WindowId window,
                                            std::function<void(const WebviewFailure&)> handler);

inline constexpr const char* kNotSupported = "not_supported";

}  // namespace port
