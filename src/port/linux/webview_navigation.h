#pragma once
// The webview's navigation signals: the top frame's navigations and new-window requests
// to the program's hooks, and page loads to page_load.
//
// WebKitGTK asks the same policy question for the top frame and for framed documents and
// does not say which one moves. A navigation the user started (a link, a form, back and
// forward, a reload) is put to the hook at once, whichever frame it moves; any other one
// is put to the hook when its response turns out to be the top frame's document, so
// framed documents that load themselves never reach it.
//
// Threads: UI thread only.
#include "port/linux/window_registry.h"

namespace port::linux_port {

void connect_navigation(LinuxWindow& window);

// Starts a load of `url` that the navigation hook is not asked about.
void load_without_asking(LinuxWindow& window, const std::string& url);

}  // namespace port::linux_port
