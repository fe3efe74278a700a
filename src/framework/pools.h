#pragma once
// The application's task pools: a worker pool for asynchronous commands and short
// tasks, and a blocking pool for work that waits (files, credentials, the network).
// Both are created on first use and live as long as the application.
//
// Threads: any thread. Tasks run on "async-worker" or "async-blocking" threads; nothing
// waits for them and nothing cancels them. A task that throws ends through the
// fatal-error hook, and its pool keeps running.
#include <functional>

#include "base/result.h"
#include "framework/app.h"

namespace framework {

base::Result<void> spawn_async(const App& app, std::function<void()> task);
base::Result<void> spawn_blocking(const App& app, std::function<void()> task);

}  // namespace framework
