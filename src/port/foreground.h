#pragma once
// The foreground: whether a window of ours is the one the user sees in front, and the
// right of another process to bring its own window there.
//
// Threads: window_in_foreground on the UI thread; allow_set_foreground on any thread.
#include <cstdint>

#include "base/result.h"
#include "port/window.h"

namespace port {

// True when the window is visible on the screen (mapped, not hidden or cloaked) and is
// the desktop's active window. Fails when the desktop can't be asked.
base::Result<bool> window_in_foreground(WindowId window);

// Lets process `pid` take the foreground. Fails with the system's text
// ("... (os error N)") when the system refuses.
base::Result<void> allow_set_foreground(std::uint32_t pid);

}  // namespace port
