#pragma once
// What a window tells an X11 window manager beyond GTK's own calls. Both act only on a
// realized window of an X11 display; elsewhere they do nothing.
#include <gtk/gtk.h>

#include <string>

#include "port/window.h"

namespace port::linux_port {

// WM_CLASS: the name and class the desktop groups and matches the window by.
void set_window_class(GtkWidget* window, const std::string& name);
// _GTK_THEME_VARIANT: the frame colours window managers draw for this window alone.
void set_theme_variant(GtkWidget* window, Theme theme);

}  // namespace port::linux_port
