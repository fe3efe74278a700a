#pragma once
// The application's configuration is built on a thread of its own with a deep stack,
// while the main thread waits for it.
#include <cstddef>
#include <functional>

#include "framework/builder.h"

namespace shell {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "generated-app-context";
inline constexpr const char* kContextThreadFailed = "unable to create thread with 8MiB stack";
inline constexpr const char* kContextPanickedLine =
    "[desktop] the generated application context panicked during creation\n";

// Runs `build` on the configuration thread and returns its context. When the thread
// can't be made this is a fatal error; when `build` fails (the thread's own fatal-error
// record is written by the hook on that thread), one line goes to standard error and the
// process ends with 101.
framework::BuildContext build_context_on_thread(const std::function<framework::BuildContext()>& build);

}  // namespace shell
