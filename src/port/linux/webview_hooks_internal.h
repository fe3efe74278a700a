#pragma once
// Connects the webview signals behind set_permission_handler and
// set_process_failure_handler; each signal asks the window's current handler.
//
// Threads: UI thread only.
#include "port/linux/window_registry.h"

namespace port::linux_port {

void connect_webview_hooks(LinuxWindow& window);

}  // namespace port::linux_port
