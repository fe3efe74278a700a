// Media permission requests and web process ends of a window's webview.
#include <vector>

#include "port/linux/webview_hooks_internal.h"
#include "port/webview_hooks.h"

namespace port {
namespace {

using linux_port::LinuxWindow;
using linux_port::data_id;
using linux_port::find_window;

// One request may ask for the microphone and the camera together: it is allowed only when
// both are, denied when either is, and otherwise left to the engine.
PermissionDecision combined(const std::vector<PermissionDecision>& decisions) {
  bool all_allowed = !decisions.empty();
  for (PermissionDecision decision : decisions) {
    if (decision == PermissionDecision::deny) return PermissionDecision::deny;
    if (decision != PermissionDecision::allow) all_allowed = false;
  }
  return all_allowed ? PermissionDecision::allow : PermissionDecision::platform_default;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  LinuxWindow* window = find_window(data_id(data));
  if (!window || window->destroying || !window->permission_handler) return FALSE;
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  if (webkit_user_media_permission_is_for_display_device(media)) return FALSE;

  std::vector<PermissionKind> kinds;
  if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::microphone);
  if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::camera);
  if (kinds.empty()) return FALSE;

  const gchar* uri = webkit_web_view_get_uri(view);
  auto decide = window->permission_handler;
  std::vector<PermissionDecision> decisions;
  for (PermissionKind kind : kinds) decisions.push_back(decide(PermissionRequest{kind, uri ? uri : ""}));
  switch (combined(decisions)) {
    case PermissionDecision::allow:
      webkit_permission_request_allow(request);
      return TRUE;
    case PermissionDecision::deny:
      webkit_permission_request_deny(request);
      return TRUE;
    case PermissionDecision::platform_default:
      return FALSE;
  }
  return FALSE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  LinuxWindow* window = find_window(data_id(data));
  if (!window || window->destroying) return;
  // A page process that died on its own leaves a blank window: its page is loaded again,
  // in a new one, once the failure is reported. One that we ended ourselves stays ended.
  const bool bring_back = reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  if (!window->failure_handler) {
    if (bring_back) webkit_web_view_reload(view);
    return;
  }
  WebviewFailure failure;
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      failure.kind = WebviewFailureKind::render_process_crashed;
      break;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      failure.kind = WebviewFailureKind::render_process_out_of_memory;
      break;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      failure.kind = WebviewFailureKind::render_process_terminated;
      break;
  }
  auto report = window->failure_handler;
  report(failure);
  if (bring_back) webkit_web_view_reload(view);
}

}  // namespace

namespace linux_port {

void connect_webview_hooks(LinuxWindow& window) {
  g_signal_connect(window.view, "permission-request", G_CALLBACK(on_permission_request), id_data(window.id));
  g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   id_data(window.id));
}

}  // namespace linux_port

base::Result<void> set_permission_handler(
    WindowId id, std::function<PermissionDecision(const PermissionRequest&)> handler) {
  auto window = linux_port::existing_window(id, "set_permission_handler");
  if (!window) return base::fail(window.error());
  (*window)->permission_handler = std::move(handler);
  return base::ok();
}

base::Result<void> set_process_failure_handler(WindowId id,
                                               std::function<void(const WebviewFailure&)> handler) {
  auto window = linux_port::existing_window(id, "set_process_failure_handler");
  if (!window) return base::fail(window.error());
  (*window)->failure_handler = std::move(handler);
  return base::ok();
}

// WebKitGTK's browser side is this process itself; there is no browser process to lose.
base::Result<void> set_browser_exit_handler(WindowId id, std::function<void(const WebviewFailure&)>) {
  auto window = linux_port::existing_window(id, "set_browser_exit_handler");
  if (!window) return base::fail(window.error());
  return base::fail(kNotSupported);
}

}  // namespace port
