#pragma once
// The script the port puts into every top frame: the bridge, which lives in a script
// world of the port's own so that no page script and no other frame can reach the native
// message handler. The page API itself is the framework's, given as a top-frame script.
#include <string>

namespace port::linux_port {

// The isolated world of the bridge and the name of its native message handler.
inline constexpr const char* kBridgeWorld = "orvantide-bridge";
inline constexpr const char* kBridgeHandler = "orvantideIpc";

// Runs in kBridgeWorld: passes every request event's text to the native handler and
// dispatches the answer as a reply event on the same window.
const std::string& isolated_bridge_script();

// The function body that dispatches `text` as a page message event, for
// webkit_web_view_call_async_javascript_function in kBridgeWorld.
const std::string& page_message_function();

}  // namespace port::linux_port
