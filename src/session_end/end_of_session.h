#pragma once
// What the program does when the desktop session ends under it: raise `session_ending`,
// record why the process ends, let the framework run the program's shut-down, and end
// the process with exit code 0.
//
// Threads: UI thread (the port calls the hook there).
#include <functional>
#include <string_view>

#include "framework/app.h"
#include "port/session_end.h"

namespace session_end {

// Ends the process with the code given; the product's is port::end_process.
using EndProcess = std::function<void(int)>;

// "session_end" or "restart_manager", the reason `shutdown.intent` records.
std::string_view reason_text(port::SessionEndReason reason);

// The session ends: raises `session_ending`, records `shutdown.intent` {reason} as a
// critical record, runs the shut-down through the framework (which sees the flag raised,
// so a staged install is deferred), then `end_process(0)`. A second end after the first
// only ends the process.
void end_session(const framework::App& app, port::SessionEndReason reason, const EndProcess& end_process);

// Installs end_session as the port's session-end hook; true when the port watches the
// session's end here.
bool install_session_end_hook(const framework::App& app, EndProcess end_process);

}  // namespace session_end
