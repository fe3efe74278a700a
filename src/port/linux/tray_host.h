#pragma once
// Whether the desktop shows tray icons: a StatusNotifierItem host registered with the
// session bus's watcher. The tray starts following it; any thread reads the answer.
namespace port::linux_port {

// Starts following the watcher on the session bus, once; later calls do nothing. UI thread.
void follow_tray_host();

}  // namespace port::linux_port
