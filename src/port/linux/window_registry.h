#pragma once
// The port's table of live windows: each native window with its webview, the callbacks
// the program gave, the hooks attached later and the IPC replies still owed.
//
// Threads: UI thread only. Signal handlers carry the window's id, never a pointer, and
// look the window up again, so a window destroyed in between is simply not found.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "port/webview_hooks.h"
#include "port/window.h"

namespace port::linux_port {

// A reply the page waits for, with the script context its message came in.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
};

struct LinuxWindow {
  WindowId id = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  WindowCallbacks callbacks;
  std::function<PermissionDecision(const PermissionRequest&)> permission_handler;
  std::function<void(const WebviewFailure&)> failure_handler;
  // Replies the page still waits for, by the number its IpcMessage carries.
  std::map<std::uint64_t, PendingReply> pending_replies;
  std::uint64_t next_reply = 1;
  // The navigation state: whether a load the program started itself is under way (the
  // hook is not asked about it), the last address the top frame was let go to, and the
  // address of the latest navigation let through (what a starting load goes to).
  bool own_load_pending = false;
  std::string allowed_url;
  std::string latest_navigation_url;
  bool active = false;
  bool destroying = false;
  // The layout: a vertical box holding the menu bar (when set) above the webview.
  GtkWidget* box = nullptr;
  GtkWidget* menu_bar = nullptr;
  GtkWidget* popup = nullptr;  // the latest pop-up menu, kept until the next
  // What the window manager is told once, and GTK can't say back.
  bool maximizable = true;
  bool minimizable = true;
  bool always_on_top = false;
  std::optional<Theme> theme;  // the window's own; none: the desktop's
};

LinuxWindow* find_window(WindowId id);
LinuxWindow* find_window_by_view(WebKitWebView* view);
// The window, or the failure text the port functions answer for an unknown handle.
base::Result<LinuxWindow*> existing_window(WindowId id, const char* operation);

// Takes the window into the table under a fresh id, which it returns.
WindowId add_window(std::unique_ptr<LinuxWindow> window);
void forget_window(WindowId id);

// The id as signal user data, and back.
inline gpointer id_data(WindowId id) { return reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)); }
inline WindowId data_id(gpointer data) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(data)); }

}  // namespace port::linux_port
