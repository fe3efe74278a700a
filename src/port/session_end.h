#pragma once
// Seeing the desktop session end (log-off, shut-down, a restart manager closing the
// program; on Linux also SIGTERM), so the program can record why it ends.
//
// Threads: install_session_end_hook is called on the UI thread; the hook runs on the UI
// thread. After the hook returns the port lets the session end go on.
#include <functional>

#include "base/result.h"

namespace port {

enum class SessionEndReason { session_end, restart_manager };

// Installs the one hook. Fails when the port can't see session ends here.
base::Result<void> install_session_end_hook(std::function<void(SessionEndReason)> hook);

}  // namespace port
