#pragma once
// The scripts the port puts into every top frame: the bridge, which lives in a script
// world of the port's own so that no page script and no other frame can reach the native
// message handler, and the page API that the program's pages call.
#include <string>

namespace port::linux_port {

// The isolated world of the bridge and the name of its native message handler.
inline constexpr const char* kBridgeWorld = "orvantide-bridge";
inline constexpr const char* kBridgeHandler = "orvantideIpc";

// Runs in kBridgeWorld: passes every request event's text to the native handler and
// dispatches the answer as a reply event on the same window.
const std::string& isolated_bridge_script();

// Runs in the page's world after the program's own scripts: window.__OV_IPC__ with
// invoke(cmd, args) -> Promise and listen(name, callback(payload)), the form the
// dashboard calls, answered by the framework's page API (window.__ORVANTIDE__).
const std::string& page_api_script();

// The function body that dispatches `text` as a page message event, for
// webkit_web_view_call_async_javascript_function in kBridgeWorld.
const std::string& page_message_function();

}  // namespace port::linux_port
