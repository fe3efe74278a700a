// The foreground on X11: a window is in front when the server has it viewable (mapped,
// with its parents) and it is the active window: the window manager's _NET_ACTIVE_WINDOW
// where one keeps it, else the window that holds the input focus. X has no foreground
// right to hand out, so a grant always succeeds.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

#include "port/foreground.h"
#include "port/linux/toolkit.h"
#include "port/linux/window_registry.h"

namespace port {
namespace {

// A window manager maps and activates a window after it hears of it; how long the check
// gives it before it answers "not in front".
constexpr auto kSettleTime = std::chrono::milliseconds(300);
constexpr auto kSettleStep = std::chrono::milliseconds(10);

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  return attributes.map_state == IsViewable;
}

std::optional<Window> net_active_window(Display* display, Window root) {
  Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(display, root, property, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                                  &data);
  std::optional<Window> active;
  if (status == Success && type == XA_WINDOW && format == 32 && items == 1 && data) {
    active = *reinterpret_cast<Window*>(data);
  }
  if (data) XFree(data);
  return active;
}

// True when `window` or one of its descendants holds the input focus.
bool holds_focus(Display* display, Window window) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  while (focus != None && focus != PointerRoot) {
    if (focus == window) return true;
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

bool in_front_now(GdkWindow* gdk_window) {
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  Display* x_display = GDK_DISPLAY_XDISPLAY(display);
  Window window = GDK_WINDOW_XID(gdk_window);
  gdk_x11_display_error_trap_push(display);
  bool front = viewable(x_display, window);
  if (front) {
    GdkScreen* screen = gdk_window_get_screen(gdk_window);
    Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(screen));
    if (gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
      front = net_active_window(x_display, root) == window;
    } else {
      front = holds_focus(x_display, window);
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return front;
}

}  // namespace

base::Result<bool> window_in_foreground(WindowId id) {
  auto on_ui = linux_port::require_ui_thread("window_in_foreground");
  if (!on_ui) return base::fail(on_ui.error());
  auto window = linux_port::existing_window(id, "window_in_foreground");
  if (!window) return base::fail(window.error());
  GtkWidget* widget = (*window)->window;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window || !gtk_widget_get_visible(widget)) return false;
  if (!GDK_IS_X11_WINDOW(gdk_window)) {
    // Other GDK backends tell only what the toolkit knows.
    return gtk_widget_get_mapped(widget) && gtk_window_is_active(GTK_WINDOW(widget));
  }
  // Requests the toolkit still holds (show, raise, focus) reach the server first.
  gdk_display_sync(gdk_window_get_display(gdk_window));
  auto give_up = std::chrono::steady_clock::now() + kSettleTime;
  for (;;) {
    if (in_front_now(gdk_window)) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(kSettleStep);
  }
}

base::Result<void> allow_set_foreground(std::uint32_t) { return base::ok(); }

}  // namespace port
