#pragma once
// The native end of the IPC bridge: each webview's content manager with the bridge and
// the program's scripts, the bridge's messages to WindowCallbacks::ipc_message, and the
// replies back to the page.
//
// Threads: UI thread only (IpcMessage::reply itself may be called from any thread).
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "port/linux/window_registry.h"

namespace port::linux_port {

// A content manager holding the bridge (top frame, its own world), then `top_frame_scripts`
// in order and the page API (top frame, the page's world), all at document start.
WebKitUserContentManager* make_content_manager(const std::vector<std::string>& top_frame_scripts);

// Starts passing the bridge's messages of `window` to its ipc_message callback.
void connect_ipc_bridge(LinuxWindow& window);

// Lets go of the replies still owed; their pages are going away.
void release_ipc_bridge(LinuxWindow& window);

}  // namespace port::linux_port
