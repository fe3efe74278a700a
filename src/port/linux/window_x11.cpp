/*
 * Reaches the X11 window under a GTK widget and writes properties that window managers read; both
 * setters go through x11_window and return quietly when it gives null.
 */
#include "port/linux/window_x11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include "port/linux/toolkit.h"

namespace port::linux_port {
namespace {

GdkWindow* x11_window(GtkWidget* window) {
  GdkWindow* native = gtk_widget_get_window(window);
  if (!native || !GDK_IS_X11_WINDOW(native)) return nullptr;
  return native;
}

}  // namespace

void set_window_class(GtkWidget* window, const std::string& name) {
  GdkWindow* native = x11_window(window);
  if (!native) return;
  std::string text = valid_utf8(name);
  // Xlib's struct takes mutable pointers but only reads them; `text` has to outlive the call.
  XClassHint hint{const_cast<char*>(text.c_str()), const_cast<char*>(text.c_str())};
  XSetClassHint(GDK_WINDOW_XDISPLAY(native), GDK_WINDOW_XID(native), &hint);
}

void set_theme_variant(GtkWidget* window, Theme theme) {
  GdkWindow* native = x11_window(window);
  if (!native) return;
  char dark[] = "dark";
  char light[] = "light";
  gdk_x11_window_set_theme_variant(native, theme == Theme::dark ? dark : light);
}

}  // namespace port::linux_port
