#pragma once
// The bridge of the service windows' top frames: window.__QUORLETS__ with post(message),
// which hands a text to the shell, and onMessage(handler), which receives the texts the
// dashboard sends. It reaches the shell only through the framework's bridge and names one
// command, the plugin's `post`.
#include <string>
#include <string_view>

namespace quorlets {

const std::string& bridge_script();

// What the shell hands the page: {"quorlets": kind, "text": text}, the kind "message" for
// quorlets_engine_send and "steer" for the connect page's steer.
std::string page_message(std::string_view kind, std::string_view text);

}  // namespace quorlets
