// Seeing the session end on a Linux desktop: SIGTERM (what the session manager and
// systemd send at log-out and shut-down), the desktop's session manager on the session
// bus where there is one, and the loss of the display when the desktop session's X
// server goes away.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <signal.h>

#include "port/linux/session_manager.h"
#include "port/linux/toolkit.h"
#include "port/session_end.h"

namespace port {
namespace {

struct SessionEndWatch {
  std::function<void(SessionEndReason)> hook;
  XIOErrorHandler previous_display_handler = nullptr;
  bool installed = false;
};

SessionEndWatch& watch() {
  static SessionEndWatch* state = new SessionEndWatch;
  return *state;
}

gboolean on_terminate(gpointer) {
  auto hook = watch().hook;
  if (hook) hook(SessionEndReason::session_end);
  // The hook did not end the process: the signal goes on to its default end.
  signal(SIGTERM, SIG_DFL);
  raise(SIGTERM);
  return G_SOURCE_REMOVE;
}

// Xlib calls this on the UI thread when the display's connection breaks; the previous
// handler (GDK's) then ends the process, as Xlib requires.
int on_display_lost(Display* display) {
  auto hook = watch().hook;
  if (hook) hook(SessionEndReason::session_end);
  if (watch().previous_display_handler) return watch().previous_display_handler(display);
  return 0;
}

}  // namespace

base::Result<void> install_session_end_hook(std::function<void(SessionEndReason)> hook) {
  auto on_ui = linux_port::require_ui_thread("install_session_end_hook");
  if (!on_ui) return on_ui;
  if (!hook) return base::fail("no session end hook");
  if (watch().installed) return base::fail("a session end hook is installed already");
  watch().hook = std::move(hook);
  watch().installed = true;
  g_unix_signal_add(SIGTERM, on_terminate, nullptr);
  linux_port::register_with_session_manager([] {
    auto hook = watch().hook;
    if (hook) hook(SessionEndReason::session_end);
  });
  if (linux_port::toolkit_ready()) {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
      watch().previous_display_handler = XSetIOErrorHandler(on_display_lost);
    }
  }
  return base::ok();
}

}  // namespace port
